#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace varrow {

// Replaces a file atomically: the bytes go to a new temporary file in the same folder, which is
// flushed to disk and renamed over the target only once everything was written. On any failure
// the temporary is removed and the old file stays as it was. A symbolic link at the target is
// replaced, never written through. Writes are buffered; Error() keeps the first errno.
class CAtomicFile {
 public:
  CAtomicFile() = default;
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;
  ~CAtomicFile();  // what was not committed is discarded

  bool Open(const std::string& path);
  bool Write(const void* bytes, std::size_t length);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flushes, syncs and renames; false (with the target untouched) when anything failed.
  bool Commit();
  void Discard();

  bool Ok() const { return firstError == 0 && fd >= 0; }
  int Error() const { return firstError; }

 private:
  bool Fail(int error);
  bool WriteThrough(const char* bytes, std::size_t length);
  bool Drain();
  void ReleaseBuffer();

  int fd = -1;
  int firstError = 0;
  std::string target;
  std::string temporary;
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
};

// `bytes` as the whole new contents of `path`; on failure `error` (when given) gets the errno.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, int* error = nullptr);

}  // namespace varrow
