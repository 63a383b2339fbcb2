/*
 * Keeps two GDI bitmaps: the decoded picture in the file's own pixels, and a 32-bit surface in
 * screen pixels that Render, Fill and outside drawing write to. Callers give logical coordinates,
 * which are scaled just before each GDI call. Loading changes only the picture, so Render must
 * follow for it to appear on the surface. Without a surface the context stays null and the drawing
 * methods do nothing.
 */
#include "win32/gdi_picture.h"

#include <objidl.h>

#include <algorithm>
#include <cmath>
// The GDI+ headers use min and max unqualified, which NOMINMAX takes away.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "app/picture_size.h"
#include "app/version.h"
#include "base/wide_text_windows.h"
#include "platform/dialogs.h"
#include "update/update_log.h"

namespace varrow {
namespace {

// Rounds to whole dots: 96 per inch gives 96 / 0.0254 = 3779.5, so 3780. A resolution that is
// missing or not positive becomes 0.
int DotsPerMeter(float dotsPerInch) {
  return dotsPerInch > 0 ? static_cast<int>(std::lround(dotsPerInch / 0.0254)) : 0;
}

}  // namespace

void StartPictureDecoder() {
  // A static local is initialised once even when several threads arrive together. The token is not
  // kept, so GDI+ stays started until the process ends.
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  (void)started;
}

CGdiPicture::CGdiPicture(int surfaceWidth, int surfaceHeight, CDpiScale dpiScale) : scale(dpiScale) {
  CreateSurface(surfaceWidth, surfaceHeight);
}

CGdiPicture::CGdiPicture(const std::string& file, CDpiScale dpiScale) : scale(dpiScale) {
  if (Load(file)) {
    CreateSurface(PictureWidth(), PictureHeight());
    Render(0, 0);
  } else {
    CreateSurface(1, 1);  // a blank pixel: the button shows only its colour and text
  }
}

CGdiPicture::~CGdiPicture() {
  ReleasePicture();
  if (context) {
    // A bitmap cannot be deleted while a device context has it selected, so the original one goes
    // back in first.
    SelectObject(context, surfaceOld);
    DeleteDC(context);
  }
  if (surface) DeleteObject(surface);
}

void CGdiPicture::ReleasePicture() {
  if (picture) DeleteObject(picture);
  picture = nullptr;
}

void CGdiPicture::CreateSurface(int surfaceWidth, int surfaceHeight) {
  width = surfaceWidth;
  height = surfaceHeight;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  // At least one pixel each way, since a bitmap section of size 0 cannot be created. At 144 per
  // inch a logical width of 100 becomes 150.
  info.bmiHeader.biWidth = std::max(1, scale.ToPixels(surfaceWidth));
  info.bmiHeader.biHeight = -std::max(1, scale.ToPixels(surfaceHeight));  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  context = CreateCompatibleDC(nullptr);
  surface = context ? CreateDIBSection(context, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
  if (!surface) {
    ShowMessage(FormatLine("Error while creating bitmap. Error code: %d", static_cast<int>(GetLastError())),
                WindowTitle(), DialogButtons::Ok, DialogIcon::Error);
    if (context) DeleteDC(context);
    // The null context is what the other methods test to find that there is no surface.
    context = nullptr;
    return;
  }
  bits = static_cast<std::uint32_t*>(pixels);
  surfaceOld = SelectObject(context, surface);
  Fill(RGB(255, 255, 255));
}

bool CGdiPicture::Load(const std::string& file) {
  StartPictureDecoder();
  Gdiplus::GpBitmap* bitmap = nullptr;
  const std::wstring wide = WideFromUtf8(file);
  if (Gdiplus::DllExports::GdipCreateBitmapFromFile(wide.c_str(), &bitmap) != Gdiplus::Ok || !bitmap) {
    // A failed load clears the path although an earlier picture stays in place, so Path() can be
    // empty while Loaded() is true.
    path.clear();
    return false;
  }
  UINT w = 0;
  UINT h = 0;
  float dpiX = 0;
  float dpiY = 0;
  HBITMAP decoded = nullptr;
  // The chain stops at the first failure, and decoding comes last, so no decoded bitmap can be
  // left over when ok is false. The last argument puts opaque white behind transparent parts.
  const bool ok = Gdiplus::DllExports::GdipGetImageWidth(bitmap, &w) == Gdiplus::Ok &&
                  Gdiplus::DllExports::GdipGetImageHeight(bitmap, &h) == Gdiplus::Ok && w > 0 && h > 0 &&
                  Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap(bitmap, &decoded, 0xFFFFFFFF) == Gdiplus::Ok;
  Gdiplus::DllExports::GdipGetImageHorizontalResolution(bitmap, &dpiX);
  Gdiplus::DllExports::GdipGetImageVerticalResolution(bitmap, &dpiY);
  // The decoded bitmap is a separate GDI object, so the GDI+ image can go on success and failure
  // alike.
  Gdiplus::DllExports::GdipDisposeImage(bitmap);
  if (!ok || !decoded) {
    path.clear();
    return false;
  }
  ReleasePicture();
  picture = decoded;
  pictureWidth = static_cast<int>(w);
  pictureHeight = static_cast<int>(h);
  dotsPerMeterX = DotsPerMeter(dpiX);
  dotsPerMeterY = DotsPerMeter(dpiY);
  path = file;
  return true;
}

int CGdiPicture::PictureWidth() const {
  if (!picture) return 1;
  // Asked for at 96 per inch to get a logical size; Render then applies the screen's scale once.
  return PictureSizeOnScreen(PictureReportedSize(pictureWidth, dotsPerMeterX), kDefaultDpi);
}

int CGdiPicture::PictureHeight() const {
  if (!picture) return 1;
  return PictureSizeOnScreen(PictureReportedSize(pictureHeight, dotsPerMeterY), kDefaultDpi);
}

void CGdiPicture::Render(int x, int y) {
  if (!picture || !context) return;
  HDC source = CreateCompatibleDC(context);
  if (!source) return;
  HGDIOBJ old = SelectObject(source, picture);
  SetStretchBltMode(context, HALFTONE);
  // HALFTONE stretching needs the brush origin set again after the mode is chosen, or its pattern
  // can be misaligned.
  SetBrushOrgEx(context, 0, 0, nullptr);
  StretchBlt(context, scale.ToPixels(x), scale.ToPixels(y), scale.ToPixels(PictureWidth()),
             scale.ToPixels(PictureHeight()), source, 0, 0, pictureWidth, pictureHeight, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

void CGdiPicture::Fill(COLORREF colour) {
  if (!context) return;
  HBRUSH brush = CreateSolidBrush(colour);
  const RECT all{0, 0, scale.ToPixels(width), scale.ToPixels(height)};
  FillRect(context, &all, brush);
  DeleteObject(brush);
}

bool CGdiPicture::CopyToWindow(HDC window, int sourceX, int sourceY, int copyWidth, int copyHeight, int targetX,
                               int targetY) const {
  if (!context) return false;
  const int left = std::max(sourceX, 0);
  const int top = std::max(sourceY, 0);
  const int right = std::min(sourceX + copyWidth, width);
  const int bottom = std::min(sourceY + copyHeight, height);
  // A piece wholly outside the surface leaves nothing to copy, which counts as success.
  if (right <= left || bottom <= top) return true;
  // The target moves by what was clipped: sourceX -10, width 50 and targetX 100 copy columns 0 to
  // 40 to 110.
  const int x = scale.ToPixels(targetX + left - sourceX);
  const int y = scale.ToPixels(targetY + top - sourceY);
  // Sizes are differences of scaled edges, so neighbouring pieces meet exactly: at 144 per inch
  // column 1 to 2 covers pixels 2 to 3, one wide, where scaling the width 1 alone would give 2.
  return BitBlt(window, x, y, scale.ToPixels(right) - scale.ToPixels(left), scale.ToPixels(bottom) - scale.ToPixels(top),
                context, scale.ToPixels(left), scale.ToPixels(top), SRCCOPY) != 0;
}

std::uint32_t CGdiPicture::PixelAt(int x, int y) const {
  const int w = std::max(1, scale.ToPixels(width));
  const int h = std::max(1, scale.ToPixels(height));
  if (!bits || x < 0 || y < 0 || x >= w || y >= h) return 0;
  // GDI may still hold drawing calls in its batch; they must reach the bitmap before its memory is
  // read.
  GdiFlush();
  // Rows of 32-bit pixels have no padding, so the row step is w. The mask drops the unused top
  // byte.
  return bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] & 0xFFFFFF;
}

}  // namespace varrow
