// Kept apart from the files that use <termios.h>: the kernel's termios2 header clashes with it.
#include "ports/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace varrow {

bool SetLineSpeed(int fd, int baudRate) {
  struct termios2 t {};
  if (baudRate <= 0 || ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);  // input speed follows the output speed
  t.c_ispeed = static_cast<speed_t>(baudRate);
  t.c_ospeed = static_cast<speed_t>(baudRate);
  return ioctl(fd, TCSETS2, &t) == 0;
}

int GetLineSpeed(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}

}  // namespace varrow
