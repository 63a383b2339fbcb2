#include "cli/update_runner.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/silent_run.h"
#include "cli/progress_printer.h"
#include "platform/config.h"
#include "platform/pld_settings.h"
#include "results/string_table.h"

namespace varrow::cli {

void ApplySettingsFile(CUpdateEngine* engine, const std::string& path) {
  if (path.empty()) return;
  LoadPlatformConfig(path);
  std::string problems;
  PldSettings pld = LoadPldSettings(path, &problems);
  if (!problems.empty()) std::cerr << problems;
  if (engine) engine->pldMonitor.SetPldSettings(pld);
}

int ShowRequestedUpdate(CUpdateEngine& engine, MessageQueue& window) {
  ProgressPrinter printer(std::cout, isatty(STDOUT_FILENO) != 0);
  const bool ok = WaitForUpdate(engine, window, [&](const ProgressTexts& p) { printer.Show(p); });
  printer.Show(engine.Progress());
  printer.End();
  if (ok) {
    std::cout << LoadText(121) << "\n";
  } else {
    std::cout << engine.finishTitle << (engine.finishTitle.empty() || engine.finishTitle.back() == '\n' ? "" : "\n");
    if (!engine.finishDetails.empty()) std::cout << engine.finishDetails << "\n";
  }
  if (engine.monitorVersion[0] != 0 || engine.monitorVersion[1] != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Printer monitor version: %02Xh, %02Xh.", engine.monitorVersion[0],
                  engine.monitorVersion[1]);
    std::cout << text << "\n";
  }
  if (!engine.lastLogPath.empty()) std::cout << "Log: " << engine.lastLogPath << "\n";
  return ok ? 0 : 1;
}

}  // namespace varrow::cli
