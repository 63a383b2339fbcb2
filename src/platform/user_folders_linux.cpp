/*
 * Finds the home folder, in HOME first and the password database second, and builds the program's
 * folder beneath it; an empty string is passed on to say there is none.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/user_folders.h"

namespace varrow {

const char* const kNoHomeFolder =
    "there is no home folder (HOME is unset and the user has no entry in the password database)";

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
  if (!found->pw_dir || !*found->pw_dir) return "";
  return found->pw_dir;
}

std::string SystemUserFolder(const char* underHome) {
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  // A home of "/" with ".config" gives "/.config/varrow/", without a doubled slash.
  return home + (home.back() == '/' ? "" : "/") + underHome + "/varrow/";
}

}  // namespace varrow
