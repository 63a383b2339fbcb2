// The USB port's side that speaks to Linux: the usbmisc class folders in sysfs and usblp.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/clock.h"
#include "platform/config.h"
#include "ports/sysfs_linux.h"
#include "ports/usb_port.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;

// usblp's own ioctls (the kernel keeps their numbers in the driver, not in a header).
inline unsigned long DeviceIdIoctl(int length) { return _IOC(_IOC_READ, 'P', 1, length); }

const unsigned long kSoftResetIoctl = _IOC(_IOC_NONE, 'P', 7, 0);

struct Instance {
  int lpNumber = 0;
  fs::path classFolder;
};

fs::path UsbRoot() { return fs::path(GetPlatformConfig().deviceRoot); }

// The usbmisc entries named lp<digits>, in the order of their number.
std::vector<Instance> Instances() {
  std::vector<Instance> found;
  std::error_code ec;
  fs::directory_iterator it(UsbRoot() / "sys/class/usbmisc", ec);
  if (ec) return found;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 3 || name.size() > 11 || name.compare(0, 2, "lp") != 0) continue;
    if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    found.push_back({std::atoi(name.c_str() + 2), entry.path()});
  }
  std::sort(found.begin(), found.end(), [](const Instance& a, const Instance& b) { return a.lpNumber < b.lpNumber; });
  return found;
}

bool InstanceAt(int index, Instance& instance) {
  if (index < 0) return false;
  std::vector<Instance> all = Instances();
  if (static_cast<std::size_t>(index) >= all.size()) return false;
  instance = all[static_cast<std::size_t>(index)];
  return true;
}

}  // namespace

CUsbPort::CUsbPort() = default;

CUsbPort::~CUsbPort() {
  if (opened) Close();
  if (fd >= 0) close(fd);
}

int CUsbPort::DeviceCount() { return static_cast<int>(Instances().size()); }

bool CUsbPort::InstancePath(int index, std::string& path) {
  Instance instance;
  if (!InstanceAt(index, instance)) return false;
  std::error_code ec;
  // lpN/device is the interface; its parent is the USB device with the ids and the serial.
  const fs::path device = fs::canonical(instance.classFolder / "device", ec).parent_path();
  if (ec) return false;
  unsigned vendor = 0, product = 0;
  if (!ReadHexId(device / "idVendor", vendor) || !ReadHexId(device / "idProduct", product)) return false;
  std::string serial;
  // A device without a serial number is named by its place on the bus, which survives a restart.
  if (!ReadAttribute(device / "serial", serial) || serial.empty()) serial = device.filename().string();
  path = FormatInstancePath(vendor, product, serial);
  return true;
}

void CUsbPort::CloseNode() {
  if (fd >= 0) close(fd);
  fd = -1;
}

int CUsbPort::OpenNode(int index) {
  Instance instance;
  if (!InstanceAt(index, instance)) return ENODEV;
  const fs::path node = UsbRoot() / "dev/usb" / ("lp" + std::to_string(instance.lpNumber));
  nodePath = node.string();
  int error = 0;
  // The device may still be arriving after a restart: retry for about half a second.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) SleepMs(kOpenRetryMs);
    fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return 0;
    error = errno;
  }
  return error != 0 ? error : ENODEV;
}

bool CUsbPort::Flush() {
  if (!opened) return SetResult(kPortClosed), true;
  // usblp queues a write and returns; closing the node cancels a transfer still in flight. The
  // node polls writable once the driver has handed the last byte to the printer.
  const WaitResult waited = WaitForFd(fd, POLLOUT, &wake, writeTimeout);
  if (waited == WaitResult::TimedOut) return SetResult(kPortFlushTimeout), false;
  if (waited == WaitResult::Failed) return SetResult(kPortSendFailed), false;
  return SetResult(kSuccess), true;
}

bool CUsbPort::WritePiece(const std::uint8_t* bytes, int piece, long long limitMs) {
  const std::uint32_t start = TickMs();
  int done = 0;
  while (done < piece) {
    const ssize_t n = write(fd, bytes + done, static_cast<std::size_t>(piece - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return SetResult(kPortSendFailed), false;
    const WaitResult waited = WaitForFd(fd, POLLOUT, &wake, RemainingMs(start, limitMs));
    if (waited == WaitResult::TimedOut) return SetResult(kPortWriteTimeout), false;
    if (waited != WaitResult::Ready) return SetResult(kPortSendFailed), false;
  }
  return true;
}

void CUsbPort::FillBuffer(long long timeoutMs, bool timeoutFails) {
  receiveEnd = receivePos = 0;
  for (;;) {
    const ssize_t n = read(fd, receive, sizeof receive);
    if (n >= 0) {
      receiveEnd = static_cast<int>(n);
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return void(SetResult(kPortReceiveFailed));
    const WaitResult waited = WaitForFd(fd, POLLIN, &wake, timeoutMs);
    if (waited == WaitResult::TimedOut) {
      if (timeoutFails) SetResult(kPortReadTimeout);
      return;
    }
    if (waited != WaitResult::Ready) return void(SetResult(kPortReceiveFailed));
    timeoutMs = 0;  // data is there: the next read takes it
  }
}

std::uint8_t CUsbPort::GetStatusByte() {
  int status = 0;
  if (fd < 0 || ioctl(fd, LPGETSTATUS, &status) != 0) return SetResult(kPortReceiveFailed), 0xFF;
  SetResult(kSuccess);
  return static_cast<std::uint8_t>(status);
}

int CUsbPort::DeviceControl(std::uint32_t controlCode, const std::uint8_t*, int, std::uint8_t* output, int outputSize) {
  if (fd < 0) return SetResult(kPortReceiveFailed), 0;
  switch (controlCode) {
    case kGetLptStatus: {
      int status = 0;
      if (!output || outputSize < 1 || ioctl(fd, LPGETSTATUS, &status) != 0) return SetResult(kPortReceiveFailed), 0;
      output[0] = static_cast<std::uint8_t>(status);
      return SetResult(kSuccess), 1;
    }
    case kGetDeviceId: {
      // The id comes with its own big-endian length (which includes those two bytes) in front.
      const int size = std::min(outputSize, 0x3FFF);
      if (!output || size < 2 || ioctl(fd, DeviceIdIoctl(size), output) < 0) return SetResult(kPortReceiveFailed), 0;
      const int length = (output[0] << 8) | output[1];
      return SetResult(kSuccess), std::min(length, size);
    }
    case kSoftReset:
      if (ioctl(fd, kSoftResetIoctl) < 0) return SetResult(kPortReceiveFailed), 0;
      return SetResult(kSuccess), 0;
    default:
      // usblp offers no vendor requests or other controls.
      return SetResult(kNotSupported), 0;
  }
}

}  // namespace varrow
