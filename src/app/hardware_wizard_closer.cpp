/*
 * Polls the desktop from a worker thread: each pass lists the top-level windows, reads their
 * titles and posts a close to those that match, then sleeps. The thread runs from construction to
 * destruction.
 */
#include "app/hardware_wizard_closer.h"

#include "app/hardware_wizard_titles.h"
#include "platform/clock.h"

namespace varrow {
namespace {
constexpr int kWatchPeriodMs = 10;
}

CHardwareWizardCloser::CHardwareWizardCloser(std::unique_ptr<CTopLevelWindows> windowSystem)
    : windows(std::move(windowSystem)) {
  // Watch loops until this flag is cleared, so the second callback is what lets it return.
  watcher.Start([this] { Watch(); }, [this] { running = false; });
}

CHardwareWizardCloser::~CHardwareWizardCloser() { watcher.Stop(); }

void CHardwareWizardCloser::Watch() {
  while (running.load()) {
    CloseHardwareWizards();
    SleepMs(kWatchPeriodMs);
  }
}

void CHardwareWizardCloser::CloseHardwareWizards() {
  if (!windows) return;
  std::vector<TopLevelWindow> list;
  windows->Enumerate(list);
  std::string title;
  for (TopLevelWindow window : list) {
    if (!windows->ReadTitle(window, title) || title.empty()) continue;
    if (IsHardwareWizardTitle(title)) windows->PostClose(window);
  }
}

}  // namespace varrow
