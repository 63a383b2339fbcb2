// The USB printer port on Windows is not there yet: the printer-class driver's instance list is
// empty, so no USB printer is found and none opens. Serial and network ports work meanwhile.
#include "ports/usb_port.h"

namespace varrow {

CUsbPort::CUsbPort() = default;

CUsbPort::~CUsbPort() = default;

int CUsbPort::DeviceCount() { return 0; }

bool CUsbPort::InstancePath(int, std::string&) { return false; }

bool CUsbPort::Open() {
  if (!address) return SetResult(kPortNoAddress), false;
  return SetResult(kPortOpenFailed), false;
}

bool CUsbPort::Close() {
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  opened = false;
  return SetResult(kSuccess), true;
}

bool CUsbPort::Flush() { return SetResult(opened ? kSuccess : kPortClosed), true; }

int CUsbPort::Write(const std::uint8_t*, int) { return SetResult(opened ? kPortSendFailed : kPortClosed), 0; }

void CUsbPort::FillBuffer(long long, bool) { SetResult(kPortReceiveFailed); }

std::uint8_t CUsbPort::ReadByte() { return SetResult(opened ? kPortReceiveFailed : kPortClosed), 0; }

int CUsbPort::InputCount() { return SetResult(opened ? kPortReceiveFailed : kPortClosed), 0; }

std::uint8_t CUsbPort::GetStatusByte() { return SetResult(kPortReceiveFailed), 0xFF; }

int CUsbPort::DeviceControl(std::uint32_t, const std::uint8_t*, int, std::uint8_t*, int) {
  return SetResult(kNotSupported), 0;
}

}  // namespace varrow
