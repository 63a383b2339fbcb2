#pragma once
#include <string>

#include "ports/port.h"

namespace varrow {

// Why the last Open of `port` failed, as the system told it: no such device, device busy (and who
// holds it), permission denied, host unknown or unreachable, connection refused or timed out;
// "" when the open did not fail.
std::string OpenProblem(const CPort& port);

// OpenProblem, else (the port opened but no monitor answered) that the printer did not answer in
// `waitedSeconds`.
std::string ConnectionProblem(const CPort& port, int waitedSeconds);

// Whether the last Open of `port` failed because this user may not use its device.
bool IsPermissionProblem(const CPort& port);

// The sentence for a device this user may not open, naming the group that owns it.
std::string PermissionText(const std::string& device);

}  // namespace varrow
