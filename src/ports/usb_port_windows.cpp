// The USB port's side that speaks to Windows: the printer-class device interfaces that SetupDi
// lists, opened by their interface path, with overlapped reads, writes and controls.
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <vector>

#include "base/wide_text_windows.h"
#include "platform/clock.h"
#include "ports/usb_port.h"

namespace varrow {
namespace {

// The device-interface class of USB printers.
const GUID kUsbPrinterInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
constexpr DWORD kMaxDetailBytes = 4096;
constexpr DWORD kMaxInstanceId = 512;

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
int AsInt(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

struct Instance {
  std::string path;           // "USB\Vid_xxxx&Pid_xxxx\SERIAL"
  std::wstring interfacePath;  // what CreateFile opens
};

// One interface's path and its device's instance path; false when either cannot be read.
bool ReadInstance(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface, Instance& instance) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &interface, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || size > kMaxDetailBytes) return false;
  std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));  // aligned for the structure
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interface, detail, size, nullptr, &device)) return false;
  wchar_t id[kMaxInstanceId] = {};
  if (!SetupDiGetDeviceInstanceIdW(set, &device, id, kMaxInstanceId, nullptr)) return false;
  instance.path = CUsbPort::InstancePathFromId(Utf8FromWide(id));
  instance.interfacePath = detail->DevicePath;
  return !instance.path.empty();
}

// The USB printers present now, in the order the system lists them.
std::vector<Instance> Instances() {
  std::vector<Instance> found;
  const HDEVINFO set =
      SetupDiGetClassDevsW(&kUsbPrinterInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVICE_INTERFACE_DATA interface{};
  interface.cbSize = sizeof interface;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrinterInterface, i, &interface); ++i) {
    Instance instance;
    if (ReadInstance(set, interface, instance)) found.push_back(instance);
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

bool InstanceAt(int index, Instance& instance) {
  if (index < 0) return false;
  const std::vector<Instance> all = Instances();
  if (static_cast<std::size_t>(index) >= all.size()) return false;
  instance = all[static_cast<std::size_t>(index)];
  return true;
}

enum class IoEnd { Done, Failed, TimedOut };

// One overlapped operation with an event of its own.
struct Overlapped {
  Overlapped() { io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (io.hEvent) CloseHandle(io.hEvent);
  }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  OVERLAPPED io{};
};

// Waits up to timeoutMs for the operation that `started` began, or until the port is woken; a
// cancelled operation is waited for, as its buffer stays the system's until then.
IoEnd Finish(HANDLE device, Overlapped& o, BOOL started, const WakeSignal& wake, long long timeoutMs, DWORD& moved) {
  moved = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) return IoEnd::Failed;
  const HANDLE waits[2] = {o.io.hEvent, AsHandle(wake.Fd())};
  const DWORD count = wake.Fd() != -1 ? 2 : 1;
  const DWORD ms = static_cast<DWORD>(std::clamp<long long>(timeoutMs, 0, 0x7FFFFFFF));
  const DWORD rc = WaitForMultipleObjects(count, waits, FALSE, ms);
  if (rc == WAIT_OBJECT_0) return GetOverlappedResult(device, &o.io, &moved, FALSE) ? IoEnd::Done : IoEnd::Failed;
  CancelIoEx(device, &o.io);
  GetOverlappedResult(device, &o.io, &moved, TRUE);
  return rc == WAIT_TIMEOUT ? IoEnd::TimedOut : IoEnd::Failed;
}

}  // namespace

CUsbPort::CUsbPort() = default;

CUsbPort::~CUsbPort() {
  if (opened) Close();
  CloseNode();
}

int CUsbPort::DeviceCount() { return static_cast<int>(Instances().size()); }

bool CUsbPort::InstancePath(int index, std::string& path) {
  Instance instance;
  if (!InstanceAt(index, instance)) return false;
  path = instance.path;
  return true;
}

void CUsbPort::CloseNode() {
  if (fd != -1) CloseHandle(AsHandle(fd));
  fd = -1;
}

int CUsbPort::OpenNode(int index) {
  Instance instance;
  if (!InstanceAt(index, instance)) return ERROR_DEVICE_NOT_CONNECTED;
  nodePath = Utf8FromWide(instance.interfacePath);
  DWORD error = 0;
  // The device may still be arriving after a restart: retry for about half a second. Not shared,
  // and not inherited by child processes.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) SleepMs(kOpenRetryMs);
    const HANDLE device = CreateFileW(instance.interfacePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      fd = AsInt(device);
      return 0;
    }
    error = GetLastError();
  }
  return error != 0 ? static_cast<int>(error) : ERROR_DEVICE_NOT_CONNECTED;
}

// Each write waits for its completion: what Write returns the driver has taken.
bool CUsbPort::Flush() { return SetResult(opened ? kSuccess : kPortClosed), true; }

bool CUsbPort::WritePiece(const std::uint8_t* bytes, int piece, long long limitMs) {
  const HANDLE device = AsHandle(fd);
  const std::uint32_t start = TickMs();
  int done = 0;
  while (done < piece) {
    Overlapped o;
    const BOOL started = WriteFile(device, bytes + done, static_cast<DWORD>(piece - done), nullptr, &o.io);
    DWORD moved = 0;
    const IoEnd end = Finish(device, o, started, wake, RemainingMs(start, limitMs), moved);
    if (end == IoEnd::TimedOut) return SetResult(kPortWriteTimeout), false;
    if (end != IoEnd::Done || aborted) return SetResult(kPortSendFailed), false;
    done += static_cast<int>(moved);
  }
  return true;
}

void CUsbPort::FillBuffer(long long timeoutMs, bool timeoutFails) {
  receiveEnd = receivePos = 0;
  const HANDLE device = AsHandle(fd);
  Overlapped o;
  const BOOL started = ReadFile(device, receive, sizeof receive, nullptr, &o.io);
  DWORD moved = 0;
  const IoEnd end = Finish(device, o, started, wake, timeoutMs, moved);
  if (end == IoEnd::Done) {
    receiveEnd = static_cast<int>(std::min<DWORD>(moved, sizeof receive));
    return;
  }
  if (end == IoEnd::TimedOut) {
    if (timeoutFails) SetResult(kPortReadTimeout);
    return;
  }
  SetResult(kPortReceiveFailed);
}

std::uint8_t CUsbPort::GetStatusByte() {
  std::uint8_t status = 0xFF;
  if (DeviceControl(kGetLptStatus, nullptr, 0, &status, 1) != 1) return SetResult(kPortReceiveFailed), 0xFF;
  return status;
}

int CUsbPort::DeviceControl(std::uint32_t controlCode, const std::uint8_t* input, int inputSize, std::uint8_t* output,
                            int outputSize) {
  if (fd == -1) return SetResult(kPortReceiveFailed), 0;
  const HANDLE device = AsHandle(fd);
  Overlapped o;
  const BOOL started =
      DeviceIoControl(device, controlCode, const_cast<std::uint8_t*>(input), static_cast<DWORD>(std::max(inputSize, 0)),
                      output, static_cast<DWORD>(std::max(outputSize, 0)), nullptr, &o.io);
  DWORD moved = 0;
  const IoEnd end = Finish(device, o, started, wake, readTimeout, moved);
  // A control that does not end in time is given up without a result of its own.
  if (end == IoEnd::TimedOut) return 0;
  if (end != IoEnd::Done) return SetResult(kPortReceiveFailed), 0;
  SetResult(kSuccess);
  return static_cast<int>(std::min<DWORD>(moved, static_cast<DWORD>(std::max(outputSize, 0))));
}

}  // namespace varrow
