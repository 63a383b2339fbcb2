/*
 * Builds the version text, the window title that carries it, and the help file's path from the
 * program's path.
 */
#include "app/version.h"

#include <cstdio>

namespace varrow {

std::string FormatVersion(int major, int minor, int build, int revision) {
  char buffer[64];
  if (revision != 0)
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", major, minor, build, revision);
  else if (build != 0)
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d", major, minor, build);
  else
    std::snprintf(buffer, sizeof buffer, "%d.%d", major, minor);
  return buffer;
}

std::string VersionString() {
  return FormatVersion(VARROW_VERSION_MAJOR, VARROW_VERSION_MINOR, VARROW_VERSION_BUILD, VARROW_VERSION_REVISION);
}

std::string WindowTitle() { return "Varrow " + VersionString(); }

std::string HelpFilePath(const std::string& programPath) {
  std::size_t slash = programPath.find_last_of('/');
  std::size_t dot = programPath.find_last_of('.');
  // Only a dot after the last slash starts an extension, so "/opt/v1.2/tool" keeps its folder name
  // whole.
  std::string help =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? programPath.substr(0, dot)
                                                                               : programPath) +
      ".HLP";
  const std::string from = "Varrow.HLP", to = "Varrow.chm";
  // Case-sensitive, and applied to the whole path: "/opt/Varrow" ends as "/opt/Varrow.chm", but
  // "/opt/varrow" as "/opt/varrow.HLP".
  for (std::size_t at = help.find(from); at != std::string::npos; at = help.find(from, at + to.size()))
    help.replace(at, from.size(), to);
  return help;
}

}  // namespace varrow
