#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/worker_thread.h"

namespace varrow {

// A top-level window as the window system names it.
using TopLevelWindow = std::uint64_t;

// The desktop's top-level windows, as the front end's window system sees them. Used by the
// watcher's thread only.
class CTopLevelWindows {
 public:
  virtual ~CTopLevelWindows() = default;
  // The top-level windows there are now.
  virtual void Enumerate(std::vector<TopLevelWindow>& windows) = 0;
  // The window's title as UTF-8; false when it has none or it cannot be read.
  virtual bool ReadTitle(TopLevelWindow window, std::string& title) = 0;
  // Asks the window to close, without waiting for it to do so.
  virtual void PostClose(TopLevelWindow window) = 0;
};

// Closes, every 10 ms for as long as it lives, each top-level window whose title is one of the
// system's hardware and software installation titles. Without `windows` it closes nothing.
class CHardwareWizardCloser {
 public:
  explicit CHardwareWizardCloser(std::unique_ptr<CTopLevelWindows> windows);
  CHardwareWizardCloser(const CHardwareWizardCloser&) = delete;
  CHardwareWizardCloser& operator=(const CHardwareWizardCloser&) = delete;
  // Stops the thread and waits for it: the pass under way, then at most the 10 ms sleep.
  virtual ~CHardwareWizardCloser();

 private:
  void Watch();
  void CloseHardwareWizards();

  std::unique_ptr<CTopLevelWindows> windows;
  std::atomic<bool> running{true};
  CWorkerThread watcher;
};

}  // namespace varrow
