/*
 * Reads a steady clock as a 32-bit millisecond count, and sleeps for requested times scaled by one
 * process-wide atomic percentage.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace varrow {
namespace {
std::atomic<int> sleepScale{100};
}

std::uint32_t TickMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  // Widened before multiplying so a long wait cannot overflow int. 50 ms at 10 percent gives 5; a
  // result of 0 is raised to 1.
  const long long scaled = static_cast<long long>(milliseconds) * sleepScale.load() / 100;
  std::this_thread::sleep_for(std::chrono::milliseconds(scaled > 0 ? scaled : 1));
}

void SetSleepScale(int percent) { sleepScale.store(percent > 0 ? percent : 1); }
int SleepScale() { return sleepScale.load(); }

}  // namespace varrow
