/*
 * Reads the user's folders from environment variables as UTF-8 with forward slashes; LOCALAPPDATA
 * decides, and the profile folder stands in when it is empty.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "base/wide_text_windows.h"
#include "platform/user_folders.h"

namespace varrow {
namespace {

std::string Variable(const wchar_t* name) {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  // On success n leaves out the terminating null; for a value that does not fit it is the size
  // needed, so the buffer must not be read then.
  if (n == 0 || n >= buffer.size()) return "";
  std::string text = Utf8FromWide(std::wstring_view(buffer.data(), n));
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

}  // namespace

const char* const kNoHomeFolder = "there is no home folder (LOCALAPPDATA and USERPROFILE are unset)";

std::string HomeFolder() { return Variable(L"USERPROFILE"); }

// Windows keeps settings, caches and logs of a user in one local folder.
std::string SystemUserFolder(const char*) {
  std::string base = Variable(L"LOCALAPPDATA");
  if (base.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return "";
    base = home + "/AppData/Local";
  }
  return base + (base.back() == '/' ? "" : "/") + "varrow/";
}

}  // namespace varrow
