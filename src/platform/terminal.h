#pragma once

namespace varrow {

// Whether `fd` is a terminal (a console on Windows).
bool IsTerminal(int fd);

// The width of the terminal on `fd` in columns, or 0 when it is not a terminal or does not say.
int TerminalColumns(int fd);

// From the first call on, SIGWINCH marks the terminal as resized; TakeTerminalResized() is true
// once after each resize.
void WatchTerminalResize();
bool TakeTerminalResized();

}  // namespace varrow
