#include "platform/ini_store.h"

#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_read.h"

namespace varrow {
namespace {

std::mutex profileMutex;

// Editors may begin a UTF-8 file with a byte-order mark; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Takes the mark off `text` and tells whether there was one.
bool TakeByteOrderMark(std::string& text) {
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) != 0) return false;
  text.erase(0, kByteOrderMark.size());
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// A value written "1" or '1' means 1: one pair of matching quotes around it is dropped.
std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

struct Located {
  long sectionLine = -1;  // index of the "[section]" line
  long lastLine = -1;     // last non-blank line of the section
  long keyLine = -1;      // line holding the key
};

Located Locate(const std::vector<std::string>& lines, const std::string& section, const std::string& key) {
  Located where;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionOf(lines[i])) {
      if (inside) break;  // only the first section of that name counts
      if (SameText(*name, section)) {
        inside = true;
        where.sectionLine = where.lastLine = static_cast<long>(i);
      }
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines[i]).empty()) where.lastLine = static_cast<long>(i);
    std::size_t eq = lines[i].find('=');
    if (eq == std::string::npos || where.keyLine >= 0) continue;
    if (SameText(Trim(lines[i].substr(0, eq)), key)) where.keyLine = static_cast<long>(i);
  }
  return where;
}

struct SettingsText {
  std::vector<std::string> lines;
  bool marked = false;  // began with a byte-order mark
};

// The lines of the file; false when it cannot be read as settings.
bool LinesOf(const std::string& path, FileRefusal& refusal, SettingsText& file) {
  refusal = {};
  std::string text;
  if (!ReadInputFile(path, kSettingsFileLimit, text, &refusal)) return false;
  file.marked = TakeByteOrderMark(text);
  file.lines = SplitLines(text);
  return true;
}

}  // namespace

std::optional<std::string> ProfileRead(const std::string& path, const std::string& section, const std::string& key) {
  if (path.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(profileMutex);
  FileRefusal refusal;
  SettingsText file;
  if (!LinesOf(path, refusal, file)) return std::nullopt;
  const std::vector<std::string>* lines = &file.lines;
  Located where = Locate(*lines, section, key);
  if (where.keyLine < 0) return std::nullopt;
  const std::string& line = (*lines)[static_cast<std::size_t>(where.keyLine)];
  return Unquoted(Trim(line.substr(line.find('=') + 1)));
}

FileRefusal ProfileFileProblem(const std::string& path) {
  std::lock_guard<std::mutex> lock(profileMutex);
  FileRefusal refusal;
  SettingsText file;
  LinesOf(path, refusal, file);
  return refusal;
}

std::string ProfileGetString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& fallback, std::size_t bufferSize) {
  std::string value = ProfileRead(path, section, key).value_or(fallback);
  if (bufferSize == 0) return "";
  if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
  return value;
}

bool ProfileWriteString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value, int* error) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(profileMutex);
  FileRefusal refusal;
  SettingsText file;
  const SettingsText* read = LinesOf(path, refusal, file) ? &file : nullptr;
  // Only a missing file starts empty: one that cannot be read must not be replaced by a key.
  if (!read && !(refusal.kind == FileRefusal::kCannotOpen && refusal.error == ENOENT)) {
    if (error) *error = refusal.kind == FileRefusal::kTooLarge ? EFBIG : refusal.error ? refusal.error : EINVAL;
    return false;
  }
  const bool marked = read && read->marked;
  std::vector<std::string> lines = read ? read->lines : std::vector<std::string>();
  Located where = Locate(lines, section, key);
  std::string entry = key + "=" + value;
  if (where.keyLine >= 0) {
    lines[static_cast<std::size_t>(where.keyLine)] = entry;
  } else if (where.sectionLine >= 0) {
    lines.insert(lines.begin() + where.lastLine + 1, entry);
  } else {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  std::string bytes(marked ? kByteOrderMark : "");  // the file stays as its editor wrote it
  for (const auto& line : lines) bytes += line + "\r\n";
  return WriteFileAtomically(path, bytes, error);
}

}  // namespace varrow

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace varrow {

bool ParseSettingInt(const std::string& text, int& value) {
  // The scanf forms without their undefined overflow: values wrap to 32 bits.
  auto convert = [&](const char* start, int base) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(start, &end, base);
    if (end == start) return false;
    if (errno == ERANGE) v = v < 0 ? LLONG_MIN : LLONG_MAX;
    value = static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
    return true;
  };
  const char* s = text.c_str();
  if (s[0] == '0' && s[1] == 'x' && convert(s + 2, 16)) return true;
  if (s[0] == '#' && convert(s + 1, 16)) return true;
  return convert(s, 10);
}

}  // namespace varrow
