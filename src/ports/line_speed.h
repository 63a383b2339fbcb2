#pragma once

namespace varrow {

// The line speed of a terminal in bits per second, through the kernel's arbitrary-rate interface,
// so that rates without a termios constant (28800) work too.
bool SetLineSpeed(int fd, int baudRate);
// -1 when the speed cannot be read.
int GetLineSpeed(int fd);

}  // namespace varrow
