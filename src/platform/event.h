#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace varrow {

// Auto-reset (one waiter is released and the event clears) or manual-reset event.
class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // timeoutMs < 0 waits without limit. Returns true when the event was set.
  bool Wait(int timeoutMs = -1);
  bool IsSet() const;

 private:
  const bool resetsManually;
  bool isSet;
  mutable std::mutex guard;
  std::condition_variable changed;
};

// Waits on `changed` under `mutex` until `done()` holds; timeoutMs < 0 waits without limit.
// Returns done() as it stands at the end.
template <typename Done>
bool WaitForCondition(std::mutex& mutex, std::condition_variable& changed, int timeoutMs, Done done) {
  std::unique_lock<std::mutex> lock(mutex);
  if (timeoutMs < 0) {
    changed.wait(lock, done);
    return true;
  }
  return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace varrow
