#pragma once
#include <string>
#include <vector>

namespace varrow::cli {

// The sentences for the serial devices (COM1 to COM15) and USB printer nodes that exist but may
// not be opened by this user: such ports are missing from a port list, with no word of why.
std::vector<std::string> PermissionProblems();

}  // namespace varrow::cli
