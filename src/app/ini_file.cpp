/*
 * Binds the profile functions to one path, settled at construction and empty when the file is
 * unusable. Reads and writes test for that empty path first, and integers travel as text through
 * the same calls.
 */
#include "app/ini_file.h"

#include "base/file_io.h"
#include "platform/ini_store.h"

namespace varrow {
namespace {
constexpr std::size_t kStringBuffer = 1000;
constexpr std::size_t kIntBuffer = 16;
}  // namespace

CIniFile::CIniFile(const std::string& wanted) {
  if (wanted.empty() || !file_io::ExistsOrCreate(wanted)) return;
  path = wanted;
}

std::string CIniFile::GetString(const std::string& section, const std::string& key, const std::string& fallback) const {
  if (path.empty()) return fallback;
  return ProfileGetString(path, section, key, fallback, kStringBuffer);
}

int CIniFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  if (path.empty()) return fallback;
  // The empty default makes a missing key and an empty value alike: both give the fallback, as
  // does text that does not parse.
  std::string text = ProfileGetString(path, section, key, "", kIntBuffer);
  if (text.empty()) return fallback;
  int value = 0;
  return ParseSettingInt(text, value) ? value : fallback;
}

bool CIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value,
                           int* error) const {
  // Having no file counts as success, and `error` is left untouched.
  if (path.empty()) return true;
  return ProfileWriteString(path, section, key, value, error);
}

bool CIniFile::WriteInt(const std::string& section, const std::string& key, int value, int* error) const {
  return WriteString(section, key, std::to_string(value), error);
}

}  // namespace varrow
