#include "win32/shell_open.h"

#include <shellapi.h>

#include "base/wide_text_windows.h"

namespace varrow {

bool OpenInBrowser(HWND owner, const std::string& path) {
  const std::wstring file = WideFromUtf8(path);
  // Above 32 means that a program took the file.
  const auto done = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return done > 32;
}

}  // namespace varrow
