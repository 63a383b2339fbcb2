#include "ports/port_problem.h"

#include "platform/device_access.h"
#include "ports/os_error.h"

namespace varrow {
namespace {

bool IsPermission(int error) { return ClassifyOsError(error) == OsProblem::Permission; }

std::string Holders(const std::string& device) {
  std::string text;
  // Holders "a" and "b" give " (held by a, b)"; with none the text stays empty and no bracket is
  // added.
  for (const std::string& holder : DeviceHolders(device)) text += (text.empty() ? " (held by " : ", ") + holder;
  return text.empty() ? "" : text + ")";
}

}  // namespace

std::string PermissionText(const std::string& device) {
  std::string group = DeviceGroup(device);
  // Without a known group the sentence reads "add your user to the owning group".
  if (group.empty()) group = "owning";
  return "permission denied on " + device + ": add your user to the " + group +
         " group and log in again, or install the udev rule 60-varrow.rules (packaging/udev/ in the sources, udev/ "
         "in the program folder)";
}

bool IsPermissionProblem(const CPort& port) { return IsPermission(port.LastOsError()); }

std::string OpenProblem(const CPort& port) {
  const int error = port.LastOsError();
  const std::string device = port.DevicePath();
  switch (ClassifyOsError(error)) {
    case OsProblem::None:
      return "";
    case OsProblem::NoDevice:
      // A COM number that no device has leaves no path to name.
      return device.empty() ? "no such device" : "no such device: " + device;
    case OsProblem::Busy:
      return "device busy: " + device + Holders(device);
    case OsProblem::Permission:
      return PermissionText(device);
    case OsProblem::HostUnknown:
      return "host unknown: " + device;
    case OsProblem::HostUnreachable:
      return "host unreachable: " + device;
    case OsProblem::Refused:
      return "connection refused: " + device;
    case OsProblem::TimedOut:
      return "host unreachable: " + device + " did not accept a connection in time";
    case OsProblem::Other:
      break;
  }
  return device + ": " + OsErrorText(error);
}

std::string ConnectionProblem(const CPort& port, int waitedSeconds) {
  // An empty text means that Open did not fail, which leaves the missing answer as the problem.
  if (std::string problem = OpenProblem(port); !problem.empty()) return problem;
  return "the printer did not answer in " + std::to_string(waitedSeconds) + " s";
}

}  // namespace varrow
