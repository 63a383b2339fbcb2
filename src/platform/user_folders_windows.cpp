#include <windows.h>

#include <string>

#include "base/wide_text_windows.h"
#include "platform/user_folders.h"

namespace varrow {
namespace {

std::string Variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, sizeof buffer / sizeof buffer[0]);
  if (n == 0 || n >= sizeof buffer / sizeof buffer[0]) return "";
  std::string text = Utf8FromWide(std::wstring_view(buffer, n));
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// Windows has one per-user folder for settings, caches and logs alike.
std::string LocalFolder() {
  std::string base = Variable(L"LOCALAPPDATA");
  if (base.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return "";
    base = home + "/AppData/Local";
  }
  return base + (base.back() == '/' ? "" : "/") + "varrow/";
}

}  // namespace

const char* const kNoHomeFolder = "there is no home folder (LOCALAPPDATA and USERPROFILE are unset)";

std::string HomeFolder() { return Variable(L"USERPROFILE"); }

std::string UserConfigFolder() { return LocalFolder(); }
std::string UserCacheFolder() { return LocalFolder(); }
std::string UserStateFolder() { return LocalFolder(); }

}  // namespace varrow
