#include <iostream>

#include "app/startup.h"
#include "app/version.h"
#include "cli/command.h"

namespace varrow::cli {
namespace {

int Run(const Args& args) {
  if (args.empty()) return UsageError("startup needs the program path as its first argument");
  Startup s = RunStartup(args);
  const StartupOptions& o = s.options;
  std::cout << "settingsFile=" << s.settings->Path() << "\n"
            << "appDirectory=" << o.appDirectory << "\n"
            << "title=" << WindowTitle() << "\n"
            << "silentMode=" << o.silentMode << "\n"
            << "printFontTest=" << o.printFontTest << "\n"
            << "skipFirmwareSelection=" << o.skipFirmwareSelection << "\n"
            << "defaultRemoveCustomParams=" << o.defaultRemoveCustomParams << "\n"
            << "defaultRemoveCustomCalib=" << o.defaultRemoveCustomCalib << "\n";
  return 0;
}

const Registrar registrar({"startup",
                           "  varrow-cli startup PROGRAM [ARGS...]  run the start-up with these arguments and print\n"
                           "                                        the settings file and the start-up options\n",
                           Run});

}  // namespace
}  // namespace varrow::cli
