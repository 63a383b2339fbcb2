#pragma once
#include <string>

#include "ports/port.h"

namespace varrow::cli {

// When the last open of `port` failed because this user may not use its device (EACCES or
// EPERM), a plain sentence that says so and what to do about it; otherwise "".
std::string PermissionProblem(CPort* port);

// The sentence for a device path and the group that owns such devices.
std::string PermissionText(const std::string& device, const std::string& group);

}  // namespace varrow::cli
