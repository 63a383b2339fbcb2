#pragma once
#include <string>
#include <vector>

namespace varrow {

// The operating system's error number of opening `path` for reading and writing as the ports
// do; 0 when it opens (it is closed again at once).
int ProbeOpen(const std::string& path);

// The name of the group that owns `path` (its number when the name is unknown); "" when the
// path cannot be looked at.
std::string DeviceGroup(const std::string& path);

// The processes that have `path` open, as "name (pid N)"; only those this user may look at.
std::vector<std::string> DeviceHolders(const std::string& path);

}  // namespace varrow
