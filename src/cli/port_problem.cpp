#include "cli/port_problem.h"

#include <cerrno>

#include "platform/config.h"
#include "ports/serial_port.h"
#include "ports/usb_port.h"

namespace varrow::cli {
namespace {

bool IsPermission(int error) { return error == EACCES || error == EPERM; }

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

}  // namespace varrow::cli
