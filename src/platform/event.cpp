/*
 * Lets threads block on one flag under a mutex: Set raises it and wakes waiters, Wait sleeps until
 * it is up or the time runs out. Several Sets before a Wait count as one.
 */
#include "platform/event.h"

#include <chrono>

namespace varrow {

Event::Event(bool manualReset, bool initiallySet) : resetsManually(manualReset), isSet(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(guard);
    isSet = true;
  }
  if (resetsManually)
    changed.notify_all();
  else
    changed.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(guard);
  isSet = false;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(guard);
  if (timeoutMs < 0) {
    changed.wait(lock, [this] { return isSet; });
  } else if (!changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return isSet; })) {
    return false;
  }
  // Cleared under the lock that saw it set, so no second waiter can pass on the same Set.
  if (!resetsManually) isSet = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(guard);
  return isSet;
}

}  // namespace varrow
