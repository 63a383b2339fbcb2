#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/result_codes.h"

namespace varrow {

// Why an input file was refused.
struct FileRefusal {
  enum Kind { kNone, kCannotOpen, kNotAFile, kTooLarge, kReadFailed };
  Kind kind = kNone;
  int error = 0;           // errno for kCannotOpen and kReadFailed
  std::uint64_t limit = 0;  // the bound for kTooLarge

  explicit operator bool() const { return kind != kNone; }
  // "No such file or directory", "is a directory", "is not a regular file",
  // "is larger than 1048576 bytes", ...
  std::string Text() const;
  // The file result code that fits: kFileNotFound (cannot be opened, not a file),
  // kFileSizeError (too large) or kFileReadError.
  ResultCode Code() const;
};

// An input file opened for reading only when it is a regular file of at most `limit` bytes. The
// open never waits on a FIFO or a device, and a directory, a FIFO or a device is refused.
class CInputFile {
 public:
  CInputFile() = default;
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;
  ~CInputFile();

  bool Open(const std::string& path, std::uint64_t limit);
  // The whole file, at most Size() bytes however it grows meanwhile.
  bool ReadAll(std::string& bytes);
  void Close();

  int Fd() const { return fd; }
  std::uint64_t Size() const { return size; }
  const FileRefusal& Refusal() const { return refusal; }

 private:
  bool Refuse(FileRefusal::Kind kind, int error);

  int fd = -1;
  std::uint64_t size = 0;
  FileRefusal refusal;
};

// The whole of a regular file of at most `limit` bytes; on failure `refusal` (when given) says why.
bool ReadInputFile(const std::string& path, std::uint64_t limit, std::string& bytes, FileRefusal* refusal = nullptr);

enum class FileReadStatus { Ok, CannotOpen, NotAFile, TooLarge, ReadError };

// The whole contents of a regular file, at most `maxBytes` of them. A file larger than that is
// refused unread, so that a size taken from outside is bounded before anything is allocated;
// a directory, a FIFO or a device is refused without waiting on it.
FileReadStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes);
FileReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes);

}  // namespace varrow
