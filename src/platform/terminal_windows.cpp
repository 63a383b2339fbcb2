#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/terminal.h"

namespace varrow {
namespace {

// Windows sends no resize signal to a console program: a resize is seen as a changed width.
std::atomic<int> lastColumns{-1};

}  // namespace

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

int TerminalColumns(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WatchTerminalResize() {
  int expected = -1;
  lastColumns.compare_exchange_strong(expected, TerminalColumns(_fileno(stdout)));
}

bool TakeTerminalResized() {
  const int now = TerminalColumns(_fileno(stdout));
  return lastColumns.exchange(now) != now;
}

}  // namespace varrow
