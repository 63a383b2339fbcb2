#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/wide_text_windows.h"
#include "platform/program_dir.h"

namespace varrow {
namespace {

// Windows takes '/' too; the program keeps one separator so that folders join the same way.
std::string ForwardSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : ForwardSlashes(path.substr(0, slash + 1));
}

std::string ProgramDirectory() {
  // Long paths: grow the buffer until the name fits (bounded at the system's 32767 limit).
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring buffer(size, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) break;
    if (n < size) return DirectoryOf(Utf8FromWide(std::wstring_view(buffer.data(), n)));
  }
  return "./";
}

std::string ProgramDirectoryFor(const std::string& programPath) {
  const std::string dir = DirectoryOf(programPath);
  if (dir.empty()) return ProgramDirectory();
  wchar_t* full = _wfullpath(nullptr, WideFromUtf8(programPath).c_str(), 0);
  if (full == nullptr) return dir;
  const std::string resolved = Utf8FromWide(full);
  std::free(full);
  return DirectoryOf(resolved);
}

}  // namespace varrow
