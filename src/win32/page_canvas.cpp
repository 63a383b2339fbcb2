/*
 * Draws page text, lines and filled areas into a picture's device context, taking logical
 * coordinates and scaling them to device pixels on the way. Measuring and drawing share the
 * alignment flags and the font, so that a text wraps as it was measured. Each drawing method
 * leaves the context's selected objects as it found them, and does nothing when there is no
 * context.
 */
#include "win32/page_canvas.h"

#include "win32/win32_text.h"

namespace varrow {
namespace {

UINT AlignFlags(TextAlign align) {
  const UINT horizontal = align == TextAlign::Right ? DT_RIGHT : align == TextAlign::Centre ? DT_CENTER : DT_LEFT;
  // DT_NOPREFIX shows an ampersand as itself instead of underlining the next letter.
  return horizontal | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
}

}  // namespace

COLORREF ToColorRef(PageColour colour) { return RGB(colour.red, colour.green, colour.blue); }

int WrappedTextHeight(HDC context, HFONT font, const CDpiScale& scale, int width, const std::string& text,
                      UINT alignFlags) {
  if (text.empty() || !context) return 0;
  const std::wstring wide = WideFromCp1252(text);
  // A width of zero or less is measured as one logical pixel.
  RECT box{0, 0, scale.ToPixels(width > 0 ? width : 1), 0};
  HGDIOBJ old = SelectObject(context, font);
  // DT_CALCRECT measures without drawing. The height comes back in pixels and is scaled
  // afterwards: with a default of 96 dpi and a screen of 144, 31 pixels give 20.67 and are rounded
  // up to 21.
  const int height = DrawTextW(context, wide.c_str(), static_cast<int>(wide.size()), &box, alignFlags | DT_CALCRECT);
  SelectObject(context, old);
  // Rounded up, so that the text's last row is inside what the page reserves for it.
  return (height * kDefaultDpi + scale.Dpi() - 1) / scale.Dpi();
}

RECT CGdiPageCanvas::Pixels(const WizardRect& rect) const {
  return picture.Scale().ToPixels(RECT{rect.left, rect.top, rect.right, rect.bottom});
}

int CGdiPageCanvas::MeasureText(PageFont font, const WizardRect& rect, const std::string& text, TextAlign align) {
  return WrappedTextHeight(picture.Context(), fonts.Get(font), picture.Scale(), rect.Width(), text, AlignFlags(align));
}

void CGdiPageCanvas::DrawText(PageFont font, const WizardRect& rect, const std::string& text, PageColour colour,
                              TextAlign align) {
  HDC context = picture.Context();
  // An empty or reversed rectangle has no room for text, so nothing is drawn.
  if (text.empty() || rect.Width() <= 0 || rect.Height() <= 0 || !context) return;
  const std::wstring wide = WideFromCp1252(text);
  RECT box = Pixels(rect);
  const int saved = SaveDC(context);
  IntersectClipRect(context, box.left, box.top, box.right, box.bottom);
  SelectObject(context, fonts.Get(font));
  SetBkMode(context, TRANSPARENT);
  SetTextColor(context, ToColorRef(colour));
  ::DrawTextW(context, wide.c_str(), static_cast<int>(wide.size()), &box, AlignFlags(align));
  RestoreDC(context, saved);
}

void CGdiPageCanvas::DrawLines(const std::vector<std::pair<int, int>>& points, PageColour colour) {
  HDC context = picture.Context();
  if (points.size() < 2 || !context) return;
  const CDpiScale& scale = picture.Scale();
  std::vector<POINT> pixels;
  for (const auto& [x, y] : points) pixels.push_back({scale.ToPixels(x), scale.ToPixels(y)});
  // The pen is one logical pixel wide, so lines grow with the screen's scale.
  HPEN pen = CreatePen(PS_SOLID, scale.ToPixels(1), ToColorRef(colour));
  HGDIOBJ old = SelectObject(context, pen);
  Polyline(context, pixels.data(), static_cast<int>(pixels.size()));
  // A line leaves out its last point; the page's lines end on theirs.
  const RECT last{pixels.back().x, pixels.back().y, pixels.back().x + scale.ToPixels(1),
                  pixels.back().y + scale.ToPixels(1)};
  // The brush fills a square of one logical pixel at the last point, 2 x 2 device pixels at double
  // scale.
  HBRUSH brush = CreateSolidBrush(ToColorRef(colour));
  ::FillRect(context, &last, brush);
  DeleteObject(brush);
  // The pen has to leave the context before it is deleted; the brush was not selected and needs no
  // such step.
  SelectObject(context, old);
  DeleteObject(pen);
}

void CGdiPageCanvas::FillRect(const WizardRect& rect, PageColour colour) {
  HDC context = picture.Context();
  if (rect.Width() <= 0 || rect.Height() <= 0 || !context) return;
  const RECT box = Pixels(rect);
  // The Windows function called next shares this method's name, hence the leading colons. It
  // leaves out the right and bottom edges of the box.
  HBRUSH brush = CreateSolidBrush(ToColorRef(colour));
  ::FillRect(context, &box, brush);
  DeleteObject(brush);
}

}  // namespace varrow
