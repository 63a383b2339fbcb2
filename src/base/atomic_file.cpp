/*
 * Bytes go from Write into a 64 KiB buffer, then through Drain and WriteThrough to the temporary
 * file, which Commit syncs, closes and renames. Fail records an errno in firstError, and because
 * Ok() tests that field, one failed step makes every later Write return false and Commit end in
 * Discard. Open has to come first; it discards whatever was pending, so one object can serve
 * several files in turn. WriteFileAtomically runs the whole sequence for a single block.
 */
#include "base/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/file_io.h"
#include "base/secret_memory.h"

namespace varrow {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kNameAttempts = 100;

// Unpredictable enough that a planted name is unlikely to be hit; O_EXCL refuses one anyway.
std::string TemporaryName(const std::string& path, int attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%x-%llx", file_io::ProcessId(),
                counter.fetch_add(1) + static_cast<unsigned>(attempt), static_cast<unsigned long long>(now));
  // The suffix is added to the full path, which keeps the temporary in the target's folder: a
  // rename cannot cross file systems.
  return path + suffix;
}

}  // namespace

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::Open(const std::string& path) {
  Discard();
  firstError = 0;
  target = path;
  if (path.empty()) return Fail(ENOENT);
  if (const int refused = file_io::Replaceable(path)) return Fail(refused);
  buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (!buffer) return Fail(ENOMEM);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(path, attempt);
    fd = file_io::CreateExclusive(temporary);
    if (fd >= 0) break;
    // Only a name already in use is worth another attempt; a missing folder or a denied permission
    // would fail the same way each time.
    if (errno != EEXIST) {
      const int error = errno;
      temporary.clear();
      return Fail(error);
    }
  }
  if (fd < 0) {
    // The last name tried belongs to a file this object did not create. Left in place, it would
    // make Discard delete that file.
    temporary.clear();
    return Fail(EEXIST);
  }
  file_io::KeepAttributes(path, fd);
  return true;
}

bool CAtomicFile::Fail(int error) {
  // A zero errno becomes EIO, since firstError at 0 means success to Ok() and Commit.
  if (firstError == 0) firstError = error ? error : EIO;
  return false;
}

bool CAtomicFile::WriteThrough(const char* bytes, std::size_t length) {
  while (length > 0) {
    const long put = file_io::WriteSome(fd, bytes, length);
    if (put < 0) return Fail(errno);
    // A write that takes nothing would repeat for ever, so it counts as a full disk.
    if (put == 0) return Fail(ENOSPC);
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

bool CAtomicFile::Drain() {
  const std::size_t length = used;
  used = 0;
  return WriteThrough(buffer.get(), length);
}

// Small writes are gathered; a block as large as the buffer goes straight to the file, so big
// data costs no extra copy.
bool CAtomicFile::Write(const void* bytes, std::size_t length) {
  if (!Ok()) return false;
  if (length == 0) return true;
  // With 60000 bytes held and 10000 arriving, the sum passes 65536: the 60000 go out first and the
  // new bytes start at offset 0. Draining first also keeps the order when a large block bypasses
  // the buffer.
  if (used + length > kBufferSize && !Drain()) return false;
  if (length >= kBufferSize) return WriteThrough(static_cast<const char*>(bytes), length);
  std::memcpy(buffer.get() + used, bytes, length);
  used += length;
  return true;
}

bool CAtomicFile::Commit() {
  if (!Ok()) {
    Discard();
    return false;
  }
  // Syncing before the rename keeps a crash from leaving the target's name on incomplete data.
  // When Drain has already recorded an error, this Fail leaves it as it is.
  if (!Drain() || !file_io::Sync(fd)) Fail(errno);
  if (!file_io::Close(fd)) Fail(errno);
  // Cleared even when closing failed, or Discard would close the same number again, perhaps by
  // then another file's.
  fd = -1;
  if (firstError == 0 && !file_io::Replace(temporary, target)) Fail(errno);
  if (firstError != 0) {
    Discard();
    return false;
  }
  temporary.clear();
  ReleaseBuffer();
  file_io::SyncFolderOf(target);
  return true;
}

void CAtomicFile::Discard() {
  // Closed before it is removed, because Windows does not delete a file that is still open this
  // way.
  if (fd >= 0) file_io::Close(fd);
  fd = -1;
  if (!temporary.empty()) file_io::Remove(temporary);
  temporary.clear();
  ReleaseBuffer();
  used = 0;
}

// What passed through may be secret (the settings hold the unlock key): nothing is left behind.
void CAtomicFile::ReleaseBuffer() {
  if (buffer) WipeMemory(buffer.get(), kBufferSize);
  buffer.reset();
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, int* error) {
  CAtomicFile file;
  const bool written = file.Open(path) && file.Write(bytes) && file.Commit();
  if (error) *error = written ? 0 : file.Error();
  return written;
}

}  // namespace varrow
