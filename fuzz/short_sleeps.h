#pragma once
// Included by a target whose code under test sleeps between retries: the sleeps shrink to 1%, so
// that a run tries many inputs. Defines the target's initialisation.
#include "platform/clock.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varrow::SetSleepScale(1);
  return 0;
}
