#pragma once

namespace varrow {

// The width of the terminal on `fd` in columns, or 0 when it is not a terminal or does not say.
int TerminalColumns(int fd);

// From the first call on, SIGWINCH marks the terminal as resized; TakeTerminalResized() is true
// once after each resize.
void WatchTerminalResize();
bool TakeTerminalResized();

}  // namespace varrow
