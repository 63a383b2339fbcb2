/*
 * Finds the program's folder from the /proc/self/exe link or from the path it was started with.
 */
#include "platform/program_dir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace varrow {

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating null, so the length comes from n.
  return DirectoryOf(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string ProgramDirectoryFor(const std::string& programPath) {
  const std::string dir = DirectoryOf(programPath);
  if (dir.empty()) return ProgramDirectory();
  char resolved[PATH_MAX];
  // With /usr/bin/tool linked to /opt/tool/tool, this leads to "/opt/tool/" and not "/usr/bin/".
  if (realpath(programPath.c_str(), resolved) == nullptr) return dir;
  return DirectoryOf(resolved);
}

}  // namespace varrow
