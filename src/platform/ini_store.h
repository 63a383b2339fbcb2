#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file_read.h"

namespace varrow {

// The INI ("private profile") store. Sections and keys match case-insensitively, the first of
// duplicates wins, text outside sections and lines without '=' are ignored, a UTF-8 byte-order
// mark at the start is skipped (and kept when the file is written), and values are trimmed of
// surrounding blanks and of one pair of matching quotes ("..." or '...') but otherwise kept as
// written. Files are written with CR LF.

// A settings file larger than this is refused as not one.
inline constexpr std::uint64_t kSettingsFileLimit = 1 << 20;

// While one lives, each file is read once: its first lookup keeps it and later lookups answer
// from the kept copy; the store's own writes update that copy (they still read the file afresh
// first, so that another program's change is not undone). A command holds one for its run, so
// that its many lookups do not read the file each time. Scopes nest; the last one to end drops
// the copies.
class CProfileCacheScope {
 public:
  CProfileCacheScope();
  ~CProfileCacheScope();
  CProfileCacheScope(const CProfileCacheScope&) = delete;
  CProfileCacheScope& operator=(const CProfileCacheScope&) = delete;
};

// The value, or nothing when the file, the section or the key is missing, or the file is not
// a readable regular file of at most kSettingsFileLimit bytes.
std::optional<std::string> ProfileRead(const std::string& path, const std::string& section, const std::string& key);

// Why the file cannot be read as settings (kNone when it can).
FileRefusal ProfileFileProblem(const std::string& path);

// As the classic call: the value or `fallback`, cut to bufferSize - 1 characters.
std::string ProfileGetString(const std::string& path, const std::string& section, const std::string& key,
                             const std::string& fallback, std::size_t bufferSize);

// Creates the file and the section when needed; false when the file cannot be written, with
// the errno in `error` when given. The file is replaced atomically.
bool ProfileWriteString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value, int* error = nullptr);

}  // namespace varrow

namespace varrow {

// Settings integers: "0x%x", then "#%x", then "%d"; the first that converts wins and trailing
// characters are ignored ("12abc" is 12). False when none converts.
bool ParseSettingInt(const std::string& text, int& value);

}  // namespace varrow
