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

  bool Ok() const { return error_ == 0 && fd_ >= 0; }
  int Error() const { return error_; }

 private:
  bool Fail(int error);
  bool WriteThrough(const char* bytes, std::size_t length);
  bool Drain();

  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  std::string temporary_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// `bytes` as the whole new contents of `path`; on failure `error` (when given) gets the errno.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, int* error = nullptr);

}  // namespace varrow
