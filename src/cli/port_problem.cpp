#include "cli/port_problem.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/config.h"
#include "ports/serial_port.h"
#include "ports/usb_port.h"

namespace varrow::cli {
namespace {

bool IsPermission(int error) { return error == EACCES || error == EPERM; }

// Opens as the ports do, and closes again at once.
bool Denied(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return IsPermission(errno);
}

}  // namespace

std::string PermissionText(const std::string& device, const std::string& group) {
  return "permission denied on " + device + ": add your user to the " + group +
         " group or install the udev rule 60-varrow.rules (packaging/udev/ in the sources, udev/ in the "
         "program folder)";
}

std::string PermissionProblem(CPort* port) {
  if (auto* serial = dynamic_cast<CSerialPort*>(port)) {
    const PortAddress* address = serial->GetAddress();
    if (!address || !IsPermission(serial->LastOsError())) return "";
    return PermissionText(GetPlatformConfig().ComPath(address->number), "dialout");
  }
  if (auto* usb = dynamic_cast<CUsbPort*>(port)) {
    if (!IsPermission(usb->LastOsError())) return "";
    return PermissionText(usb->NodePath(), "lp");
  }
  return "";
}

std::vector<std::string> PermissionProblems() {
  std::vector<std::string> problems;
  const PlatformConfig config = GetPlatformConfig();
  for (int number = 1; number < PlatformConfig::kComCount; ++number) {
    const std::string path = config.ComPath(number);
    if (!path.empty() && Denied(path)) problems.push_back(PermissionText(path, "dialout"));
  }
  std::error_code ec;
  const std::filesystem::path nodes = std::filesystem::path(config.usbRoot) / "dev/usb";
  std::vector<std::string> lp;
  for (const auto& entry : std::filesystem::directory_iterator(nodes, ec))
    if (entry.path().filename().string().rfind("lp", 0) == 0) lp.push_back(entry.path().string());
  std::sort(lp.begin(), lp.end());
  for (const std::string& path : lp)
    if (Denied(path)) problems.push_back(PermissionText(path, "lp"));
  return problems;
}

}  // namespace varrow::cli
