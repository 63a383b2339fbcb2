#include "ports/port_problem.h"

#include <cerrno>
#include <cstring>

#include "platform/device_access.h"

namespace varrow {
namespace {

bool IsPermission(int error) { return error == EACCES || error == EPERM; }

std::string Holders(const std::string& device) {
  std::string text;
  for (const std::string& holder : DeviceHolders(device)) text += (text.empty() ? " (held by " : ", ") + holder;
  return text.empty() ? "" : text + ")";
}

}  // namespace

std::string PermissionText(const std::string& device) {
  std::string group = DeviceGroup(device);
  if (group.empty()) group = "owning";
  return "permission denied on " + device + ": add your user to the " + group +
         " group and log in again, or install the udev rule 60-varrow.rules (packaging/udev/ in the sources, udev/ "
         "in the program folder)";
}

bool IsPermissionProblem(const CPort& port) { return IsPermission(port.LastOsError()); }

std::string OpenProblem(const CPort& port) {
  const int error = port.LastOsError();
  const std::string device = port.DevicePath();
  switch (error) {
    case 0:
      return "";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device: " + device;
    case EBUSY:
    case EWOULDBLOCK:
      return "device busy: " + device + Holders(device);
    case EACCES:
    case EPERM:
      return PermissionText(device);
    case kOsErrorHostUnknown:
      return "host unknown: " + device;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return "host unreachable: " + device;
    case ECONNREFUSED:
      return "connection refused: " + device;
    case ETIMEDOUT:
      return "host unreachable: " + device + " did not accept a connection in time";
    default:
      return device + ": " + std::strerror(error);
  }
}

std::string ConnectionProblem(const CPort& port, int waitedSeconds) {
  if (std::string problem = OpenProblem(port); !problem.empty()) return problem;
  return "the printer did not answer in " + std::to_string(waitedSeconds) + " s";
}

}  // namespace varrow
