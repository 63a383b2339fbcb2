/*
 * Reads whole regular files under a size bound. CInputFile::Open checks kind and length before
 * anything is allocated, and ReadAll then fetches at most the length recorded there. Failures in
 * these steps pass through Refuse, which closes the file and stores the reason; Text, Code and the
 * status of ReadWholeFile are derived from that reason. ReadInputFile joins both steps, and the
 * ReadWholeFile overloads build on it.
 */
#include "base/file_read.h"

#include <cerrno>
#include <new>

#include "base/file_io.h"
#include "results/result_codes.h"

namespace varrow {

std::string FileRefusal::Text() const {
  switch (kind) {
    case kNone:
      return "";
    case kNotAFile:
      // Open stores EISDIR for a folder and 0 for a FIFO or a device, which is how the two texts
      // are told apart.
      return error == EISDIR ? "is a directory" : "is not a regular file";
    case kTooLarge:
      return "is larger than " + std::to_string(limit) + " bytes";
    case kCannotOpen:
    case kReadFailed:
      break;
  }
  // A zero errno would yield the system's text for success, so EIO stands in.
  return SystemErrorText(error ? error : EIO);
}

ResultCode FileRefusal::Code() const {
  switch (kind) {
    case kNone:
      return kSuccess;
    case kTooLarge:
      return kFileSizeError;
    case kReadFailed:
      return kFileReadError;
    case kCannotOpen:
    case kNotAFile:
      break;
  }
  return kFileNotFound;
}

CInputFile::~CInputFile() { Close(); }

void CInputFile::Close() {
  if (fd >= 0) file_io::Close(fd);
  fd = -1;
  size = 0;
}

bool CInputFile::Refuse(FileRefusal::Kind kind, int error) {
  // `error` was passed by value, so closing cannot disturb an errno handed in. Close leaves
  // `refusal` alone, and the reason stays readable afterwards.
  Close();
  refusal.kind = kind;
  refusal.error = error;
  return false;
}

bool CInputFile::Open(const std::string& path, std::uint64_t limit) {
  Close();
  refusal = {};
  refusal.limit = limit;
  file_io::Kind kind = file_io::Kind::kOther;
  std::uint64_t length = 0;
  fd = file_io::OpenInput(path, kind, length);
  if (fd < 0) return Refuse(FileRefusal::kCannotOpen, errno);
  if (kind == file_io::Kind::kFolder) return Refuse(FileRefusal::kNotAFile, EISDIR);
  if (kind != file_io::Kind::kRegular) return Refuse(FileRefusal::kNotAFile, 0);
  // The bound is inclusive: with a limit of 100, a file of 100 bytes is accepted and one of 101
  // refused.
  if (length > limit) return Refuse(FileRefusal::kTooLarge, 0);
  size = length;
  return true;
}

// Reading starts at the descriptor's position and does not rewind, so a second call on an
// unchanged file succeeds with an empty result.
bool CInputFile::ReadAll(std::string& bytes) {
  bytes.clear();
  if (fd < 0) return false;
  // Filled apart from `bytes`, which therefore stays empty when a read fails halfway.
  std::string buffer;
  try {
    buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return Refuse(FileRefusal::kReadFailed, ENOMEM);
  }
  std::size_t have = 0;
  while (have < buffer.size()) {
    const long got = file_io::ReadSome(fd, buffer.data() + have, buffer.size() - have);
    if (got < 0) return Refuse(FileRefusal::kReadFailed, errno);
    if (got == 0) break;  // shrunk meanwhile: what is there
    have += static_cast<std::size_t>(got);
  }
  // If a file of 10 bytes at Open has shrunk to 6, the loop ends with `have` at 6 and the 4 unused
  // zero bytes are cut off.
  buffer.resize(have);
  bytes.swap(buffer);
  return true;
}

bool ReadInputFile(const std::string& path, std::uint64_t limit, std::string& bytes, FileRefusal* refusal) {
  bytes.clear();
  CInputFile file;
  const bool read = file.Open(path, limit) && file.ReadAll(bytes);
  if (refusal) *refusal = file.Refusal();
  return read;
}

FileReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  FileRefusal refusal;
  if (ReadInputFile(path, maxBytes, out, &refusal)) return FileReadStatus::Ok;
  switch (refusal.kind) {
    case FileRefusal::kNotAFile:
      return FileReadStatus::NotAFile;
    case FileRefusal::kTooLarge:
      return FileReadStatus::TooLarge;
    case FileRefusal::kReadFailed:
      return FileReadStatus::ReadError;
    default:
      return FileReadStatus::CannotOpen;
  }
}

FileReadStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes) {
  std::string bytes;
  const FileReadStatus status = ReadWholeFile(path, bytes, maxBytes);
  // After a failure `bytes` is empty, so the caller's old contents are cleared here too.
  out.assign(bytes.begin(), bytes.end());
  return status;
}

}  // namespace varrow
