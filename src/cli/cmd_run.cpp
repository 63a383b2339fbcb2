#include <iostream>

#include "app/silent_run.h"
#include "app/startup.h"
#include "cli/command.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/interrupt.h"
#include "platform/pld_settings.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {
    "varrow-cli run", "PROGRAM [ARGS...]",
    "Start as the program does; with \"General\"/\"IsSilent\" set, run the update of the settings\n"
    "file unattended. Everything from PROGRAM on is the program's own command line.",
    {kVerboseOption},
    true};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const Args& args = o.operands;
  if (args.empty()) return ReportUsageError(kSyntax, "run needs the program path as its first argument");
  if (IsSettingsArgument(args))
    if (auto status = RefuseSettingsFile(kSyntax, args[1])) return *status;
  Startup s = RunStartup(args);
  if (!s.settingsProblem.empty()) {
    std::cerr << "varrow-cli: " << s.settingsProblem << "\n";
    return 1;
  }
  if (!s.options.silentMode) {
    std::cerr << "The interactive wizard is the desktop program's (varrow). Set \"General\"/\"IsSilent\"=1 in "
              << (s.settings->Path().empty() ? std::string("the settings file") : s.settings->Path())
              << " for an unattended run.\n";
    return 2;
  }
  if (const std::string conflict = SilentRunConflict(*s.settings); !conflict.empty()) {
    std::cerr << "varrow-cli: " << conflict << "\n";
    return 2;
  }
  if (!CheckOutputBinary(s.settings->GetString("General", "Output Binary", ""))) return 1;
  ScopedTerminalDialogs dialogs;
  CatchInterrupts();
  // The engine's threads post to the window until the engine is gone, so it outlives the engine.
  MessageQueue window;
  CUpdateEngine engine;
  ApplyStartupOptions(s.options, engine);  // silent mode included: it was checked above
  std::string problems;
  engine.pldMonitor.SetPldSettings(LoadPldSettings(s.settings->Path(), &problems));
  if (!problems.empty()) std::cerr << problems;
  engine.wizardWindow = &window;
  PrepareSilentRun(engine, *s.settings);
  return ShowRequestedUpdate(engine, window, false, o.Has("verbose"));
}

const Registrar registrar({"run", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
