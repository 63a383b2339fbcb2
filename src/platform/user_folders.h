#pragma once
#include <string>

namespace varrow {

// The user's home folder: $HOME, else the password database's entry of the real user (on Windows
// %USERPROFILE%); empty when there is none. Never a shared folder such as /tmp.
std::string HomeFolder();

// The program's folders of the user, each ending in "/varrow/"; empty when there is no home
// folder and the XDG variable is unset. Windows puts all three in %LOCALAPPDATA%/varrow/.
std::string UserConfigFolder();  // ${XDG_CONFIG_HOME:-~/.config}/varrow/
std::string UserCacheFolder();   // ${XDG_CACHE_HOME:-~/.cache}/varrow/
std::string UserStateFolder();   // ${XDG_STATE_HOME:-~/.local/state}/varrow/

// Where the system keeps the program's folder of a user when no XDG variable names one; on Linux
// `underHome` is the folder's place in the home folder.
std::string SystemUserFolder(const char* underHome);

// The text said when a user folder is needed and there is none.
extern const char* const kNoHomeFolder;

}  // namespace varrow
