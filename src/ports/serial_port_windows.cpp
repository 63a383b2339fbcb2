// The serial port's side that speaks to Windows: a COM handle, DCB, COMMTIMEOUTS and the
// communication error state for the queue counts.
#include <windows.h>

#include "base/wide_text_windows.h"
#include "platform/clock.h"
#include "ports/serial_port.h"
#include "ports/wait.h"

namespace varrow {
namespace {

// The port keeps its handle in an int: Windows handles keep their value in 32 bits, and
// INVALID_HANDLE_VALUE narrows to -1 as a closed descriptor does on Linux.
HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
int AsInt(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

HANDLE OpenDevice(const std::string& path) {
  // Not shared: a second opener of the same port is refused.
  return CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool ConfigureLine(HANDLE device, const SerialAddress& line) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(line.baudRate);
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;  // the line never uses DTR
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fOutxCtsFlow = line.handshake == SerialAddress::kRtsCts;
  dcb.fRtsControl = line.handshake == SerialAddress::kRtsCts    ? RTS_CONTROL_HANDSHAKE
                    : line.handshake == SerialAddress::kXonXoff ? RTS_CONTROL_DISABLE
                                                                : RTS_CONTROL_ENABLE;
  dcb.fOutX = dcb.fInX = line.handshake == SerialAddress::kXonXoff;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = FALSE;
  if (!SetCommState(device, &dcb)) return false;
  // Reads return at once with what is there; waits are ours, so that Abort can end them.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  return SetCommTimeouts(device, &timeouts) != 0;
}

bool QueueCounts(HANDLE device, COMSTAT& status) {
  DWORD errors = 0;
  status = {};
  return ClearCommError(device, &errors, &status) != 0;
}

}  // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
  if (opened) Close();
  if (fd != -1) CloseHandle(AsHandle(fd));
}

bool CSerialPort::IsTerminal(const std::string& path) {
  if (path.empty()) return false;
  const HANDLE probe = OpenDevice(path);
  if (probe == INVALID_HANDLE_VALUE) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const bool serial = GetCommState(probe, &dcb) != 0;
  CloseHandle(probe);
  return serial;
}

bool CSerialPort::Open() {
  aborted = false;
  if (!address) return SetResult(kPortNoAddress), false;
  if (opened) return SetResult(kPortAlreadyOpen), true;
  if (fd != -1) {
    CloseHandle(AsHandle(fd));
    fd = -1;
  }
  const HANDLE device = OpenDevice(DevicePath());
  if (device == INVALID_HANDLE_VALUE) {
    osError = static_cast<int>(GetLastError());
    return SetResult(kPortOpenFailed), false;
  }
  osError = 0;
  if (!ConfigureLine(device, *address)) osError = static_cast<int>(GetLastError());
  if (!osError) EscapeCommFunction(device, CLRDTR);
  if (osError) {
    CloseHandle(device);
    return SetResult(kPortOpenFailed), false;
  }
  PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR);
  fd = AsInt(device);
  wake.Clear();
  opened = true;
  SetResult(kSuccess);
  return true;
}

bool CSerialPort::Close() {
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  if (fd == -1) {
    opened = false;
    return SetResult(kSuccess), true;
  }
  // Its code is the one Close leaves. What did not leave is dropped rather than waited for.
  if (!Flush() || aborted) PurgeComm(AsHandle(fd), PURGE_TXABORT | PURGE_TXCLEAR);
  CloseHandle(AsHandle(fd));
  fd = -1;
  opened = false;
  return true;
}

bool CSerialPort::IsPresent() {
  if (!opened) return SetResult(kPortClosed), false;
  SetResult(kSuccess);
  DWORD status = 0;
  // Without readable modem lines (a mapped PTY, some adapters) the line counts as present.
  if (!GetCommModemStatus(AsHandle(fd), &status)) return true;
  return (status & MS_CTS_ON) != 0;
}

int CSerialPort::InputCount() {
  if (!opened) return SetResult(kPortClosed), 0;
  COMSTAT status;
  if (!QueueCounts(AsHandle(fd), status)) return SetResult(kPortReceiveFailed), 0;
  SetResult(kSuccess);
  return static_cast<int>(status.cbInQue);
}

int CSerialPort::OutputCount() {
  if (!opened) return SetResult(kPortClosed), 0;
  COMSTAT status;
  if (!QueueCounts(AsHandle(fd), status)) return SetResult(kPortSendFailed), 0;
  SetResult(kSuccess);
  return static_cast<int>(status.cbOutQue);
}

bool CSerialPort::PurgeInput() {
  if (!opened) return SetResult(kPortClosed), false;
  if (!PurgeComm(AsHandle(fd), PURGE_RXABORT | PURGE_RXCLEAR)) return SetResult(kPortPurgeFailed), false;
  return SetResult(kSuccess), true;
}

bool CSerialPort::PurgeOutput() {
  if (!opened) return SetResult(kPortClosed), false;
  if (!PurgeComm(AsHandle(fd), PURGE_TXABORT | PURGE_TXCLEAR)) return SetResult(kPortPurgeFailed), false;
  return SetResult(kSuccess), true;
}

int CSerialPort::Write(const std::uint8_t* bytes, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  const HANDLE device = AsHandle(fd);
  // The whole write gets writeTimeout; what is left when it passes is dropped.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeTimeout > 0 ? writeTimeout : 1);
  SetCommTimeouts(device, &timeouts);
  DWORD written = 0;
  const BOOL ok = length <= 0 || WriteFile(device, bytes, static_cast<DWORD>(length), &written, nullptr);
  if (!ok) return SetResult(kPortSendFailed), 0;
  if (static_cast<int>(written) < length && length > 0) {
    PurgeComm(device, PURGE_TXABORT | PURGE_TXCLEAR);
    return SetResult(kPortWriteTimeout), 0;
  }
  if (aborted) return SetResult(kPortSendFailed), 0;
  SetResult(kSuccess);
  return length > 0 ? length : 0;
}

std::uint8_t CSerialPort::ReadByte() {
  if (!opened) return SetResult(kPortClosed), 0;
  const std::uint32_t start = TickMs();
  const std::uint32_t limit = static_cast<std::uint32_t>(readTimeout > 0 ? readTimeout : 0);
  for (;;) {
    if (aborted) return SetResult(kPortReceiveFailed), 0;
    std::uint8_t byte = 0;
    DWORD got = 0;
    if (!ReadFile(AsHandle(fd), &byte, 1, &got, nullptr)) return SetResult(kPortReceiveFailed), 0;
    if (got == 1) return SetResult(kSuccess), byte;
    if (ElapsedSince(start) >= limit) return SetResult(kPortReadTimeout), 0;
    wake.Wait(1);
  }
}

bool CSerialPort::SetRts(bool on) {
  if (!opened) return SetResult(kPortClosed), false;
  EscapeCommFunction(AsHandle(fd), on ? SETRTS : CLRRTS);
  return SetResult(kSuccess), true;
}

}  // namespace varrow
