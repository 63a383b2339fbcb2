/*
 * Runs the program's start-up with the given arguments and prints what came of it as name=value
 * lines, without starting an update. Run first lets RefuseSettingsFile check a settings argument,
 * then reads the outcome of RunStartup.
 */
#include <iostream>

#include "app/startup.h"
#include "app/version.h"
#include "cli/command.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {
    "varrow-cli startup", "PROGRAM [ARGS...]",
    "Run the start-up with these arguments and print the settings file and the start-up options.\n"
    "Everything from PROGRAM on is the program's own command line.",
    {},
    true};

int Run(const Args& given) {
  ParsedOptions parsed;
  if (auto status = Parse(kSyntax, given, parsed)) return *status;
  const Args& args = parsed.operands;
  if (args.empty()) return ReportUsageError(kSyntax, "startup needs the program path as its first argument");
  if (IsSettingsArgument(args))
    if (auto status = RefuseSettingsFile(kSyntax, args[1])) return *status;
  Startup s = RunStartup(args);
  // A reference into s, which therefore has to stay alive until the printing is done.
  const StartupOptions& o = s.options;
  std::cout << "settingsFile=" << s.settings->Path() << "\n"
            << "appDirectory=" << o.appDirectory << "\n"
            << "title=" << WindowTitle() << "\n"
            << "silentMode=" << o.silentMode << "\n"
            << "printFontTest=" << o.printFontTest << "\n"
            << "skipFirmwareSelection=" << o.skipFirmwareSelection << "\n"
            << "defaultRemoveCustomParams=" << o.defaultRemoveCustomParams << "\n"
            << "defaultRemoveCustomCalib=" << o.defaultRemoveCustomCalib << "\n";
  // The problem is looked at after the printing, so the values appear on stdout even when the
  // settings failed; the message and status 1 follow. Flags of type bool print as 1 or 0.
  if (s.settingsProblem.empty()) return 0;
  std::cerr << "varrow-cli: " << s.settingsProblem << "\n";
  return 1;
}

const Registrar registrar({"startup", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
