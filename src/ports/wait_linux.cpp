/*
 * Builds the wake-up line on an eventfd counter and waits for it and a descriptor in one poll. Set
 * makes the counter nonzero and Clear reads it back to zero; the waits only look at it, so they do
 * not use the signal up.
 */
#include "ports/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/clock.h"

namespace varrow {

WakeSignal::WakeSignal() : descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (descriptor >= 0) close(descriptor);
}

void WakeSignal::Set() {
  const std::uint64_t one = 1;
  if (descriptor < 0) return;
  const ssize_t n = write(descriptor, &one, sizeof one);
  (void)n;  // a counter already at its limit is still set
}

void WakeSignal::Clear() {
  std::uint64_t value = 0;
  if (descriptor < 0) return;
  const ssize_t n = read(descriptor, &value, sizeof value);
  (void)n;  // nothing to read means it was clear
}

bool WakeSignal::Wait(long long ms) const { return WaitForFd(-1, 0, this, ms) == WaitResult::Woken; }

WaitResult WaitForFd(int fd, short events, const WakeSignal* wake, long long timeoutMs) {
  const std::uint32_t start = TickMs();
  for (;;) {
    // poll skips an entry whose fd is negative, which is how Wait, passing -1, waits for the line
    // alone.
    pollfd fds[2] = {{fd, events, 0}, {wake ? wake->Fd() : -1, POLLIN, 0}};
    const long long left = RemainingMs(start, timeoutMs);
    const int rc = poll(fds, wake ? 2 : 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    // Tested first, so an abort wins even when the descriptor is ready too.
    if (wake && (fds[1].revents & POLLIN)) return WaitResult::Woken;
    if (fds[0].revents & events) return WaitResult::Ready;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return WaitResult::Failed;
    // The poll timeout is capped at INT_MAX, so rc 0 alone does not prove that the limit has
    // passed.
    if (rc == 0 && RemainingMs(start, timeoutMs) == 0) return WaitResult::TimedOut;
  }
}

}  // namespace varrow
