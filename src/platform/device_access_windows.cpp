#include <windows.h>

#include <cerrno>

#include "base/wide_text_windows.h"
#include "platform/device_access.h"

namespace varrow {

int ProbeOpen(const std::string& path) {
  const HANDLE h = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION: return EBUSY;  // a COM port is opened by one program at a time
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    default: return EIO;
  }
}

// Windows devices have no owning group, and which process holds a device is not something a
// user program can ask: both stay unknown.
std::string DeviceGroup(const std::string&) { return ""; }
std::vector<std::string> DeviceHolders(const std::string&) { return {}; }

}  // namespace varrow
