#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace varrow {
namespace {

std::string UserFolder(const char* variable, const char* underHome) {
  if (const char* xdg = std::getenv(variable); xdg && *xdg) return std::string(xdg) + "/varrow/";
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return home + (home.back() == '/' ? "" : "/") + underHome + "/varrow/";
}

}  // namespace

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

std::string UserConfigFolder() { return UserFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserCacheFolder() { return UserFolder("XDG_CACHE_HOME", ".cache"); }
std::string UserStateFolder() { return UserFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace varrow
