/*
 * Probes the known serial devices and the USB printer nodes, and returns a sentence for each one
 * the system refuses on grounds of permission, serial devices first.
 */
#include "cli/port_problem.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/config.h"
#include "platform/device_access.h"
#include "ports/port_problem.h"
#include "ports/serial_devices.h"

namespace varrow::cli {
namespace {

// Other errors, such as a missing device, do not count as denied.
bool Denied(const std::string& path) {
  const int error = ProbeOpen(path);
  return error == EACCES || error == EPERM;
}

}  // namespace

std::vector<std::string> PermissionProblems() {
  std::vector<std::string> problems;
  const PlatformConfig config = GetPlatformConfig();
  const auto paths = ComDevicePaths();
  for (std::size_t number = 1; number < paths.size(); ++number)
    if (!paths[number].empty() && Denied(paths[number])) problems.push_back(PermissionText(paths[number]));
  std::error_code ec;
  const std::filesystem::path nodes = std::filesystem::path(config.deviceRoot) / "dev/usb";
  std::vector<std::string> lp;
  // With the error code passed, a missing directory yields no entries instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(nodes, ec))
    if (entry.path().filename().string().rfind("lp", 0) == 0) lp.push_back(entry.path().string());
  // Directory order is unspecified; sorting by text puts lp10 before lp2.
  std::sort(lp.begin(), lp.end());
  for (const std::string& path : lp)
    if (Denied(path)) problems.push_back(PermissionText(path));
  return problems;
}

}  // namespace varrow::cli
