#include "win32/dpi.h"

namespace varrow {
namespace {

// Looked up at run time: the program also starts on systems whose user32 has neither call.
template <class Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

}  // namespace

int WindowDpi(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<GetDpiForWindowCall>("GetDpiForWindow");
  if (window && getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(window); dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : kDefaultDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDefaultDpi;
}

void EnablePerMonitorDpiAwareness() {
  using SetContextCall = BOOL(WINAPI*)(HANDLE);
  using SetAwareCall = BOOL(WINAPI*)();
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the system-wide awareness of older systems.
  const auto perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
  if (const auto setContext = User32Function<SetContextCall>("SetProcessDpiAwarenessContext"))
    if (setContext(perMonitorV2)) return;
  if (const auto setAware = User32Function<SetAwareCall>("SetProcessDPIAware")) setAware();
}

}  // namespace varrow
