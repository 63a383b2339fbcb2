#include "ports/usb_port.h"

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
#include <fstream>
#include <vector>

#include "platform/clock.h"
#include "platform/config.h"
#include "ports/sysfs_linux.h"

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

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(slash);
}

int ParseIdAfter(const std::string& text, const char* tag) {
  const std::size_t at = text.find(tag);
  if (at == std::string::npos || text.compare(at + 3, 1, "_") != 0) return 0;
  const char* start = text.c_str() + at + 4;
  char* end = nullptr;
  const unsigned long value = std::strtoul(start, &end, 16);
  return end == start ? 0 : static_cast<int>(value);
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
  char ids[32];
  std::snprintf(ids, sizeof ids, "USB\\Vid_%04x&Pid_%04x\\", vendor, product);
  path = ids + serial;
  return true;
}

bool CUsbPort::DevicePath(int index, std::string& path, std::string* instancePath) {
  std::string instance;
  if (!InstancePath(index, instance)) return false;
  path = "\\\\?\\" + instance;
  for (std::size_t i = 5; i < path.size(); ++i)
    if (path[i] == '\\') path[i] = '#';
  path += "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  if (instancePath) *instancePath = instance;
  return true;
}

bool CUsbPort::DeviceName(int index, std::string& name) {
  std::string instance;
  if (!InstancePath(index, instance)) return false;
  name = LastComponent(instance);
  return !name.empty();
}

int CUsbPort::FindByName(const std::string& name) {
  for (int index = DeviceCount() - 1; index >= 0; --index) {
    std::string candidate;
    if (DeviceName(index, candidate) && candidate == name) return index;
  }
  return -1;
}

void CUsbPort::ParseIds(const std::string& devicePath, int& vendorId, int& productId) {
  vendorId = ParseIdAfter(devicePath, "Vid");
  productId = ParseIdAfter(devicePath, "Pid");
}

int CUsbPort::Enumerate(PortEntry* entries, int maxCount, bool) {
  const int count = DeviceCount();
  if (count < 1) return 0;
  int written = 0;
  for (int i = 0; i < count && i < maxCount; ++i) {
    PortEntry& entry = entries[written];
    entry.type = PortType::Usb;
    entry.name = "USB" + std::to_string(i + 1);
    entry.number = i + 1;
    entry.port = std::make_unique<CUsbPort>();
    entry.port->SetAddress(UsbAddress(i + 1));
    std::string path;
    DevicePath(i, path);
    ParseIds(path, entry.vendorId, entry.productId);
    ++written;
  }
  return written;
}

bool CUsbPort::SetAddress(const PortAddress& newAddress) {
  const UsbAddress* usb = newAddress.AsUsb();
  if (!newAddress.IsKind("USB") || !usb) return SetResult(kPortWrongKind), false;
  if (!usb->deviceName.empty()) {
    if (FindByName(usb->deviceName) < 0) return SetResult(kPortBadNumber), false;
    address = std::make_unique<UsbAddress>(-1, usb->deviceName);
  } else {
    // count + 1 is let through; Open then fails on it.
    if (usb->number > DeviceCount() + 1) return SetResult(kPortBadNumber), false;
    address = std::make_unique<UsbAddress>(usb->number);
  }
  SetResult(kSuccess);
  return true;
}

PortAddress* CUsbPort::GetAddress() { return address.get(); }

bool CUsbPort::IsPresent() {
  if (!address) return SetResult(kPortNoAddress), false;
  SetResult(kSuccess);
  if (!address->deviceName.empty()) return FindByName(address->deviceName) >= 0;
  std::string path;
  return DevicePath(address->number - 1, path);
}

bool CUsbPort::IsSupportedDevice(int deviceIndex) {
  if (deviceIndex == -1) deviceIndex = address ? address->number - 1 : -1;
  std::string path;
  DevicePath(deviceIndex, path);
  int vendor = 0, product = 0;
  ParseIds(path, vendor, product);
  for (int accepted : GetPlatformConfig().usbVendorIds)
    if (vendor == accepted) return true;
  return false;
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

bool CUsbPort::Open() {
  if (!address) return SetResult(kPortNoAddress), false;
  aborted = false;
  osError = 0;
  if (opened) {
    PurgeInput();
    return SetResult(kPortAlreadyOpen), true;
  }
  std::string path;
  int index = -1;
  if (!address->deviceName.empty()) {
    index = FindByName(address->deviceName);
    if (index < 0 || !DevicePath(index, path)) return SetResult(kPortOpenFailed), false;
    address->number = index + 1;
  } else {
    index = address->number - 1;
    if (address->number > DeviceCount() || !DevicePath(index, path)) return SetResult(kPortOpenFailed), false;
  }
  receiveEnd = receivePos = 0;
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
  osError = OpenNode(index);
  // The operating system's error number, as the driver's open reports it.
  if (osError != 0) return SetResult(static_cast<ResultCode>(osError)), false;
  wake.Clear();
  opened = true;
  PurgeInput();
  SetResult(kSuccess);
  return true;
}

bool CUsbPort::Close() {
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  if (fd < 0) {
    opened = false;
    return SetResult(kSuccess), true;
  }
  Flush();
  close(fd);
  fd = -1;
  opened = false;
  return true;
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

int CUsbPort::Write(const std::uint8_t* bytes, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  int total = 0;
  while (total < length) {
    if (aborted) return SetResult(kPortSendFailed), total;
    const int piece = std::min(kPieceSize, length - total);
    SetResult(kSuccess);
    // The time allowed grows with the piece.
    const long long limit = static_cast<long long>(piece) * writeTimeout;
    const std::uint32_t start = TickMs();
    int done = 0;
    while (done < piece) {
      const ssize_t n = write(fd, bytes + total + done, static_cast<std::size_t>(piece - done));
      if (n > 0) {
        done += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return SetResult(kPortSendFailed), total;
      const WaitResult waited = WaitForFd(fd, POLLOUT, &wake, RemainingMs(start, limit));
      if (waited == WaitResult::TimedOut) return SetResult(kPortWriteTimeout), total;
      if (waited != WaitResult::Ready) return SetResult(kPortSendFailed), total;
    }
    total += piece;
  }
  SetResult(kSuccess);
  return total;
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

std::uint8_t CUsbPort::ReadByte() {
  if (!opened) return SetResult(kPortClosed), 0;
  SetResult(kSuccess);
  if (receivePos == receiveEnd) FillBuffer(readTimeout, true);
  if (receivePos < receiveEnd) return receive[receivePos++];
  return 0;
}

int CUsbPort::InputCount() {
  if (!opened) return SetResult(kPortClosed), 0;
  SetResult(kSuccess);
  if (receivePos == receiveEnd) FillBuffer(100, false);
  return receiveEnd - receivePos;
}

int CUsbPort::Read(std::uint8_t* buffer, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  int stored = 0;
  while (stored < length) {
    if (aborted) return SetResult(kPortReceiveFailed), 0;
    const std::uint8_t byte = ReadByte();
    if (lastResult != kSuccess) {
      // An aborted read hands nothing back, even what it had stored.
      if (aborted) return SetResult(kPortReceiveFailed), 0;
      break;
    }
    buffer[stored++] = byte;
  }
  return stored;
}

bool CUsbPort::PurgeInput() {
  if (!opened) return SetResult(kPortClosed), false;
  // Drops what comes until the printer has been silent for 100 ms.
  while (InputCount() != 0) receivePos = receiveEnd;
  return true;
}

bool CUsbPort::PurgeOutput() {
  SetResult(opened ? kSuccess : kPortClosed);
  return true;
}

int CUsbPort::OutputCount() {
  SetResult(opened ? kSuccess : kPortClosed);
  return 0;
}

std::uint8_t CUsbPort::GetStatusByte() {
  int status = 0;
  if (fd < 0 || ioctl(fd, LPGETSTATUS, &status) != 0) return SetResult(kPortReceiveFailed), 0xFF;
  SetResult(kSuccess);
  return static_cast<std::uint8_t>(status);
}

int CUsbPort::VendorCommand(std::uint32_t controlCode, std::uint8_t request, std::uint16_t value, std::uint8_t* buffer,
                            int bufferSize) {
  const std::uint8_t input[3] = {request, static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)};
  return DeviceControl(controlCode, input, 3, buffer, bufferSize);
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

void CUsbPort::Abort() {
  aborted = true;
  wake.Set();
}

std::string CUsbPort::Identify(const Bytes&, const Bytes& identityRequest, const Bytes& cancel, int replyMode, bool) {
  if (!address) return SetResult(kPortNoAddress), "";
  readTimeout = 100;
  Open();
  PurgeInput();
  Write(identityRequest.data(), static_cast<int>(identityRequest.size()));
  Flush();
  std::string identity;
  if (replyMode == -1) {
    identity = ReadText();
  } else if (replyMode == 1) {
    std::uint8_t reply[4] = {};
    if (InputCount() == 4 && Read(reply, 4) == 4) {
      char text[48];
      std::snprintf(text, sizeof text, "KESTRAN (%d%d%d%d)", reply[0], reply[1], reply[2], reply[3]);
      identity = text;
    }
  }
  Write(cancel.data(), static_cast<int>(cancel.size()));
  Flush();
  Close();
  readTimeout = 2000;
  // A port that failed to open ends with the code of the Close on a closed port.
  if (lastResult != kSuccess) return "";
  return identity;
}

ResultCode CUsbPort::WaitForReattach(int timeoutMs) {
  if (!address) return SetResult(kPortNoAddress);
  const bool wasOpen = opened;
  if (wasOpen) Close();
  const int index = address->number - 1;
  std::string path, reference;
  if (address->number > DeviceCount() || !DevicePath(index, path, &reference)) return SetResult(kPortOpenFailed);
  const std::uint32_t start = TickMs();
  const auto expired = [&] { return ElapsedSince(start) >= static_cast<std::uint32_t>(std::max(timeoutMs, 0)); };
  for (std::string now; InstancePath(index, now) && now == reference;) {
    if (expired()) return SetResult(kPortDidNotLeave);
    SleepMs(20);
  }
  const std::string name = LastComponent(reference);
  for (;;) {
    for (int k = DeviceCount() - 1; k >= 0; --k) {
      std::string candidate;
      if (!InstancePath(k, candidate) || LastComponent(candidate) != name) continue;
      address->number = k + 1;
      if (wasOpen) return Open(), lastResult;
      return SetResult(kSuccess);
    }
    if (expired()) return SetResult(kPortDidNotReturn);
    SleepMs(20);
  }
}

}  // namespace varrow
