// The serial devices of Windows: the COM numbers themselves, each opened as "\\.\COMn".
#include <windows.h>

#include "ports/serial_devices.h"
#include "ports/serial_port.h"

namespace varrow {
namespace {

std::string SystemPath(int number) { return "\\\\.\\COM" + std::to_string(number); }

}  // namespace

// Windows numbers its ports itself: a COM number that opens as a serial line is a device. The
// numbers are those of the Linux table, COM0 to COM15; Windows has no COM0, but a key may name one.
std::vector<SerialDevice> ListSerialDevices() {
  std::vector<SerialDevice> devices;
  const PlatformConfig config = GetPlatformConfig();
  for (int n = 0; n < PlatformConfig::kComCount; ++n) {
    std::string path = config.ComPath(n);
    if (path.empty()) path = SystemPath(n);
    if (!CSerialPort::IsTerminal(path)) continue;
    SerialDevice device;
    device.name = "COM" + std::to_string(n);
    device.node = path;
    device.stableName = device.name;
    device.comNumber = n;
    devices.push_back(device);
  }
  return devices;
}

std::array<std::string, PlatformConfig::kComCount> ComDevicePaths() {
  std::array<std::string, PlatformConfig::kComCount> paths;
  for (int n = 0; n < PlatformConfig::kComCount; ++n) paths[static_cast<std::size_t>(n)] = ComDevicePath(n);
  return paths;
}

std::string ComDevicePath(int number) {
  if (number < 0 || number >= PlatformConfig::kComCount) return "";
  if (std::string path = GetPlatformConfig().ComPath(number); !path.empty()) return path;
  return SystemPath(number);
}

int ComNumberOfDevice(const std::string& path) {
  const auto paths = ComDevicePaths();
  for (int n = 1; n < PlatformConfig::kComCount; ++n) {
    const std::string& known = paths[static_cast<std::size_t>(n)];
    // "COM5" names the same port as "\\.\COM5".
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, known.c_str(), -1, path.c_str(), -1) == CSTR_EQUAL ||
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, known.c_str(), -1, ("\\\\.\\" + path).c_str(), -1) ==
            CSTR_EQUAL)
      return n;
  }
  return 0;
}

}  // namespace varrow
