#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "win32/dpi.h"

namespace varrow {

// An off-screen drawing surface that can hold a picture loaded from a file (JPEG, BMP, PNG and
// the other formats of GDI+). Its coordinates are logical pixels; the surface holds the pixels
// of the screen it is drawn for, so pictures and text stay sharp on a screen of more than 96 per
// inch. It is the wizard's page surface and the image store of the image buttons.
class CGdiPicture {
 public:
  // An empty white surface of this logical size, without a picture.
  CGdiPicture(int width, int height, CDpiScale scale = CDpiScale());
  // A surface of the picture's size with the picture rendered into it; 1 x 1 when it does not load.
  CGdiPicture(const std::string& path, CDpiScale scale = CDpiScale());
  ~CGdiPicture();
  CGdiPicture(const CGdiPicture&) = delete;
  CGdiPicture& operator=(const CGdiPicture&) = delete;

  // Replaces the picture; on failure the old one stays. The surface is not touched.
  bool Load(const std::string& path);
  // The picture's logical size from the size it reports, 1 when there is none.
  int PictureWidth() const;
  int PictureHeight() const;
  // Draws the picture into the surface at its own size; nothing when there is none.
  void Render(int x, int y);
  void Fill(COLORREF colour);
  // Copies a piece of the surface into a window's device context, replacing what was there.
  bool CopyToWindow(HDC window, int sourceX, int sourceY, int width, int height, int targetX, int targetY) const;

  int Width() const { return width; }
  int Height() const { return height; }
  bool Loaded() const { return picture != nullptr; }
  const std::string& Path() const { return path; }
  const CDpiScale& Scale() const { return scale; }
  // The surface's device context, to draw on in its own pixels; nullptr when it could not be made.
  HDC Context() const { return context; }
  // One pixel of the surface, at its own pixels, as 0xRRGGBB; 0 outside.
  std::uint32_t PixelAt(int x, int y) const;

 private:
  void CreateSurface(int surfaceWidth, int surfaceHeight);
  void ReleasePicture();

  CDpiScale scale;
  int width = 0;
  int height = 0;
  HDC context = nullptr;
  HBITMAP surface = nullptr;
  HGDIOBJ surfaceOld = nullptr;
  std::uint32_t* bits = nullptr;
  HBITMAP picture = nullptr;
  int pictureWidth = 0;  // in the file's pixels
  int pictureHeight = 0;
  int dotsPerMeterX = 0;
  int dotsPerMeterY = 0;
  std::string path;
};

// Starts GDI+ once for the process; the pictures load through it.
void StartPictureDecoder();

}  // namespace varrow
