/*
 * Answers questions about a terminal from its descriptor, and turns SIGWINCH into a flag that the
 * signal handler sets and TakeTerminalResized clears.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "platform/terminal.h"

namespace varrow {
namespace {

std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnResize(int) { resized.store(true); }

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) != 0; }

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WatchTerminalResize() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGWINCH, &action, nullptr) == 0;
  }();
  (void)installed;
}

// Reading and clearing are one atomic step, so a signal landing between them is not lost; several
// resizes before a call count as one.
bool TakeTerminalResized() { return resized.exchange(false); }

}  // namespace varrow
