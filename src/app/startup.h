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
};

// Whether `args` (program path first) names one ".ini" settings file, case ignored.
bool IsSettingsArgument(const std::vector<std::string>& args);

// Chooses and creates the settings file, installs its "Platform" section, stamps the registry,
// reads the options and scans the command line, in the program's start-up order.
Startup RunStartup(const std::vector<std::string>& args);

// Hands the start-up options to the engine, whose members they are.
void ApplyStartupOptions(const StartupOptions& options, CUpdateEngine& engine);

extern const char* const kRegistryKeyPath;

}  // namespace varrow
