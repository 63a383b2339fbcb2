#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "results/result_codes.h"

namespace varrow {

using Bytes = std::vector<std::uint8_t>;

// The port codes (module 0x0001).
constexpr ResultCode kPortAlreadyOpen = 0x10001;
constexpr ResultCode kPortClosed = 0x10002;
constexpr ResultCode kPortNoAddress = 0x10003;
constexpr ResultCode kPortOpenFailed = 0x10004;
constexpr ResultCode kPortAlreadyClosed = 0x10006;
constexpr ResultCode kPortWrongKind = 0x10007;
constexpr ResultCode kPortBadNumber = 0x10008;
constexpr ResultCode kPortBadBaudRate = 0x10009;
constexpr ResultCode kPortBadHandshake = 0x1000A;
constexpr ResultCode kPortNoNetwork = 0x1000C;
constexpr ResultCode kPortSendFailed = 0x10014;
constexpr ResultCode kPortReceiveFailed = 0x10015;
constexpr ResultCode kPortPurgeFailed = 0x10016;
constexpr ResultCode kPortDatagramTooLarge = 0x10017;
constexpr ResultCode kPortFlushTimeout = 0x1001E;
constexpr ResultCode kPortWriteTimeout = 0x1001F;
constexpr ResultCode kPortReadTimeout = 0x10020;
constexpr ResultCode kPortDidNotLeave = 0x10021;
constexpr ResultCode kPortDidNotReturn = 0x10022;

// LastOsError of a network port whose host name does not resolve (no system error number says so).
constexpr int kOsErrorHostUnknown = -1;

// Message posted to the notification window when an operation fails.
constexpr std::uint32_t kPortFailedMessage = 2024;

// How the port entries and the printer table number the kinds.
enum class PortType : std::int32_t { Usb = 0, Serial = 1, Ethernet = 6, None = 7 };

// "serial", "usb", "ethernet" or "none", as the command-line output names the kinds.
const char* PortTypeName(PortType type);

// Which port a CPort talks to. Callers may change a port's own record in place (GetAddress);
// serial speed and handshake changes take effect at the next Open.
struct SerialAddress;
struct UsbAddress;
struct EthernetAddress;

struct PortAddress {
  PortAddress(std::int32_t number, const char* kindText);
  virtual ~PortAddress() = default;
  virtual std::unique_ptr<PortAddress> Clone() const = 0;
  // Compares the kind tag on its first four bytes ("SER", "USB", "PAR", "ETH").
  bool IsKind(const char* kindText) const;
  // The address as its own kind, or nothing when it is of another kind.
  virtual SerialAddress* AsSerial() { return nullptr; }
  virtual UsbAddress* AsUsb() { return nullptr; }
  virtual EthernetAddress* AsEthernet() { return nullptr; }
  const SerialAddress* AsSerial() const { return const_cast<PortAddress*>(this)->AsSerial(); }
  const UsbAddress* AsUsb() const { return const_cast<PortAddress*>(this)->AsUsb(); }
  const EthernetAddress* AsEthernet() const { return const_cast<PortAddress*>(this)->AsEthernet(); }

  std::int32_t number = 0;
  char kind[4] = {};
};

struct SerialAddress : PortAddress {
  static constexpr std::int32_t kRtsCts = 1, kXonXoff = 2, kNoHandshake = 3;
  SerialAddress(std::int32_t number = 0, std::int32_t baudRate = 9600, std::int32_t handshake = kRtsCts);
  std::unique_ptr<PortAddress> Clone() const override;
  using PortAddress::AsSerial;
  SerialAddress* AsSerial() override { return this; }
  std::int32_t baudRate;
  std::int32_t handshake;
};

struct UsbAddress : PortAddress {
  explicit UsbAddress(std::int32_t number = 0, std::string deviceName = "");
  std::unique_ptr<PortAddress> Clone() const override;
  using PortAddress::AsUsb;
  UsbAddress* AsUsb() override { return this; }
  std::string deviceName;  // empty when addressed by index
};

struct EthernetAddress : PortAddress {
  explicit EthernetAddress(std::int32_t number = 9100, std::string host = "", std::string identity = "",
                           std::uint8_t inMonitor = 0);
  std::unique_ptr<PortAddress> Clone() const override;
  using PortAddress::AsEthernet;
  EthernetAddress* AsEthernet() override { return this; }
  std::string host;
  std::string identity;
  std::uint8_t inMonitor;
};

class CPort;

// One record of the enumeration buffer.
struct PortEntry {
  PortType type = PortType::None;
  std::string name;  // at most 255 characters
  std::int32_t number = 0;
  std::unique_ptr<CPort> port;  // created for the entry, its address already set
  std::int32_t vendorId = 0;
  std::int32_t productId = 0;
};

// One line to a printer: a COM port, a USB printer-class device or a network connection.
// Every operation records its outcome in lastResult; a returned 0 alone does not tell success.
class CPort {
 public:
  CPort() = default;
  virtual ~CPort() = default;
  CPort(const CPort&) = delete;
  CPort& operator=(const CPort&) = delete;

  virtual int Enumerate(PortEntry* entries, int maxCount, bool fifoCheck);
  // replyMode -1: zero-terminated text; 1: four bytes shown as "KESTRAN (%d%d%d%d)".
  virtual std::string Identify(const Bytes& statusRequest, const Bytes& identityRequest, const Bytes& cancel,
                               int replyMode, bool deepScan);
  virtual bool IsPresent();
  virtual bool IsSupportedDevice(int deviceIndex = -1);
  virtual bool Open();
  virtual bool Close();
  virtual bool SetAddress(const PortAddress& address);
  virtual PortAddress* GetAddress();
  virtual void Abort();
  bool IsOpen() const { return opened; }
  virtual void WakeUp();
  virtual bool Flush();
  virtual int Write(const std::uint8_t* bytes, int length);
  virtual int Read(std::uint8_t* buffer, int length);
  virtual int WriteDatagram(const std::uint8_t* bytes, int length);
  virtual int ReadDatagram(std::uint8_t* buffer, int length);
  int WriteText(const std::string& text);
  int WriteTextDatagram(const std::string& text);
  // Text up to a zero byte: at most kMaxTextLength bytes, within the read time-out plus
  // kTextAllowanceMs; a longer or slower text fails (kPortReceiveFailed, kPortReadTimeout).
  std::string ReadText();
  std::string ReadTextDatagram();
  static constexpr std::size_t kMaxTextLength = 255;
  static constexpr std::uint32_t kTextAllowanceMs = 1000;
  virtual int WriteByte(std::uint8_t byte);
  int WriteByteDatagram(std::uint8_t byte);
  virtual std::uint8_t ReadByte();
  std::uint8_t ReadByteDatagram();
  virtual int InputCount();
  virtual int OutputCount();
  virtual bool PurgeInput();
  virtual bool PurgeOutput();
  void SetNotifyWindow(WindowHandle window) { notifyWindow = window; }
  virtual int CountPorts();
  virtual std::uint8_t GetStatusByte();
  virtual int VendorCommand(std::uint32_t controlCode, std::uint8_t request, std::uint16_t value, std::uint8_t* buffer,
                            int bufferSize);
  virtual int DeviceControl(std::uint32_t controlCode, const std::uint8_t* input, int inputSize, std::uint8_t* output,
                            int outputSize);
  virtual bool SetRts(bool on);

  // The operating system's error number of the last failed Open (EACCES when the user may not use
  // the device, kOsErrorHostUnknown for a host name that does not resolve), 0 after a successful
  // one. The result codes stay as they are.
  int LastOsError() const { return osError; }
  // What Open reaches: the device node, or "host:port" of a network printer; "" without an address.
  virtual std::string DevicePath() const;
  // Follows a printer that restarts and comes back, possibly under another device name: 0x10021
  // when it did not leave within timeoutMs, 0x10022 when it did not come back. A port whose
  // printer stays attached while it restarts has nothing to wait for.
  virtual ResultCode WaitForReattach(int timeoutMs);

  // Stores `code`; a failure is posted (2024, code, 0) to the notification window when one is set.
  ResultCode SetResult(ResultCode code);

  void SetReadTimeout(int ms) { readTimeout = ms; }
  void SetWriteTimeout(int ms) { writeTimeout = ms; }
  void SetFlushTimeout(int ms) { flushTimeout = ms; }

  // Every port of the machine: serial, then USB, then Ethernet; never more than maxCount.
  static int EnumerateAll(PortEntry* entries, int maxCount, bool fifoCheck);

  int readTimeout = 2000;
  int writeTimeout = 1000;
  int flushTimeout = 5000;
  ResultCode lastResult = 0;

 protected:
  bool opened = false;
  int osError = 0;
  WindowHandle notifyWindow = nullptr;

 private:
  std::string ReadTextUntilZero(bool datagram);
};

}  // namespace varrow
