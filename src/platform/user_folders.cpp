#include "platform/user_folders.h"

#include <cstdlib>

namespace varrow {
namespace {

// An XDG variable, where set, wins on every system: the same setting steers both builds.
std::string UserFolder(const char* variable, const char* underHome) {
  if (const char* xdg = std::getenv(variable); xdg && *xdg) return std::string(xdg) + "/varrow/";
  return SystemUserFolder(underHome);
}

}  // namespace

std::string UserConfigFolder() { return UserFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserCacheFolder() { return UserFolder("XDG_CACHE_HOME", ".cache"); }
std::string UserStateFolder() { return UserFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace varrow
