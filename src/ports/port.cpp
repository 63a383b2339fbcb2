/*
 * Holds what the kinds of port share: their addresses, the default answers of an operation that a
 * kind does not override, and helpers built on the virtual reads and writes. Text and single bytes
 * go through Write and Read, or through the datagram pair, so a kind that overrides those gets the
 * helpers with them. The outcome travels in lastResult, which SetResult stores, and the text
 * reader consults it after each byte. EnumerateAll gathers the entries of the three kinds into one
 * buffer.
 */
#include "ports/port.h"

#include <cstring>

#include "platform/clock.h"

#include "ports/ethernet_port.h"
#include "ports/serial_port.h"
#include "ports/usb_port.h"

namespace varrow {

namespace {

// The kind tag: up to three characters, zero-terminated.
void CopyKind(char (&tag)[4], const char* text) {
  // A null text gives an all-zero tag. The rest of the tag is filled with zeros because IsKind
  // compares all four bytes, including those after the text.
  std::size_t n = 0;
  for (; text && n < sizeof tag - 1 && text[n] != '\0'; ++n) tag[n] = text[n];
  for (; n < sizeof tag; ++n) tag[n] = '\0';
}

}  // namespace

const char* PortTypeName(PortType type) {
  switch (type) {
    case PortType::Serial:
      return "serial";
    case PortType::Usb:
      return "usb";
    case PortType::Ethernet:
      return "ethernet";
    // Reached for None and for a number that matches no enumerator.
    default:
      return "none";
  }
}

PortAddress::PortAddress(std::int32_t number, const char* kindText) : number(number) { CopyKind(kind, kindText); }

// The wanted text is cut and padded like the stored tag, so "SERIAL" matches "SER" too, while case
// matters.
bool PortAddress::IsKind(const char* kindText) const {
  char wanted[4];
  CopyKind(wanted, kindText);
  return std::memcmp(kind, wanted, sizeof kind) == 0;
}

SerialAddress::SerialAddress(std::int32_t number, std::int32_t baudRate, std::int32_t handshake)
    : PortAddress(number, "SER"), baudRate(baudRate), handshake(handshake) {}

// Copies the whole derived object, so a caller holding just a PortAddress gets an independent
// address of the same kind, with its speed and handshake.
std::unique_ptr<PortAddress> SerialAddress::Clone() const { return std::make_unique<SerialAddress>(*this); }

UsbAddress::UsbAddress(std::int32_t number, std::string deviceName)
    : PortAddress(number, "USB"), deviceName(std::move(deviceName)) {}

std::unique_ptr<PortAddress> UsbAddress::Clone() const { return std::make_unique<UsbAddress>(*this); }

EthernetAddress::EthernetAddress(std::int32_t number, std::string host, std::string identity, std::uint8_t inMonitor)
    : PortAddress(number, "ETH"), host(std::move(host)), identity(std::move(identity)), inMonitor(inMonitor) {}

std::unique_ptr<PortAddress> EthernetAddress::Clone() const { return std::make_unique<EthernetAddress>(*this); }

// From here on come the answers of a port that does not override the operation: mostly zero, false
// or empty, with -1 for the reads and true for IsSupportedDevice and Flush.
int CPort::Enumerate(PortEntry*, int, bool) { return 0; }

std::string CPort::Identify(const Bytes&, const Bytes&, const Bytes&, int, bool) { return ""; }

bool CPort::IsPresent() { return false; }
bool CPort::IsSupportedDevice(int) { return true; }
bool CPort::Open() { return false; }
bool CPort::Close() { return false; }
bool CPort::SetAddress(const PortAddress&) { return false; }
PortAddress* CPort::GetAddress() { return nullptr; }
void CPort::Abort() {}
void CPort::WakeUp() {}
bool CPort::Flush() { return true; }
int CPort::Write(const std::uint8_t*, int) { return 0; }
int CPort::Read(std::uint8_t*, int) { return -1; }
int CPort::WriteDatagram(const std::uint8_t*, int) { return 0; }
int CPort::ReadDatagram(std::uint8_t*, int) { return -1; }

// Sends the characters alone, without a terminating zero byte. An empty text becomes a Write of
// length 0.
int CPort::WriteText(const std::string& text) {
  return Write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}

int CPort::WriteTextDatagram(const std::string& text) {
  return WriteDatagram(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// A printer's text ends with a zero byte. One that never ends is no identity: the text is
// bounded in length and in time.
std::string CPort::ReadTextUntilZero(bool datagram) {
  std::string text;
  const std::uint32_t started = TickMs();
  // A negative time-out counts as 0. With the default of 2000 ms the whole text may take 3000 ms.
  const std::uint32_t allowed = static_cast<std::uint32_t>(readTimeout > 0 ? readTimeout : 0) + kTextAllowanceMs;
  for (;;) {
    const std::uint8_t byte = datagram ? ReadByteDatagram() : ReadByte();
    // Has to come before the test for zero: ReadByte also returns 0 when nothing was read, and
    // only lastResult tells that from the end of the text. What arrived so far is returned.
    if (lastResult != kSuccess) return text;
    if (byte == 0) {
      SetResult(kSuccess);
      return text;
    }
    // Tested after the zero byte, so 255 characters followed by a zero still succeed; a 256th
    // character fails.
    if (text.size() == kMaxTextLength) {
      SetResult(kPortReceiveFailed);
      return text;
    }
    // Looked at only after a byte has arrived. It stops a sender that trickles bytes, each in time
    // for its own read; a silent line is left to the time-out of the read itself.
    if (TickMs() - started > allowed) {
      SetResult(kPortReadTimeout);
      return text;
    }
    text.push_back(static_cast<char>(byte));
  }
}

std::string CPort::ReadText() { return ReadTextUntilZero(false); }

std::string CPort::ReadTextDatagram() { return ReadTextUntilZero(true); }

int CPort::WriteByte(std::uint8_t byte) { return Write(&byte, 1); }
int CPort::WriteByteDatagram(std::uint8_t byte) { return WriteDatagram(&byte, 1); }

std::uint8_t CPort::ReadByte() {
  std::uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

std::uint8_t CPort::ReadByteDatagram() {
  std::uint8_t byte = 0;
  ReadDatagram(&byte, 1);
  return byte;
}

int CPort::InputCount() { return 0; }
int CPort::OutputCount() { return 0; }
bool CPort::PurgeInput() { return false; }
bool CPort::PurgeOutput() { return false; }
int CPort::CountPorts() { return 0; }
std::uint8_t CPort::GetStatusByte() { return 0xFF; }
int CPort::VendorCommand(std::uint32_t, std::uint8_t, std::uint16_t, std::uint8_t*, int) { return 0; }
int CPort::DeviceControl(std::uint32_t, const std::uint8_t*, int, std::uint8_t*, int) { return 0; }
bool CPort::SetRts(bool) { return false; }
std::string CPort::DevicePath() const { return ""; }
// Succeeds at once, which suits a port whose printer stays attached while it restarts.
ResultCode CPort::WaitForReattach(int) { return SetResult(kSuccess); }

// Returns the code so that a caller can store and return it in one statement. The message is
// posted, not sent, so the port does not wait for the window to handle it.
ResultCode CPort::SetResult(ResultCode code) {
  lastResult = code;
  if (code != kSuccess && notifyWindow) PostMessage(notifyWindow, kPortFailedMessage, code, 0);
  return code;
}

int CPort::EnumerateAll(PortEntry* entries, int maxCount, bool fifoCheck) {
  if (!entries || maxCount <= 0) return 0;
  // Each kind writes behind the entries already there and is told the room left: with maxCount 10
  // and 3 serial ports, USB starts at entry 3 with room for 7.
  int written = CSerialPort().Enumerate(entries, maxCount, fifoCheck);
  written += CUsbPort().Enumerate(entries + written, maxCount - written, fifoCheck);
  written += CEthernetPort().Enumerate(entries + written, maxCount - written, fifoCheck);
  return written;
}

}  // namespace varrow
