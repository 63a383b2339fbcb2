/*
 * Drives a USB printer through a node chosen by instance number or by name. An address has to be
 * set before Open, which turns it into an instance index, opens the node and empties the input;
 * reading and writing are refused until then. Input passes through one small receive buffer that
 * ReadByte, InputCount, Read and PurgeInput share, while output goes to the driver in pieces.
 * Outcomes are left in lastResult, which callers need because a returned 0 or a short count does
 * not say why. Abort sets a flag that the read and write loops check and that the next Open
 * clears.
 */
#include "ports/usb_port.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/config.h"

namespace varrow {
namespace {

// The backslash stays in the result: "USB\Vid_2d37&Pid_0101\A1" gives "\A1". Names given to
// FindByName must have it too.
std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(slash);
}

// The offsets 3 and 4 require a tag of three letters, matched in exact case. In
// "Vid_2d37&Pid_0101" the tag "Vid" gives 0x2d37, since strtoul stops at the '&'.
int ParseIdAfter(const std::string& text, const char* tag) {
  const std::size_t at = text.find(tag);
  if (at == std::string::npos || text.compare(at + 3, 1, "_") != 0) return 0;
  const char* start = text.c_str() + at + 4;
  char* end = nullptr;
  const unsigned long value = std::strtoul(start, &end, 16);
  return end == start ? 0 : static_cast<int>(value);
}

// Whether text holds `tag` (upper case) at `at`, in any case.
bool TagAt(const std::string& text, std::size_t at, const std::string& tag) {
  if (text.size() < at + tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != tag[i]) return false;
  return true;
}

// Four hexadecimal digits after `tag` at `at` of text; -1 when they are not there.
int FourHexAfter(const std::string& text, std::size_t at, const std::string& tag) {
  if (!TagAt(text, at, tag) || text.size() < at + tag.size() + 4) return -1;
  const std::string digits = text.substr(at + tag.size(), 4);
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
  return static_cast<int>(std::strtol(digits.c_str(), nullptr, 16));
}

std::string IdsPart(unsigned vendorId, unsigned productId) {
  char ids[24];
  // The masks keep each id to four digits, so the text is 17 characters long and fits the array.
  std::snprintf(ids, sizeof ids, "Vid_%04x&Pid_%04x", vendorId & 0xFFFF, productId & 0xFFFF);
  return ids;
}

}  // namespace

std::string CUsbPort::FormatInstancePath(unsigned vendorId, unsigned productId, const std::string& serial) {
  return "USB\\" + IdsPart(vendorId, productId) + "\\" + serial;
}

std::string CUsbPort::InstancePathFromId(const std::string& instanceId) {
  // Three parts: the bus, the ids (and what follows them there), the device's own part.
  constexpr std::size_t kIdsEnd = 21;  // "USB\VID_xxxx&PID_xxxx"
  // Starting at 4 skips the backslash that ends "USB\", so this finds the one after the ids.
  const std::size_t second = instanceId.find('\\', 4);
  if (!TagAt(instanceId, 0, "USB\\")) return "";
  // The ids cannot end before position 21, the device's own part must not be empty, and a fourth
  // part is refused.
  if (second == std::string::npos || second < kIdsEnd || second + 1 == instanceId.size() ||
      instanceId.find('\\', second + 1) != std::string::npos)
    return "";
  const int vendor = FourHexAfter(instanceId, 4, "VID_");
  const int product = FourHexAfter(instanceId, 12, "&PID_");
  if (vendor < 0 || product < 0) return "";
  // Only the ids are rewritten: "USB\VID_2D37&PID_0101&MI_00\A1" becomes
  // "USB\Vid_2d37&Pid_0101&MI_00\A1". ParseIds depends on this spelling of the tags.
  return "USB\\" + IdsPart(static_cast<unsigned>(vendor), static_cast<unsigned>(product)) +
         instanceId.substr(kIdsEnd, second - kIdsEnd) + instanceId.substr(second);
}

bool CUsbPort::DevicePath(int index, std::string& path, std::string* instancePath) {
  std::string instance;
  if (!InstancePath(index, instance)) return false;
  path = "\\\\?\\" + instance;
  // Position 5 lies past the "\\?\" prefix, whose backslashes must stay.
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
    // If the instance has gone since the count was taken, path stays empty and both ids become 0.
    DevicePath(i, path);
    ParseIds(path, entry.vendorId, entry.productId);
    ++written;
  }
  return written;
}

bool CUsbPort::SetAddress(const PortAddress& newAddress) {
  const UsbAddress* usb = newAddress.AsUsb();
  if (!newAddress.IsKind("USB") || !usb) return SetResult(kPortWrongKind), false;
  // A name takes precedence over a number. The number is then -1 until Open looks the name up.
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
  // Being absent is not an error: the answer is false while the result stays kSuccess.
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
  // Only the vendor id decides; the product id plays no part.
  for (int accepted : GetPlatformConfig().usbVendorIds)
    if (vendor == accepted) return true;
  return false;
}

bool CUsbPort::Open() {
  if (!address) return SetResult(kPortNoAddress), false;
  // Cleared before the check for an open port, so calling Open again also ends an earlier Abort.
  aborted = false;
  osError = 0;
  if (opened) {
    PurgeInput();
    // Set after PurgeInput, which overwrites the result. The call returns true although the result
    // is not kSuccess.
    return SetResult(kPortAlreadyOpen), true;
  }
  std::string path;
  int index = -1;
  if (!address->deviceName.empty()) {
    index = FindByName(address->deviceName);
    if (index < 0 || !DevicePath(index, path)) return SetResult(kPortOpenFailed), false;
    // Keeps the number in step with the name, because WaitForReattach and IsSupportedDevice work
    // from the number.
    address->number = index + 1;
  } else {
    index = address->number - 1;
    // With two devices, SetAddress accepts number 3 and it is refused here.
    if (address->number > DeviceCount() || !DevicePath(index, path)) return SetResult(kPortOpenFailed), false;
  }
  // Bytes left from an earlier session must not be read as input of this one.
  receiveEnd = receivePos = 0;
  CloseNode();
  osError = OpenNode(index);
  // The operating system's error number, as the driver's open reports it.
  if (osError != 0) return SetResult(static_cast<ResultCode>(osError)), false;
  wake.Clear();
  // Has to come before PurgeInput, which refuses a closed port.
  opened = true;
  PurgeInput();
  SetResult(kSuccess);
  return true;
}

bool CUsbPort::Close() {
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  // No node is held, so there is nothing to flush or close.
  if (fd < 0) {
    opened = false;
    return SetResult(kSuccess), true;
  }
  // Flush needs the node, so it goes before CloseNode. No result is set afterwards: lastResult
  // stays as these two calls leave it, and Identify reads it.
  Flush();
  CloseNode();
  opened = false;
  return true;
}

std::uint8_t CUsbPort::ReadByte() {
  if (!opened) return SetResult(kPortClosed), 0;
  SetResult(kSuccess);
  // The driver is asked only when the buffer is used up. A 0 returned here may be data or a
  // failure; lastResult tells which.
  if (receivePos == receiveEnd) FillBuffer(readTimeout, true);
  if (receivePos < receiveEnd) return receive[receivePos++];
  return 0;
}

int CUsbPort::InputCount() {
  if (!opened) return SetResult(kPortClosed), 0;
  SetResult(kSuccess);
  // This can wait up to 100 ms when the buffer is empty. The count covers only buffered bytes, so
  // it never exceeds kReceiveSize even if the printer has more to send.
  if (receivePos == receiveEnd) FillBuffer(100, false);
  return receiveEnd - receivePos;
}

int CUsbPort::Write(const std::uint8_t* bytes, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  int total = 0;
  while (total < length) {
    if (aborted) return SetResult(kPortSendFailed), total;
    // 10000 bytes go out as 4096, 4096 and 1808. An abort is noticed between pieces, and the
    // return value counts only the pieces that went out whole.
    const int piece = std::min(kPieceSize, length - total);
    SetResult(kSuccess);
    // The time allowed grows with the piece.
    if (!WritePiece(bytes + total, piece, static_cast<long long>(piece) * writeTimeout)) return total;
    total += piece;
  }
  SetResult(kSuccess);
  return total;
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
      // On a time-out the bytes read so far are returned, with the failure left in lastResult.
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
  // Write keeps no queue in this class, so there is nothing to drop and OutputCount is 0.
  SetResult(opened ? kSuccess : kPortClosed);
  return true;
}

int CUsbPort::OutputCount() {
  SetResult(opened ? kSuccess : kPortClosed);
  return 0;
}

int CUsbPort::VendorCommand(std::uint32_t controlCode, std::uint8_t request, std::uint16_t value, std::uint8_t* buffer,
                            int bufferSize) {
  // The value travels high byte first: 0x0102 becomes 0x01, 0x02 after the request.
  const std::uint8_t input[3] = {request, static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)};
  return DeviceControl(controlCode, input, 3, buffer, bufferSize);
}

void CUsbPort::Abort() {
  // The flag is set before the wake, so a thread that wakes up already sees it.
  aborted = true;
  wake.Set();
}

std::string CUsbPort::Identify(const Bytes&, const Bytes& identityRequest, const Bytes& cancel, int replyMode, bool) {
  if (!address) return SetResult(kPortNoAddress), "";
  readTimeout = 100;
  // The result is not checked because the calls that follow refuse a closed port by themselves.
  Open();
  PurgeInput();
  Write(identityRequest.data(), static_cast<int>(identityRequest.size()));
  Flush();
  std::string identity;
  if (replyMode == -1) {
    identity = ReadText();
  } else if (replyMode == 1) {
    std::uint8_t reply[4] = {};
    // The reply must be exactly four bytes waiting together; 1, 0, 2, 5 gives "KESTRAN (1025)".
    // Other lengths leave the identity empty.
    if (InputCount() == 4 && Read(reply, 4) == 4) {
      char text[48];
      std::snprintf(text, sizeof text, "KESTRAN (%d%d%d%d)", reply[0], reply[1], reply[2], reply[3]);
      identity = text;
    }
  }
  // Sent whether or not a reply came.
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
  // One clock covers both waits, for the device to leave and to return, so timeoutMs bounds them
  // together. A negative timeout counts as 0 and allows a single look.
  const std::uint32_t start = TickMs();
  const auto expired = [&] { return ElapsedSince(start) >= static_cast<std::uint32_t>(std::max(timeoutMs, 0)); };
  // The device has left when its index is gone or holds a different instance path.
  for (std::string now; InstancePath(index, now) && now == reference;) {
    if (expired()) return SetResult(kPortDidNotLeave);
    SleepMs(20);
  }
  // Only the last part is compared on return, so the device is recognised even at another index or
  // with other ids.
  const std::string name = LastComponent(reference);
  for (;;) {
    for (int k = DeviceCount() - 1; k >= 0; --k) {
      std::string candidate;
      if (!InstancePath(k, candidate) || LastComponent(candidate) != name) continue;
      address->number = k + 1;
      // The caller gets Open's result; a port that was closed before stays closed and only has its
      // number updated.
      if (wasOpen) return Open(), lastResult;
      return SetResult(kSuccess);
    }
    if (expired()) return SetResult(kPortDidNotReturn);
    SleepMs(20);
  }
}

}  // namespace varrow
