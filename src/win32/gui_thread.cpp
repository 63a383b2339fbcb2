/*
 * Runs calls on the attached window's thread: Call queues one, posts a message and blocks until
 * RunQueued has run it or Shutdown gives up.
 */
#include "win32/gui_thread.h"

namespace varrow {

void CGuiThread::Attach(HWND target) {
  std::lock_guard<std::mutex> lock(mutex);
  window = target;
  threadId = target ? GetWindowThreadProcessId(target, nullptr) : 0;
  shutDown = false;
}

bool CGuiThread::Call(std::function<void()> call) {
  std::unique_lock<std::mutex> lock(mutex);
  if (shutDown || !window) return false;
  if (GetCurrentThreadId() == threadId) {
    // Released first, so that the call may itself use Call without deadlock.
    lock.unlock();
    call();
    return true;
  }
  auto pending = std::make_shared<Pending>();
  pending->call = std::move(call);
  queue.push_back(pending);
  if (!PostMessageW(window, kRunQueuedCallsMessage, 0, 0)) {
    // The lock has been held since the push, so the last entry is still this one.
    queue.pop_back();
    return false;
  }
  finished.wait(lock, [&] { return pending->done || shutDown; });
  return pending->done;
}

void CGuiThread::RunQueued() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!queue.empty() && !shutDown) {
    std::shared_ptr<Pending> pending = queue.front();
    queue.pop_front();
    lock.unlock();
    pending->call();
    lock.lock();
    pending->done = true;
    finished.notify_all();
  }
}

void CGuiThread::Shutdown() {
  std::lock_guard<std::mutex> lock(mutex);
  shutDown = true;
  queue.clear();
  finished.notify_all();
}

}  // namespace varrow
