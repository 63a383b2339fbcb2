#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace varrow::file_io {
namespace {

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
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool ExistsOrCreate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool RegularFileLength(int fd, std::uint64_t& length, bool& folder) {
  struct stat info {};
  folder = false;
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
  folder = S_ISDIR(info.st_mode);
  length = static_cast<std::uint64_t>(info.st_size);
  return !folder;
}

long ReadSome(int fd, void* into, std::size_t length) {
  ssize_t got;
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
// root run rewrites stays writable for the user who owned it.
void KeepAttributes(const std::string& replaced, int fd) {
  struct stat old {};
  if (::lstat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) ::fchmod(fd, old.st_mode & 0777);
  }
}

bool Replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void Remove(const std::string& path) { ::unlink(path.c_str()); }

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename already happened
  ::close(fd);
}

int ProcessId() { return static_cast<int>(::getpid()); }

}  // namespace varrow::file_io
