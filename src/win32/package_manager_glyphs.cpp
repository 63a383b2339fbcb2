/*
 * Paints the push buttons of the package manager with line and polygon glyphs instead of font
 * symbols. PaintPackageButton draws the button face, then makes a pen object that maps a 24-unit
 * square onto it and hands that to the paint function of the chosen glyph. The pen object owns its
 * brushes and its current pen, and puts the context's own objects back when it goes out of scope.
 */
#include "win32/package_manager_glyphs.h"

#include <algorithm>
#include <array>

#include "manager/package_manager.h"

namespace varrow {
namespace {

constexpr COLORREF kGlyphInk = RGB(28, 52, 102);

// The glyphs are drawn in a square of 24 units placed in the middle of the button.
class CGlyphPen {
 public:
  CGlyphPen(HDC context, const RECT& face, COLORREF ink) : dc(context), colour(ink) {
    const int side = std::min(face.right - face.left, face.bottom - face.top);
    // The glyph takes three quarters of the shorter side: a face of 40 x 32 gives a square of 24
    // pixels, 8 from the left and 4 from the top.
    scale = side * 3 / 4;
    left = face.left + (face.right - face.left - scale) / 2;
    top = face.top + (face.bottom - face.top - scale) / 2;
    brush = CreateSolidBrush(ink);
    white = CreateSolidBrush(RGB(255, 255, 255));
    // The context's first brush and pen are kept so that the destructor can select them again.
    oldBrush = SelectObject(dc, brush);
    oldPen = SelectObject(dc, MakePen(1.4));
  }
  ~CGlyphPen() {
    // SelectObject hands back the pen in use, which is then free to be deleted. A GDI object must
    // not be deleted while it is selected, so the brushes also go after the old one is back.
    DeleteObject(SelectObject(dc, oldPen));
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    DeleteObject(white);
  }
  CGlyphPen(const CGlyphPen&) = delete;
  CGlyphPen& operator=(const CGlyphPen&) = delete;

  POINT At(double x, double y) const {
    // Adding 0.5 before the cut rounds to the nearest pixel: at a scale of 36, x = 7 gives 10.5
    // and lands on 11.
    return {left + static_cast<LONG>(x * scale / 24 + 0.5), top + static_cast<LONG>(y * scale / 24 + 0.5)};
  }
  // A pen of `width` units with round ends; the one before it is deleted.
  void Width(double width) { DeleteObject(SelectObject(dc, MakePen(width))); }
  // The null brush leaves shapes as outlines. It is a stock object and needs no deleting.
  void Fill(bool ink) { SelectObject(dc, ink ? brush : GetStockObject(NULL_BRUSH)); }
  void FillWhite() { SelectObject(dc, white); }
  template <std::size_t N>
  void Polygon(const std::array<POINT, N>& units) {
    std::array<POINT, N> points{};
    for (std::size_t i = 0; i < N; ++i) points[i] = At(units[i].x, units[i].y);
    ::Polygon(dc, points.data(), static_cast<int>(N));
  }
  void Line(double x1, double y1, double x2, double y2) {
    const POINT from = At(x1, y1);
    const POINT to = At(x2, y2);
    MoveToEx(dc, from.x, from.y, nullptr);
    LineTo(dc, to.x, to.y);
  }
  void Rect(double x, double y, double width, double height) {
    const POINT from = At(x, y);
    const POINT to = At(x + width, y + height);
    Rectangle(dc, from.x, from.y, to.x, to.y);
  }
  void RoundRect(double x, double y, double width, double height, double corner) {
    const POINT from = At(x, y);
    const POINT to = At(x + width, y + height);
    // Windows takes the full width of the corner's ellipse, twice the radius, hence 12 and not 24:
    // a corner of 2 at scale 24 gives 4 pixels.
    const int round = static_cast<int>(corner * scale / 12);
    ::RoundRect(dc, from.x, from.y, to.x, to.y, round, round);
  }

 private:
  HPEN MakePen(double width) const {
    LOGBRUSH ink{BS_SOLID, colour, 0};
    // At least one pixel, so that thin strokes survive on a small button.
    const DWORD size = std::max<DWORD>(1, static_cast<DWORD>(width * scale / 24 + 0.5));
    return ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, size, &ink, 0, nullptr);
  }

  HDC dc;
  COLORREF colour;
  int scale = 24;
  int left = 0;
  int top = 0;
  HBRUSH brush = nullptr;
  HBRUSH white = nullptr;
  HGDIOBJ oldBrush = nullptr;
  HGDIOBJ oldPen = nullptr;
};

// A thick arrow, pointing up, or down when flipped.
void PaintArrow(CGlyphPen& pen, bool down) {
  std::array<POINT, 7> arrow{{{12, 2}, {22, 12}, {16, 12}, {16, 22}, {8, 22}, {8, 12}, {2, 12}}};
  // Mirrors the arrow about the middle of the square: the tip at y = 2 moves to 22.
  if (down)
    for (POINT& point : arrow) point.y = 24 - point.y;
  pen.Polygon(arrow);
}

// A package seen from the front, and a plus on its corner.
void PaintAdd(CGlyphPen& pen) {
  pen.Fill(false);
  pen.RoundRect(2, 7, 15, 14, 2);
  pen.Line(2, 11.5, 17, 11.5);
  pen.Width(3.2);
  pen.Line(18.5, 2.5, 18.5, 11.5);
  pen.Line(14, 7, 23, 7);
}

void PaintRemove(CGlyphPen& pen) {
  pen.Width(4.2);
  pen.Line(5, 5, 19, 19);
  pen.Line(19, 5, 5, 19);
}

// A diskette: body with a cut corner, shutter and label.
void PaintSave(CGlyphPen& pen) {
  pen.Polygon(std::array<POINT, 5>{{{2, 2}, {18, 2}, {22, 6}, {22, 22}, {2, 22}}});
  // The white parts keep their ink outline, as only the brush changes.
  pen.FillWhite();
  pen.Rect(6, 2, 10, 6);
  pen.Rect(5, 13, 14, 9);
  pen.Fill(true);
  pen.Rect(12, 3, 2.5, 4);
}

}  // namespace

void PaintPackageButton(const DRAWITEMSTRUCT& item, int button) {
  HDC dc = item.hDC;
  RECT face = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  // Shifts the glyph with the pressed face. The focus frame below starts from the item's own
  // rectangle and stays put.
  if (pressed) OffsetRect(&face, 1, 1);
  {
    CGlyphPen pen(dc, face, disabled ? GetSysColor(COLOR_GRAYTEXT) : kGlyphInk);
    switch (button) {
      case kMoveUpButton:
        PaintArrow(pen, false);
        break;
      case kMoveDownButton:
        PaintArrow(pen, true);
        break;
      case kAddPackageButton:
        PaintAdd(pen);
        break;
      case kRemoveButton:
        PaintRemove(pen);
        break;
      default:
        PaintSave(pen);
        break;
    }
  }
  if (item.itemState & ODS_FOCUS) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
}

}  // namespace varrow
