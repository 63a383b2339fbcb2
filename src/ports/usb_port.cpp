#include "ports/usb_port.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/config.h"

namespace varrow {
namespace {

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

int CUsbPort::VendorCommand(std::uint32_t controlCode, std::uint8_t request, std::uint16_t value, std::uint8_t* buffer,
                            int bufferSize) {
  const std::uint8_t input[3] = {request, static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)};
  return DeviceControl(controlCode, input, 3, buffer, bufferSize);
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
