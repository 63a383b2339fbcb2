#include <iostream>

#include "app/silent_run.h"
#include "app/startup.h"
#include "cli/command.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/pld_settings.h"

namespace varrow::cli {
namespace {

int Run(const Args& args) {
  if (args.empty()) return UsageError("run needs the program path as its first argument");
  Startup s = RunStartup(args);
  if (!s.options.silentMode) {
    std::cerr << "The interactive wizard is the desktop program's (varrow). Set \"General\"/\"IsSilent\"=1 in "
              << (s.settings->Path().empty() ? std::string("the settings file") : s.settings->Path())
              << " for an unattended run.\n";
    return 2;
  }
  ScopedTerminalDialogs dialogs;
  CUpdateEngine engine;
  ApplyStartupOptions(s.options, engine);  // silent mode included: it was checked above
  std::string problems;
  engine.pldMonitor.SetPldSettings(LoadPldSettings(s.settings->Path(), &problems));
  if (!problems.empty()) std::cerr << problems;
  MessageQueue window;
  engine.wizardWindow = &window;
  PrepareSilentRun(engine, *s.settings);
  return ShowRequestedUpdate(engine, window);
}

const Registrar registrar(
    {"run",
     "  varrow-cli run PROGRAM [ARGS...]    start as the program does; with \"General\"/\"IsSilent\" set,\n"
     "                                        run the update of the settings file unattended\n",
     Run});

}  // namespace
}  // namespace varrow::cli
