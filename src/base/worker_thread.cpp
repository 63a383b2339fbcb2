/*
 * Starts and joins one thread; order matters on both sides: Start clears the request before the
 * thread exists, and Stop sets it before waking the body.
 */
#include "base/worker_thread.h"

#include <system_error>

namespace varrow {

bool CWorkerThread::Start(std::function<void()> body, std::function<void()> wake) {
  if (thread.joinable()) return false;
  stopRequested = false;
  wakeBody = std::move(wake);
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CWorkerThread::Stop() {
  if (!thread.joinable()) return;
  stopRequested = true;
  if (wakeBody) wakeBody();
  thread.join();
}

}  // namespace varrow
