/*
 * Finds the running program's folder by reading the /proc/self/exe link and cutting after the last
 * slash.
 */
#include "platform/program_dir.h"

#include <unistd.h>

#include <climits>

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

}  // namespace varrow
