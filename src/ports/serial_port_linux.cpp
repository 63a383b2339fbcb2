// The serial port's side that speaks to Linux: termios, modem lines, poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "ports/line_speed.h"
#include "ports/serial_port.h"
#include "ports/wait.h"

namespace varrow {
namespace {

// The termios constant of a rate, or B0 when termios has none (28800).
speed_t SpeedConstant(int baudRate) {
  switch (baudRate) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

int OpenDevice(const std::string& path) {
  // Non-blocking, so that a port without carrier does not hang the open.
  return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Modem-line changes fail on devices without modem lines (PTYs); that is not an error here.
void ModemLines(int fd, int lines, bool on) { ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines); }

bool ConfigureLine(int device, const SerialAddress& line) {
  termios t{};
  if (tcgetattr(device, &t) != 0) return false;
  // Raw 8N1: no echo, no line editing, no translation, no signals, reads return what is there.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  if (line.handshake == SerialAddress::kRtsCts) t.c_cflag |= CRTSCTS;
  if (line.handshake == SerialAddress::kXonXoff) t.c_iflag |= IXON | IXOFF;
  const speed_t speed = SpeedConstant(line.baudRate);
  // A rate without a constant is set below; 38400 stands in until then.
  cfsetispeed(&t, speed != B0 ? speed : B38400);
  cfsetospeed(&t, speed != B0 ? speed : B38400);
  if (tcsetattr(device, TCSANOW, &t) != 0) return false;
  if (speed == B0 && !SetLineSpeed(device, line.baudRate)) return false;
  ModemLines(device, TIOCM_DTR, false);
  if (line.handshake == SerialAddress::kXonXoff) ModemLines(device, TIOCM_RTS, false);
  if (line.handshake != SerialAddress::kXonXoff) ModemLines(device, TIOCM_RTS, true);
  return true;
}

void SleepOneTick() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
  if (opened) Close();
  if (fd >= 0) close(fd);
}

bool CSerialPort::IsTerminal(const std::string& path) {
  if (path.empty()) return false;
  const int probe = OpenDevice(path);
  if (probe < 0) return false;
  termios t{};
  const bool terminal = isatty(probe) && tcgetattr(probe, &t) == 0;
  close(probe);
  return terminal;
}

bool CSerialPort::Open() {
  aborted = false;
  if (!address) return SetResult(kPortNoAddress), false;
  if (opened) return SetResult(kPortAlreadyOpen), true;
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
  fd = OpenDevice(DevicePath());
  osError = fd < 0 ? errno : 0;
  if (fd < 0) return SetResult(kPortOpenFailed), false;
  // The line never uses DTR: it goes down at once, as the open itself raised it.
  ModemLines(fd, TIOCM_DTR, false);
  // Not shared: a second opener of the same device is refused, whether it locks or not.
  if (!isatty(fd)) osError = ENOTTY;
  if (!osError && (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)) osError = errno;
  errno = 0;
  if (!osError && !ConfigureLine(fd, *address)) osError = errno != 0 ? errno : EIO;
  if (osError) {
    close(fd);
    fd = -1;
    return SetResult(kPortOpenFailed), false;
  }
  wake.Clear();
  opened = true;
  SetResult(kSuccess);
  return true;
}

bool CSerialPort::Close() {
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  if (fd < 0) {
    opened = false;
    return SetResult(kSuccess), true;
  }
  // Its code is the one Close leaves. What did not leave is dropped: close would otherwise wait
  // for it to drain as long as the driver allows.
  if (!Flush() || aborted) tcflush(fd, TCOFLUSH);
  ioctl(fd, TIOCNXCL);
  close(fd);
  fd = -1;
  opened = false;
  return true;
}

bool CSerialPort::IsPresent() {
  if (!opened) return SetResult(kPortClosed), false;
  int status = 0;
  SetResult(kSuccess);
  // Without readable modem lines (a PTY, some adapters) the line counts as present.
  if (ioctl(fd, TIOCMGET, &status) != 0) return true;
  return (status & TIOCM_CTS) != 0;
}

int CSerialPort::InputCount() {
  if (!opened) return SetResult(kPortClosed), 0;
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0) return SetResult(kPortReceiveFailed), 0;
  SetResult(kSuccess);
  return count;
}

int CSerialPort::OutputCount() {
  if (!opened) return SetResult(kPortClosed), 0;
  int count = 0;
  if (ioctl(fd, TIOCOUTQ, &count) != 0) return SetResult(kPortSendFailed), 0;
  SetResult(kSuccess);
  return count;
}

bool CSerialPort::PurgeInput() {
  if (!opened) return SetResult(kPortClosed), false;
  if (tcflush(fd, TCIFLUSH) != 0) return SetResult(kPortPurgeFailed), false;
  return SetResult(kSuccess), true;
}

bool CSerialPort::PurgeOutput() {
  if (!opened) return SetResult(kPortClosed), false;
  if (tcflush(fd, TCOFLUSH) != 0) return SetResult(kPortPurgeFailed), false;
  return SetResult(kSuccess), true;
}

int CSerialPort::Write(const std::uint8_t* bytes, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  const std::uint32_t start = TickMs();
  int done = 0;
  while (done < length) {
    const ssize_t n = write(fd, bytes + done, static_cast<std::size_t>(length - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return SetResult(kPortSendFailed), 0;
    const WaitResult waited = WaitForFd(fd, POLLOUT, &wake, RemainingMs(start, writeTimeout));
    if (waited == WaitResult::TimedOut) {
      tcflush(fd, TCOFLUSH);  // the rest of a timed-out write is dropped, as a cancelled transfer
      return SetResult(kPortWriteTimeout), 0;
    }
    if (waited != WaitResult::Ready) return SetResult(kPortSendFailed), 0;
  }
  if (aborted) return SetResult(kPortSendFailed), 0;
  SetResult(kSuccess);
  return done;
}

std::uint8_t CSerialPort::ReadByte() {
  if (!opened) return SetResult(kPortClosed), 0;
  const std::uint32_t start = TickMs();
  const std::uint32_t limit = static_cast<std::uint32_t>(readTimeout > 0 ? readTimeout : 0);
  while (InputCount() == 0 && !aborted) {
    if (ElapsedSince(start) >= limit) return SetResult(kPortReadTimeout), 0;
    // A poll of 1 ms that returns as soon as a byte is there; a line that polls ready without data
    // (hung up) is polled by sleeping instead.
    const WaitResult waited = WaitForFd(fd, POLLIN, &wake, 1);
    if ((waited == WaitResult::Ready || waited == WaitResult::Failed) && InputCount() == 0) SleepOneTick();
  }
  std::uint8_t byte = 0;
  for (;;) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) return SetResult(kSuccess), byte;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return SetResult(kPortReceiveFailed), 0;
    // Nothing there after all (an abort, or the count was stale): wait as a pending read would.
    const WaitResult waited = WaitForFd(fd, POLLIN, &wake, readTimeout);
    if (waited == WaitResult::TimedOut) return SetResult(kPortReadTimeout), 0;
    if (waited != WaitResult::Ready) return SetResult(kPortReceiveFailed), 0;
  }
}

bool CSerialPort::SetRts(bool on) {
  if (!opened) return SetResult(kPortClosed), false;
  ModemLines(fd, TIOCM_RTS, on);
  return SetResult(kSuccess), true;
}

}  // namespace varrow
