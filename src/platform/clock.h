#pragma once
#include <cstdint>

namespace varrow {

// Monotonic millisecond tick; wraps like a 32-bit tick counter.
std::uint32_t TickMs();

// Sleeps the product asks for. Tests may shorten them all through SetSleepScale (percent);
// nothing else changes, so the product keeps its waits.
void SleepMs(int milliseconds);
void SetSleepScale(int percent);
int SleepScale();

}  // namespace varrow
