/*
 * Holds the serial port logic that is the same on every system: finding ports, checking addresses,
 * reading buffers, flushing, waking and identifying a printer. It builds on Open, Close, ReadByte,
 * Write and the queue counts, which each system supplies separately. SetAddress has to accept an
 * address before Open can succeed. Results travel through lastResult, which the next call
 * overwrites, so it is looked at right after the call it belongs to.
 */
#include "ports/serial_port.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ports/serial_devices.h"

namespace varrow {
namespace {

constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600, 115200};

// Fastest first. 28800 is accepted as an address but not tried here.
constexpr int kIdentifyRates[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

std::string FifoKey(int number) {
  return "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0501\\" + std::to_string(number) +
         "\\Device Parameters";
}

}  // namespace

bool CSerialPort::IsAcceptedBaudRate(int baudRate) {
  for (int rate : kBaudRates)
    if (rate == baudRate) return true;
  return false;
}

// The probe really opens the device. On Windows nothing is shared, so a port that is already open
// counts as absent.
bool CSerialPort::ComExists(int number) { return IsTerminal(ComDevicePath(number)); }

void CSerialPort::CheckFifo(int number) {
  const std::string key = FifoKey(number);
  // A value that cannot be read counts as 1, so the user is told and the write is tried.
  const std::uint32_t value = RegistryGetDword(key, "ForceFifoEnable").value_or(1);
  if (value == 0) return;
  char text[160];
  std::snprintf(text, sizeof text,
                "Apparently, the UART FIFO buffer of COM%d is enabled. \nIt has to be disabled.\nThe Application "
                "will disable it now...",
                number);
  ShowMessage(text, "", DialogButtons::Ok, DialogIcon::Error);
  if (RegistrySetDword(key, "ForceFifoEnable", 0)) {
    ShowMessage(
        "The UART FIFO has been disabled successfully...\n\nPlease restart your system so that the modification "
        "takes effect...",
        "", DialogButtons::Ok, DialogIcon::Information);
  } else {
    ShowMessage("Error while disabling FIFO buffer!!!", "", DialogButtons::Ok, DialogIcon::Error);
  }
}

// Fills at most maxCount entries and returns how many were written. COM9 is still listed if it
// opens as a terminal, but its port has no address and its Open fails with kPortNoAddress.
int CSerialPort::Enumerate(PortEntry* entries, int maxCount, bool fifoCheck) {
  int written = 0;
  const auto paths = ComDevicePaths();
  for (int number = 0; number < kComCount && written < maxCount; ++number) {
    if (!IsTerminal(paths[static_cast<std::size_t>(number)])) continue;
    if (fifoCheck) CheckFifo(number);
    auto port = std::make_unique<CSerialPort>();
    // Numbers outside 1..6 are refused here and the port keeps no address.
    port->SetAddress(SerialAddress(number, 9600, SerialAddress::kRtsCts));
    PortEntry& entry = entries[written];
    entry.type = PortType::Serial;
    entry.name = "COM" + std::to_string(number);
    entry.number = number;
    entry.port = std::move(port);
    entry.vendorId = 0;
    entry.productId = 0;
    ++written;
  }
  return written;
}

int CSerialPort::CountPorts() {
  int count = 0;
  for (const std::string& path : ComDevicePaths())
    if (IsTerminal(path)) ++count;
  SetResult(kSuccess);
  return count;
}

// The first check that fails decides the result code, and the old address stays in force. An open
// line is not touched: new settings apply at the next Open.
bool CSerialPort::SetAddress(const PortAddress& newAddress) {
  const SerialAddress* serial = newAddress.AsSerial();
  if (!newAddress.IsKind("SER") || !serial) return SetResult(kPortWrongKind), false;
  if (serial->number < kMinNumber || serial->number > kMaxNumber) return SetResult(kPortBadNumber), false;
  if (!IsAcceptedBaudRate(serial->baudRate)) return SetResult(kPortBadBaudRate), false;
  if (serial->handshake < SerialAddress::kRtsCts || serial->handshake > SerialAddress::kNoHandshake)
    return SetResult(kPortBadHandshake), false;
  // The copy is made before the old address is freed, so passing in what GetAddress returned
  // works.
  address = std::make_unique<SerialAddress>(*serial);
  SetResult(kSuccess);
  return true;
}

// The port keeps ownership. The pointer is null until an address is accepted and dangles after the
// next accepted SetAddress.
PortAddress* CSerialPort::GetAddress() { return address.get(); }

std::string CSerialPort::DevicePath() const { return address ? ComDevicePath(address->number) : ""; }

ResultCode CSerialPort::WaitForReattach(int timeoutMs) {
  if (!address) return SetResult(kPortNoAddress);
  // Its number stays with the adapter's stable name, so the device is back once the number leads
  // to a terminal again, under whatever node.
  const std::uint32_t start = TickMs();
  while (!ComExists(address->number)) {
    // Tested after a probe, so a timeout of 0 or less still probes once. With 50 ms the probes
    // fall at about 0, 20, 40 and 60 ms, and the last one gives up.
    if (ElapsedSince(start) >= static_cast<std::uint32_t>(timeoutMs > 0 ? timeoutMs : 0))
      return SetResult(kPortDidNotReturn);
    SleepMs(kReattachPollMs);
  }
  return SetResult(kSuccess);
}

// readTimeout starts anew for each byte, so four bytes at 100 ms may take nearly 400 ms. On a
// failure the bytes stored so far are still counted.
int CSerialPort::Read(std::uint8_t* buffer, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  int stored = 0;
  while (stored < length) {
    if (aborted) {
      SetResult(kPortReceiveFailed);
      break;
    }
    const std::uint8_t byte = ReadByte();
    // ReadByte returns 0 on failure too, so only lastResult tells that from a real zero byte.
    if (lastResult != kSuccess) break;
    buffer[stored++] = byte;
  }
  return stored;
}

bool CSerialPort::Flush() {
  if (!opened) return SetResult(kPortClosed), true;
  const std::uint32_t start = TickMs();
  // An abort ends the loop but still returns true, which is why Close tests aborted as well.
  while (!aborted && OutputCount() != 0) {
    if (ElapsedSince(start) >= static_cast<std::uint32_t>(flushTimeout > 0 ? flushTimeout : 0))
      return SetResult(kPortFlushTimeout), false;
    wake.Wait(1);
  }
  return SetResult(kSuccess), true;
}

void CSerialPort::Abort() {
  // Set before the signal, so that a woken waiter finds it. It stays set until the next Open.
  aborted = true;
  wake.Set();
}

void CSerialPort::WakeUp() {
  // A port without an address (COM0, COM7..COM15) sends nothing: it is not retargeted to COM1.
  if (!address) return void(SetResult(kPortNoAddress));
  const SerialAddress remembered = *address;
  const bool wasOpen = opened;
  // Without handshake, a low CTS cannot hold the byte back.
  address->baudRate = 1200;
  address->handshake = SerialAddress::kNoHandshake;
  if (wasOpen) Close();
  Open();
  WriteByte(0x00);
  // Close flushes first, which gives the byte time to leave: its ten bits take about 8 ms at 1200
  // baud.
  Close();
  *address = remembered;
  if (wasOpen) Open();
}

// Tries each rate until one yields an identity; a printer at 9600 is found on the fifth. The port
// ends up closed, and on success the address keeps the rate found.
std::string CSerialPort::Identify(const Bytes& statusRequest, const Bytes& identityRequest, const Bytes& cancel,
                                  int replyMode, bool deepScan) {
  if (opened) Close();
  if (!address) return SetResult(kPortNoAddress), "";
  auto send = [this](const Bytes& bytes) { Write(bytes.data(), static_cast<int>(bytes.size())); };
  for (int rate : kIdentifyRates) {
    address->baudRate = rate;
    address->handshake = SerialAddress::kNoHandshake;
    readTimeout = 100;
    Open();
    // CTS does not depend on the rate, so one look ends a normal scan. A deep scan goes on
    // regardless.
    if (!deepScan && !IsPresent()) {
      Close();
      return "";
    }
    PurgeOutput();
    PurgeInput();
    send(cancel);
    send(statusRequest);
    Flush();
    ReadByte();
    // Kept now, because the next two reads overwrite lastResult. They only swallow further status
    // bytes, hence the short timeout.
    const bool answered = lastResult == kSuccess;
    readTimeout = 10;
    ReadByte();
    ReadByte();
    readTimeout = 100;
    std::string identity;
    if (answered) {
      PurgeInput();
      send(identityRequest);
      Flush();
      if (replyMode == -1) {
        identity = ReadText();
        if (lastResult != kSuccess) {
          Close();
          return "";
        }
      } else if (replyMode == 1) {
        SleepMs(100);
        std::uint8_t reply[4] = {};
        // Exactly four bytes must be waiting. 1, 2, 0 and 7 give "KESTRAN (1207)".
        if (InputCount() == 4 && Read(reply, 4) == 4) {
          char text[48];
          std::snprintf(text, sizeof text, "KESTRAN (%d%d%d%d)", reply[0], reply[1], reply[2], reply[3]);
          identity = text;
        }
      }
      send(cancel);
    }
    Close();
    if (!identity.empty()) {
      readTimeout = 2000;
      address->handshake = SerialAddress::kRtsCts;
      return identity;
    }
  }
  return "";
}

}  // namespace varrow
