/*
 * Carries out the file layer with POSIX calls on plain descriptors, where -1 with errno means
 * failure. ReadSome and WriteSome may move fewer bytes than asked, so their callers loop. For an
 * atomic replacement the order is Replaceable on the target, CreateExclusive for the temporary,
 * KeepAttributes before the data is written, then Sync, Close, Replace and SyncFolderOf.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace varrow::file_io {
namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/etc/a.txt" gives "/etc". Without the middle case the
// root would come out as an empty path.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForWriting(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int CreateExclusive(const std::string& path) {
  // O_EXCL fails with EEXIST when the name is taken, even by a dangling link, and
  // CAtomicFile::Open relies on that errno to try another name. The umask narrows 0666.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool ExistsOrCreate(const std::string& path) {
  struct stat info {};
  // stat follows links, so a dangling one fails here and is then refused by O_EXCL below.
  if (::stat(path.c_str(), &info) == 0) return true;
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int OpenInput(const std::string& path, Kind& kind, std::uint64_t& length) {
  // O_NONBLOCK: a FIFO without a writer would otherwise hold the open for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // close may overwrite errno, and the caller needs the reason fstat failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  kind = S_ISREG(info.st_mode) ? Kind::kRegular : S_ISDIR(info.st_mode) ? Kind::kFolder : Kind::kOther;
  length = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was needed only for the open; a regular file goes back to ordinary reads.
  if (kind == Kind::kRegular && flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int Replaceable(const std::string& path) {
  struct stat old {};
  // lstat looks at the link itself, not at what it points to. A failure of whatever cause counts
  // as absent.
  if (::lstat(path.c_str(), &old) != 0) return 0;
  if (S_ISDIR(old.st_mode)) return EISDIR;
  if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) return ENOTSUP;
  return 0;
}

long ReadSome(int fd, void* into, std::size_t length) {
  ssize_t got;
  // A signal that arrives before any byte has moved gives EINTR, which is no real failure, so the
  // call is repeated.
  do got = ::read(fd, into, length);
  while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

long WriteSome(int fd, const void* bytes, std::size_t length) {
  ssize_t put;
  do put = ::write(fd, bytes, length);
  while (put < 0 && errno == EINTR);
  return static_cast<long>(put);
}

bool Sync(int fd) { return ::fsync(fd) == 0; }
bool Close(int fd) { return ::close(fd) == 0; }

// A replaced regular file keeps its mode and, where we may, its owner: a settings file that a
// root run rewrites stays writable for the user who owned it. Set-id bits are never carried over.
void KeepAttributes(const std::string& replaced, int fd) {
  struct stat old {};
  // A link has no attributes worth copying, so the new file keeps those it was created with. For a
  // regular file an old mode of 04755 is applied as 0755.
  if (::lstat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    // An ordinary user usually may not give a file away, so a refusal is accepted and the mode is
    // still set.
    [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
  }
  ::fchmod(fd, old.st_mode & 0777);
}

bool Replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void Remove(const std::string& path) { ::unlink(path.c_str()); }

void SyncFolderOf(const std::string& path) {
  // The new name is an entry in the folder, so the folder needs its own fsync for the rename to
  // survive a power loss.
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename already happened
  ::close(fd);
}

int ProcessId() { return static_cast<int>(::getpid()); }

}  // namespace varrow::file_io
