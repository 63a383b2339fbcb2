#pragma once
#include <windows.h>

namespace varrow {

constexpr int kDefaultDpi = 96;

// Logical pixels (those of a 96-per-inch screen, in which the pages are laid out) in the pixels
// of a screen of `dpi`.
class CDpiScale {
 public:
  explicit CDpiScale(int dpi = kDefaultDpi) : dpi(dpi > 0 ? dpi : kDefaultDpi) {}
  int Dpi() const { return dpi; }
  int ToPixels(int logical) const { return MulDiv(logical, dpi, kDefaultDpi); }
  int ToLogical(int pixels) const { return MulDiv(pixels, kDefaultDpi, dpi); }
  RECT ToPixels(const RECT& logical) const {
    return {ToPixels(logical.left), ToPixels(logical.top), ToPixels(logical.right), ToPixels(logical.bottom)};
  }

 private:
  int dpi;
};

// The pixels per inch of the screen the window is on; the system's without a window, or on
// systems older than per-monitor awareness.
int WindowDpi(HWND window);

// Per-monitor awareness for a process started without the manifest's (a test binary); the
// manifest sets it for varrow.exe before any window exists.
void EnablePerMonitorDpiAwareness();

}  // namespace varrow
