#pragma once
#include <string>

namespace varrow {

// What a port's system error number means to the user, whichever system gave it.
enum class OsProblem { None, NoDevice, Busy, Permission, HostUnknown, HostUnreachable, Refused, TimedOut, Other };

OsProblem ClassifyOsError(int error);
// The system's own text for an error number.
std::string OsErrorText(int error);

}  // namespace varrow
