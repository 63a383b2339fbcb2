/*
 * Stores strings and 32-bit numbers in the Windows registry under key paths that begin with a root
 * name. SetValue and GetValue split the path, open the key for one access and close it again. The
 * functions above them convert between UTF-8 and UTF-16 and refuse a value stored under another
 * type. GetValue hands back raw bytes in a wstring, for numbers as well as for text.
 */
#include <windows.h>

#include <cstring>
#include <string>

#include "base/wide_text_windows.h"
#include "platform/registry.h"

namespace varrow {
namespace {

// "HKEY_LOCAL_MACHINE\SOFTWARE\..." into its root key and the path below it.
bool SplitKeyPath(const std::string& keyPath, HKEY& root, std::wstring& below) {
  // Without a backslash, slash is npos: substr then takes the whole text as the root name, and
  // below stays empty.
  const std::size_t slash = keyPath.find('\\');
  const std::string rootName = keyPath.substr(0, slash);
  if (rootName == "HKEY_LOCAL_MACHINE" || rootName == "HKLM") root = HKEY_LOCAL_MACHINE;
  else if (rootName == "HKEY_CURRENT_USER" || rootName == "HKCU") root = HKEY_CURRENT_USER;
  else if (rootName == "HKEY_CLASSES_ROOT") root = HKEY_CLASSES_ROOT;
  else if (rootName == "HKEY_USERS") root = HKEY_USERS;
  else return false;
  below = slash == std::string::npos ? std::wstring() : WideFromUtf8(keyPath.substr(slash + 1));
  return true;
}

bool SetValue(const std::string& keyPath, const std::string& name, DWORD type, const void* data, DWORD size) {
  HKEY root{};
  std::wstring below;
  if (!SplitKeyPath(keyPath, root, below)) return false;
  HKEY key{};
  // Opens the key, or creates it along with missing parents.
  if (RegCreateKeyExW(root, below.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(key, WideFromUtf8(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// The value's bytes, bounded: a value larger than any this program writes is not read.
bool GetValue(const std::string& keyPath, const std::string& name, DWORD& type, std::wstring& data) {
  constexpr DWORD kMaxBytes = 64 * 1024;
  HKEY root{};
  std::wstring below;
  if (!SplitKeyPath(keyPath, root, below)) return false;
  HKEY key{};
  if (RegOpenKeyExW(root, below.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const std::wstring wideName = WideFromUtf8(name);
  DWORD size = 0;
  // A null buffer asks only for the type and size, so that the buffer can be sized before the real
  // read.
  LONG rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS && size <= kMaxBytes) {
    // The division rounds down, so one more character makes room for an odd size: 5 bytes get 3
    // characters, which hold 6.
    data.assign(size / sizeof(wchar_t) + 1, L'\0');
    rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size / sizeof(wchar_t));
  } else if (rc == ERROR_SUCCESS) {
    // Makes an oversized value fail like a registry error, after the key is closed.
    rc = ERROR_MORE_DATA;
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace

bool RegistrySetString(const std::string& keyPath, const std::string& name, const std::string& value) {
  const std::wstring wide = WideFromUtf8(value);
  // REG_SZ data includes its terminating null: "abc" is written as 4 characters, 8 bytes.
  return SetValue(keyPath, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

std::optional<std::string> RegistryGetString(const std::string& keyPath, const std::string& name) {
  DWORD type = 0;
  std::wstring data;
  if (!GetValue(keyPath, name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  return Utf8FromWide(data);
}

bool RegistrySetDword(const std::string& keyPath, const std::string& name, std::uint32_t value) {
  const DWORD dword = value;
  return SetValue(keyPath, name, REG_DWORD, &dword, sizeof dword);
}

std::optional<std::uint32_t> RegistryGetDword(const std::string& keyPath, const std::string& name) {
  DWORD type = 0;
  std::wstring data;
  // A DWORD arrives as two wide characters, 4 bytes; anything shorter is refused before the copy
  // below reads 4 bytes.
  if (!GetValue(keyPath, name, type, data) || type != REG_DWORD || data.size() * sizeof(wchar_t) < sizeof(DWORD))
    return std::nullopt;
  DWORD value = 0;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

}  // namespace varrow
