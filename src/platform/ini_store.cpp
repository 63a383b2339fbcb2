#include "platform/ini_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/secret_memory.h"

namespace varrow {
namespace {

std::mutex profileMutex;
int cacheScopes = 0;  // open CProfileCacheScope objects, under profileMutex

// Editors may begin a UTF-8 file with a byte-order mark; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r";
  const std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// A value written "1" or '1' means 1: one pair of matching quotes around it is dropped.
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool SameText(std::string_view a, std::string_view b) {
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
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

struct Located {
  long sectionLine = -1;  // index of the "[section]" line
  long lastLine = -1;     // last non-blank line of the section
  long keyLine = -1;      // line holding the key
};

Located Locate(const std::vector<std::string_view>& lines, std::string_view section, std::string_view key) {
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
    const std::size_t eq = lines[i].find('=');
    if (eq == std::string_view::npos || where.keyLine >= 0) continue;
    if (SameText(Trim(lines[i].substr(0, eq)), key)) where.keyLine = static_cast<long>(i);
  }
  return where;
}

// A settings file as read. Its bytes are kept in secret memory: the file may hold the unlock key.
struct SettingsText {
  CSecretBytes bytes;                    // the file without its byte-order mark
  std::vector<std::string_view> lines;  // into `bytes`, without their line ends
  bool marked = false;                   // began with a byte-order mark

  SettingsText() = default;
  SettingsText(const SettingsText&) = delete;
  SettingsText& operator=(const SettingsText&) = delete;

  // False on memory failure.
  bool Take(std::string_view text) {
    marked = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (marked) text.remove_prefix(kByteOrderMark.size());
    lines.clear();
    if (!bytes.Assign(text)) return false;
    const std::string_view kept = bytes.View();
    for (std::size_t start = 0; start < kept.size();) {
      const std::size_t end = std::min(kept.find('\n', start), kept.size());
      std::string_view line = kept.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      start = end + 1;
    }
    return true;
  }
};

// Reads the file into `file`; false, with `refusal` saying why, when it cannot be read as settings.
bool ReadSettings(const std::string& path, FileRefusal& refusal, SettingsText& file) {
  refusal = {};
  std::string text;
  const bool read = ReadInputFile(path, kSettingsFileLimit, text, &refusal);
  if (read && !file.Take(text)) {
    refusal.kind = FileRefusal::kReadFailed;
    refusal.error = ENOMEM;
  }
  WipeText(text);
  return !refusal;
}

// What a file read gave while a scope is open: its text, or why it could not be read.
struct CachedFile {
  FileRefusal refusal;
  SettingsText text;
};

std::map<std::string, std::unique_ptr<CachedFile>>& Cache() {
  static std::map<std::string, std::unique_ptr<CachedFile>> cache;
  return cache;
}

// The file for a lookup: read into `scratch`, or kept from its first read while a scope is open.
// Under profileMutex.
const SettingsText* FileForLookup(const std::string& path, FileRefusal& refusal, SettingsText& scratch) {
  if (cacheScopes == 0) return ReadSettings(path, refusal, scratch) ? &scratch : nullptr;
  std::unique_ptr<CachedFile>& entry = Cache()[path];
  if (!entry) {
    entry = std::make_unique<CachedFile>();
    ReadSettings(path, entry->refusal, entry->text);
  }
  refusal = entry->refusal;
  return refusal ? nullptr : &entry->text;
}

// Our own write is what the file now holds. Under profileMutex.
void KeepWritten(const std::string& path, std::string_view bytes) {
  if (cacheScopes == 0) return;
  auto entry = std::make_unique<CachedFile>();
  if (!entry->text.Take(bytes)) {
    Cache().erase(path);  // read again at the next lookup
    return;
  }
  Cache()[path] = std::move(entry);
}

// The file with `entry` as the key's line: in place of the key's old line, else at the end of the
// section, else in a new section at the end. `out` empty on memory failure.
void Rewrite(const SettingsText* file, const Located& where, std::string_view section, std::string_view entry,
             CSecretBytes& out) {
  static const std::vector<std::string_view> none;
  const std::vector<std::string_view>& lines = file ? file->lines : none;
  // Counted first, then copied: the bytes never pass through memory that is not wiped.
  std::size_t size = 0;
  std::uint8_t* next = nullptr;
  auto put = [&](std::string_view text) {
    if (next) {
      std::memcpy(next, text.data(), text.size());
      next += text.size();
    }
    size += text.size();
  };
  auto emit = [&] {
    if (file && file->marked) put(kByteOrderMark);  // the file stays as its editor wrote it
    for (std::size_t i = 0; i < lines.size(); ++i) {
      put(static_cast<long>(i) == where.keyLine ? entry : lines[i]);
      put("\r\n");
      if (where.keyLine < 0 && static_cast<long>(i) == where.lastLine) {
        put(entry);
        put("\r\n");
      }
    }
    if (where.sectionLine < 0) {
      put("[");
      put(section);
      put("]\r\n");
      put(entry);
      put("\r\n");
    }
  };
  emit();
  if (!out.Resize(size)) return;
  size = 0;
  next = out.Data();
  emit();
}

}  // namespace

CProfileCacheScope::CProfileCacheScope() {
  std::lock_guard<std::mutex> lock(profileMutex);
  ++cacheScopes;
}

CProfileCacheScope::~CProfileCacheScope() {
  std::lock_guard<std::mutex> lock(profileMutex);
  if (--cacheScopes == 0) Cache().clear();
}

std::optional<std::string> ProfileRead(const std::string& path, const std::string& section, const std::string& key) {
  if (path.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(profileMutex);
  FileRefusal refusal;
  SettingsText scratch;
  const SettingsText* file = FileForLookup(path, refusal, scratch);
  if (!file) return std::nullopt;
  const Located where = Locate(file->lines, section, key);
  if (where.keyLine < 0) return std::nullopt;
  const std::string_view line = file->lines[static_cast<std::size_t>(where.keyLine)];
  return std::string(Unquoted(Trim(line.substr(line.find('=') + 1))));
}

FileRefusal ProfileFileProblem(const std::string& path) {
  std::lock_guard<std::mutex> lock(profileMutex);
  FileRefusal refusal;
  SettingsText scratch;
  FileForLookup(path, refusal, scratch);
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
  // Read afresh, not from the kept copy: another program may have changed the file meanwhile.
  FileRefusal refusal;
  SettingsText file;
  const bool read = ReadSettings(path, refusal, file);
  // Only a missing file starts empty: one that cannot be read must not be replaced by a key.
  if (!read && !(refusal.kind == FileRefusal::kCannotOpen && refusal.error == ENOENT)) {
    if (error) *error = refusal.kind == FileRefusal::kTooLarge ? EFBIG : refusal.error ? refusal.error : EINVAL;
    return false;
  }
  const SettingsText* old = read ? &file : nullptr;
  const Located where = old ? Locate(old->lines, section, key) : Located{};
  const std::string entry = key + "=" + value;
  CSecretBytes bytes;
  Rewrite(old, where, section, entry, bytes);
  if (bytes.Empty()) {
    if (error) *error = ENOMEM;
    return false;
  }
  if (!WriteFileAtomically(path, bytes.View(), error)) return false;
  KeepWritten(path, bytes.View());
  return true;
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
