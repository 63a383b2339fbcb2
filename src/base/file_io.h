#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Plain file handles for the package reader/writer and the atomic file: binary on every system,
// paths in UTF-8 (wide at the Windows boundary). Failures leave errno set.
namespace varrow::file_io {

int OpenForReading(const std::string& path);
int OpenForWriting(const std::string& path);  // created or emptied
// A new file only (never an existing one, never through a link), for temporaries.
int CreateExclusive(const std::string& path);
// True when `path` exists or could be made as an empty file (which is then left in place); never
// made through a dangling link.
bool ExistsOrCreate(const std::string& path);
// Opens `path` for reading without waiting on a FIFO or a device; `kind` says what it is. The
// handle is returned whatever the kind; the caller refuses what it cannot use.
enum class Kind { kRegular, kFolder, kOther };
int OpenInput(const std::string& path, Kind& kind, std::uint64_t& length);
// 0 when `path` is absent, a regular file or a link; else why it may not be replaced by a rename
// (EISDIR, ENOTSUP: a rename over a device or a FIFO would remove it).
int Replaceable(const std::string& path);
long ReadSome(int fd, void* into, std::size_t length);
long WriteSome(int fd, const void* bytes, std::size_t length);
bool Sync(int fd);
bool Close(int fd);
// Renames `from` over `to` in one step; the replaced file's mode and owner are carried over where
// the system has them (done by KeepAttributes before the rename).
void KeepAttributes(const std::string& replaced, int fd);
bool Replace(const std::string& from, const std::string& to);
void Remove(const std::string& path);
void SyncFolderOf(const std::string& path);
int ProcessId();

}  // namespace varrow::file_io
