/*
 * Carries out the same file layer with C runtime descriptors, and with a Win32 call for the
 * rename. Paths are turned from UTF-8 to wide text before they reach the system. The open calls
 * pass _O_BINARY, without which line ends would be translated and byte counts would no longer
 * match, and _O_NOINHERIT, which keeps the handles out of child processes.
 */
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "base/file_io.h"
#include "base/wide_text_windows.h"

namespace varrow::file_io {
namespace {

// _read and _write return an int, so a larger count could not be reported back. A request for 3
// GiB is cut to 2147483647 bytes, and the caller's loop asks for the rest.
unsigned Chunk(std::size_t length) { return length > INT_MAX ? INT_MAX : static_cast<unsigned>(length); }

}  // namespace

int OpenForReading(const std::string& path) {
  return ::_wopen(WideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int OpenForWriting(const std::string& path) {
  return ::_wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int CreateExclusive(const std::string& path) {
  // _O_EXCL together with _O_CREAT fails with EEXIST when the name is taken, the one errno on
  // which CAtomicFile::Open tries another name.
  return ::_wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

bool ExistsOrCreate(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  struct _stat64 info {};
  if (::_wstat64(wide.c_str(), &info) == 0) return true;
  const int fd = ::_wopen(wide.c_str(), _O_CREAT | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  ::_close(fd);
  return true;
}

int OpenInput(const std::string& path, Kind& kind, std::uint64_t& length) {
  const int fd = OpenForReading(path);
  if (fd < 0) return -1;
  struct _stat64 info {};
  if (::_fstat64(fd, &info) != 0) {
    // Saved because _close may set errno itself.
    const int error = errno;
    ::_close(fd);
    errno = error;
    return -1;
  }
  kind = (info.st_mode & _S_IFREG) ? Kind::kRegular : (info.st_mode & _S_IFDIR) ? Kind::kFolder : Kind::kOther;
  length = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
  return fd;
}

int Replaceable(const std::string& path) {
  struct _stat64 old {};
  // A failed query counts as absent, so a new target passes.
  if (::_wstat64(WideFromUtf8(path).c_str(), &old) != 0) return 0;
  if (old.st_mode & _S_IFDIR) return EISDIR;
  if (!(old.st_mode & _S_IFREG)) return ENOTSUP;
  return 0;
}

long ReadSome(int fd, void* into, std::size_t length) { return ::_read(fd, into, Chunk(length)); }
long WriteSome(int fd, const void* bytes, std::size_t length) { return ::_write(fd, bytes, Chunk(length)); }
// _commit has the system write its own buffers for this file to disk, which _write alone does not
// wait for.
bool Sync(int fd) { return ::_commit(fd) == 0; }
bool Close(int fd) { return ::_close(fd) == 0; }

// Windows keeps no Unix mode or owner; the new file takes the folder's permissions.
void KeepAttributes(const std::string&, int) {}

bool Replace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target would make the move fail. Copying is not
  // allowed by these flags, so a move to another volume fails instead of turning into a copy that
  // could stop halfway.
  if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // Win32 calls report through GetLastError and leave errno alone, yet callers read errno. Access
  // denied maps to EACCES; other causes, such as a sharing violation, become EIO.
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

void Remove(const std::string& path) { ::_wunlink(WideFromUtf8(path).c_str()); }

// MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
void SyncFolderOf(const std::string&) {}

int ProcessId() { return ::_getpid(); }

}  // namespace varrow::file_io
