#pragma once
#include <cstdint>

namespace varrow {

// A wake-up line that another thread sets to end the waits of a port (Abort). It stays set until
// Clear, so every wait after an abort ends at once until the port is opened again.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Set();
  void Clear();
  // Waits up to ms for the line; true when it is set.
  bool Wait(long long ms) const;
  // An eventfd on Linux; on Windows a manual-reset event's handle.
  int Fd() const { return static_cast<int>(descriptor); }

 private:
  std::intptr_t descriptor = -1;
};

enum class WaitResult { Ready, TimedOut, Woken, Failed };

// Waits up to timeoutMs (0: just looks) for `events` on fd, or for `wake` when given. Failed covers
// a hang-up or an error on the descriptor.
WaitResult WaitForFd(int fd, short events, const WakeSignal* wake, long long timeoutMs);

// Milliseconds since a TickMs() value, safe across the tick's wrap.
std::uint32_t ElapsedSince(std::uint32_t start);

// What is left of `limitMs` since `start`; 0 when it has passed.
long long RemainingMs(std::uint32_t start, long long limitMs);

}  // namespace varrow
