#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "update/update_engine.h"

namespace varrow {

struct StartupOptions {
  std::string appDirectory;  // ends with '/'
  bool silentMode = false;
  bool printFontTest = false;
  bool skipFirmwareSelection = false;
  bool defaultRemoveCustomParams = false;
  bool defaultRemoveCustomCalib = false;
};

struct Startup {
  StartupOptions options;
  std::unique_ptr<CIniFile> settings;
  // Set when the settings file could not be rewritten: its path and the system's reason. The
  // old file is then unchanged.
  std::string settingsProblem;
};

// Whether `args` (program path first) names one ".ini" settings file, case ignored.
bool IsSettingsArgument(const std::vector<std::string>& args);

// Where the packaged program keeps its default settings, a conffile.
inline constexpr const char* kSystemSettingsFile = "/etc/varrow/Setup.ini";

// The default settings file: SetupData/Setup.ini in the program's folder when it is there (a
// self-contained install), else `systemFile` when that is there (the packaged program, whose
// folder holds none), else the program folder's, to be created.
std::string DefaultSettingsPath(const std::string& appDirectory, const std::string& systemFile = kSystemSettingsFile);

// Chooses and creates the settings file, installs its "Platform" section, stamps the registry,
// reads the options and scans the command line, in the program's start-up order.
Startup RunStartup(const std::vector<std::string>& args);

// Hands the start-up options to the engine, whose members they are.
void ApplyStartupOptions(const StartupOptions& options, CUpdateEngine& engine);

extern const char* const kRegistryKeyPath;

}  // namespace varrow
