#pragma once
#include <string>
#include <vector>

namespace varrow {

// The process's command line as the program's arguments (UTF-8), the program's path first.
std::vector<std::string> ProcessArguments();

}  // namespace varrow
