/*
 * Settles the options a run starts with. The settings file is chosen first, because the platform
 * configuration, the registry stamp and the option reads all depend on it. The command line is
 * scanned next, and may store a firmware path back into the settings. The results are then copied
 * into the engine by a separate call.
 */
#include "app/startup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/config.h"
#include "platform/program_dir.h"
#include "platform/registry.h"
#include "results/result_codes.h"

namespace varrow {

const char* const kRegistryKeyPath = "HKEY_LOCAL_MACHINE\\SOFTWARE\\QOR Softwares\\Varrow";

namespace {

std::string ExtensionWithDot(const std::string& arg) {
  // "my.setup.INI" gives ".INI"; an argument without a dot comes back whole, so plain "ini" is not
  // taken for a settings file.
  std::size_t dot = arg.find_last_of('.');
  return dot == std::string::npos ? arg : arg.substr(dot);
}

// The lower-case copy is what is stored, but names are case-sensitive here: an argument that
// names a file is kept as given, or the copy could name another file or none.
std::string FirmwarePathToStore(const std::string& arg, const std::string& lower) {
  std::error_code ec;
  // With an error code exists does not throw; a failed check counts as absent and the lower-case
  // copy is stored.
  return std::filesystem::exists(arg, ec) ? arg : lower;
}

void NoteWriteFailure(Startup& startup, int error) {
  // Only the first failure is kept, so a later one does not replace its reason.
  if (startup.settingsProblem.empty())
    startup.settingsProblem = startup.settings->Path() + ": cannot be written: " + SystemErrorText(error);
}

}  // namespace

bool IsSettingsArgument(const std::vector<std::string>& args) {
  return args.size() == 2 && AsciiLower(ExtensionWithDot(args[1])) == ".ini";
}

std::string DefaultSettingsPath(const std::string& appDirectory, const std::string& systemFile) {
  const std::string own = appDirectory + "SetupData/Setup.ini";
  std::error_code ec;
  // The program's own file wins whenever it exists. The system file is used only if it is a
  // regular file; otherwise the own path is returned although nothing is there yet.
  if (std::filesystem::exists(own, ec) || !std::filesystem::is_regular_file(systemFile, ec)) return own;
  return systemFile;
}

Startup RunStartup(const std::vector<std::string>& args) {
  Startup result;
  StartupOptions& o = result.options;
  const std::string programPath = args.empty() ? std::string() : args[0];
  o.appDirectory = ProgramDirectoryFor(programPath);

  if (IsSettingsArgument(args)) {
    result.settings = std::make_unique<CIniFile>(args[1]);
  } else {
    result.settings = std::make_unique<CIniFile>(DefaultSettingsPath(o.appDirectory));
    int error = 0;
    // A failed write is noted but does not stop the start-up: the settings are still read below.
    if (!result.settings->WriteInt("General", "No FW Selection", 0, &error)) NoteWriteFailure(result, error);
  }
  const CIniFile& settings = *result.settings;
  LoadPlatformConfig(PlatformSettingsFiles(o.appDirectory, settings.Path()));

  // The registry value is a stamp for other tools; a failure to store it changes nothing. It
  // follows the settings, which may name the registry file.
  RegistrySetString(kRegistryKeyPath, "exe path", programPath);

  o.silentMode = settings.GetInt("General", "IsSilent", 0) != 0;

  for (const std::string& arg : args) {
    if (arg == "-f") {
      o.printFontTest = true;
    } else if (arg == "-skipfwsel") {
      o.skipFirmwareSelection = true;
    } else if (arg == "-rem_cust_param") {
      o.defaultRemoveCustomParams = true;
    } else if (arg == "-rem_cust_calib") {
      o.defaultRemoveCustomCalib = true;
    } else {
      std::string lower = AsciiLower(arg);
      // The extension may stand anywhere in the argument, in any case. Each match writes the same
      // key, so the last one given is the one that stays.
      if (lower.find(".qor_package") != std::string::npos || lower.find(".p32") != std::string::npos)
        if (int error = 0; !settings.WriteString("General", "Firmware File", FirmwarePathToStore(arg, lower), &error))
          NoteWriteFailure(result, error);
    }
  }

  // The command-line flag serves only as the fallback, so a number in the file overrides it: with
  // rem_cust_param=0 stored, -rem_cust_param has no effect.
  o.defaultRemoveCustomParams = settings.GetInt("General", "rem_cust_param", o.defaultRemoveCustomParams) != 0;
  o.defaultRemoveCustomCalib = settings.GetInt("General", "rem_cust_calib", o.defaultRemoveCustomCalib) != 0;
  return result;
}

void ApplyStartupOptions(const StartupOptions& options, CUpdateEngine& engine) {
  engine.appDirectory = options.appDirectory;
  engine.silentMode = options.silentMode;
  engine.printFontTest = options.printFontTest;
  engine.skipFirmwareSelection = options.skipFirmwareSelection;
  engine.defaultRemoveCustomParams = options.defaultRemoveCustomParams;
  engine.defaultRemoveCustomCalib = options.defaultRemoveCustomCalib;
}

}  // namespace varrow
