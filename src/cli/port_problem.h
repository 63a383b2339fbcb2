#pragma once
#include <string>
#include <vector>

#include "ports/port.h"

namespace varrow::cli {

// When the last open of `port` failed because this user may not use its device (EACCES or
// EPERM), a plain sentence that says so and what to do about it; otherwise "".
std::string PermissionProblem(CPort* port);

// The sentence for a device path and the group that owns such devices.
std::string PermissionText(const std::string& device, const std::string& group);

// The sentences for the serial devices (COM1 to COM15) and USB printer nodes that exist but may
// not be opened by this user: such ports are missing from a port list, with no word of why.
std::vector<std::string> PermissionProblems();

}  // namespace varrow::cli
