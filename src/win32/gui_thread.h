#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace varrow {

// The message that tells a window to run the calls queued for its thread.
constexpr UINT kRunQueuedCallsMessage = WM_APP + 0x100;

// Carries a call from another thread (the update worker) to the thread of a window and waits
// there until it has run, as the worker waits for a modal box of the GUI thread. A call from the
// window's own thread runs at once.
class CGuiThread {
 public:
  CGuiThread() = default;
  CGuiThread(const CGuiThread&) = delete;
  CGuiThread& operator=(const CGuiThread&) = delete;
  ~CGuiThread() { Shutdown(); }

  // The window whose procedure calls RunQueued on kRunQueuedCallsMessage; its thread is the GUI thread.
  void Attach(HWND window);
  // Runs `call` on the GUI thread and waits; false when it did not run because the calls were
  // shut down first (or no window is attached).
  bool Call(std::function<void()> call);
  // On the GUI thread: runs what other threads queued.
  void RunQueued();
  // From now on nothing runs; a caller still waiting goes on. The window calls this before it
  // stops the worker, which may be waiting.
  void Shutdown();

 private:
  struct Pending {
    std::function<void()> call;
    bool done = false;
  };

  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::shared_ptr<Pending>> queue;
  HWND window = nullptr;
  DWORD threadId = 0;
  bool shutDown = false;
};

}  // namespace varrow
