/*
 * Sorts errno values, together with the one number of the ports' own that is no errno, into causes
 * a user can act on, and fetches the system's wording for a number.
 */
#include <cerrno>
#include <cstring>

#include "ports/os_error.h"
#include "ports/port.h"

namespace varrow {

OsProblem ClassifyOsError(int error) {
  switch (error) {
    case 0:
      return OsProblem::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return OsProblem::NoDevice;
    case EBUSY:
    case EWOULDBLOCK:
      return OsProblem::Busy;
    case EACCES:
    case EPERM:
      return OsProblem::Permission;
    // This is -1 while errno values are positive, so the label cannot collide with another case.
    case kOsErrorHostUnknown:
      return OsProblem::HostUnknown;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return OsProblem::HostUnreachable;
    case ECONNREFUSED:
      return OsProblem::Refused;
    case ETIMEDOUT:
      return OsProblem::TimedOut;
    default:
      return OsProblem::Other;
  }
}

std::string OsErrorText(int error) { return std::strerror(error); }

}  // namespace varrow
