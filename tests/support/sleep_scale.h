#pragma once
#include "platform/clock.h"

namespace varrow::test {

// Shortens the product's sleeps for one test and restores them after.
class ScopedSleepScale {
 public:
  explicit ScopedSleepScale(int percent) : previous(SleepScale()) { SetSleepScale(percent); }
  ~ScopedSleepScale() { SetSleepScale(previous); }
  ScopedSleepScale(const ScopedSleepScale&) = delete;
  ScopedSleepScale& operator=(const ScopedSleepScale&) = delete;

 private:
  int previous;
};

}  // namespace varrow::test
