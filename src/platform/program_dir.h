#pragma once
#include <string>

namespace varrow {

// The folder of the running program, with '/' separators and a trailing '/'.
std::string ProgramDirectory();

// The folder of the program started as `programPath` (the first argument). A path with a '/'
// that names a file gives the folder of that file with its links resolved, as an installed
// link points into the program's own folder; one that names no file gives its own folder; a
// bare name (looked up through PATH, not in the current folder) gives ProgramDirectory().
std::string ProgramDirectoryFor(const std::string& programPath);

// The folder part of `path` up to and including its last '/', or "" when it holds none.
std::string DirectoryOf(const std::string& path);

}  // namespace varrow
