#pragma once
#include <string>

namespace varrow {

// The folder of the running program, with '/' separators and a trailing '/'.
std::string ProgramDirectory();

// The folder part of `path` up to and including its last '/', or "" when it holds none.
std::string DirectoryOf(const std::string& path);

}  // namespace varrow
