#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace varrow {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Unpredictable enough that a planted name is unlikely to be hit; O_EXCL refuses one anyway.
std::string TemporaryName(const std::string& path, int attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%x-%llx", static_cast<int>(::getpid()),
                counter.fetch_add(1) + static_cast<unsigned>(attempt), static_cast<unsigned long long>(now));
  return path + suffix;
}

void SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename already happened
  ::close(fd);
}

}  // namespace

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::Open(const std::string& path) {
  Discard();
  error_ = 0;
  path_ = path;
  if (path.empty()) return Fail(ENOENT);
  buffer_.reset(new (std::nothrow) char[kBufferSize]);
  if (!buffer_) return Fail(ENOMEM);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary_ = TemporaryName(path, attempt);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) {
      const int error = errno;
      temporary_.clear();
      return Fail(error);
    }
  }
  if (fd_ < 0) {
    temporary_.clear();
    return Fail(EEXIST);
  }
  // A replaced regular file keeps its mode and, where we may, its owner: a settings file that a
  // root run rewrites stays writable for the user who owned it.
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd_, old.st_mode & 07777);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
      if (::fchown(fd_, old.st_uid, old.st_gid) != 0) ::fchmod(fd_, old.st_mode & 0777);
  }
  return true;
}

bool CAtomicFile::Fail(int error) {
  if (error_ == 0) error_ = error ? error : EIO;
  return false;
}

bool CAtomicFile::Drain() {
  const char* bytes = buffer_.get();
  std::size_t left = used_;
  used_ = 0;
  while (left > 0) {
    const ssize_t put = ::write(fd_, bytes, left);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Fail(errno);
    if (put == 0) return Fail(ENOSPC);
    bytes += put;
    left -= static_cast<std::size_t>(put);
  }
  return true;
}

bool CAtomicFile::Write(const void* bytes, std::size_t length) {
  if (!Ok()) return false;
  const char* from = static_cast<const char*>(bytes);
  while (length > 0) {
    if (used_ == kBufferSize && !Drain()) return false;
    const std::size_t room = kBufferSize - used_;
    const std::size_t take = length < room ? length : room;
    std::memcpy(buffer_.get() + used_, from, take);
    used_ += take;
    from += take;
    length -= take;
  }
  return true;
}

bool CAtomicFile::Commit() {
  if (!Ok()) {
    Discard();
    return false;
  }
  if (!Drain() || ::fsync(fd_) != 0) Fail(errno);
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (error_ == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
  if (error_ != 0) {
    Discard();
    return false;
  }
  temporary_.clear();
  buffer_.reset();
  SyncFolder(path_);
  return true;
}

void CAtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  buffer_.reset();
  used_ = 0;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, int* error) {
  CAtomicFile file;
  const bool written = file.Open(path) && file.Write(bytes) && file.Commit();
  if (error) *error = written ? 0 : file.Error();
  return written;
}

}  // namespace varrow
