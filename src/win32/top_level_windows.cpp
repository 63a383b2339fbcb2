/*
 * Lists the desktop's top-level windows, reads their titles and asks them to close, each window
 * travelling as an integer made from its handle, so that callers need no Windows types.
 */
#include "win32/top_level_windows.h"

#include <windows.h>

#include "base/windows_1252.h"

namespace varrow {
namespace {

class CWin32TopLevelWindows : public CTopLevelWindows {
 public:
  void Enumerate(std::vector<TopLevelWindow>& windows) override {
    windows.clear();
    EnumWindows(&CWin32TopLevelWindows::Add, reinterpret_cast<LPARAM>(&windows));
  }

  bool ReadTitle(TopLevelWindow window, std::string& title) override {
    char text[512];
    const int length = GetWindowTextA(Handle(window), text, static_cast<int>(sizeof(text)));
    // An empty title and a failed read both give 0 and leave the caller's string as it was.
    if (length <= 0) return false;
    title = Cp1252ToUtf8(std::string_view(text, static_cast<std::size_t>(length)));
    return true;
  }

  // Posting doesn't wait for the other window to handle the close.
  void PostClose(TopLevelWindow window) override { PostMessageA(Handle(window), WM_CLOSE, 0, 0); }

 private:
  static HWND Handle(TopLevelWindow window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

  static BOOL CALLBACK Add(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(reinterpret_cast<std::uintptr_t>(window));
    return TRUE;
  }
};

}  // namespace

std::unique_ptr<CTopLevelWindows> OpenWin32TopLevelWindows() { return std::make_unique<CWin32TopLevelWindows>(); }

}  // namespace varrow
