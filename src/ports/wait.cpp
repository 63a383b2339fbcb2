/*
 * Tick arithmetic for waits: unsigned subtraction wraps, so start 0xFFFFFFF0 and now 0x10 give 32
 * ms elapsed.
 */
#include "ports/wait.h"

#include "platform/clock.h"

namespace varrow {

std::uint32_t ElapsedSince(std::uint32_t start) { return TickMs() - start; }

long long RemainingMs(std::uint32_t start, long long limitMs) {
  const long long left = limitMs - static_cast<long long>(ElapsedSince(start));
  return left > 0 ? left : 0;
}

}  // namespace varrow
