#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

// A rectangle in window pixels; right and bottom are outside it, as in every drawing call here.
struct WizardRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static WizardRect At(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const WizardRect&) const = default;
};

struct PageColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PageColour&) const = default;
};

constexpr PageColour kPageWhite{255, 255, 255};
constexpr PageColour kPageBlack{0, 0, 0};
constexpr PageColour kProgressFill{49, 106, 197};
constexpr PageColour kWarningRed{255, 0, 0};

// The five fonts of the page drawing.
enum class PageFont { Title, Line, Body, Version, Warning };

enum class TextAlign { Left, Right, Centre };

// The wizard's off-screen page surface: a window-sized picture with the background picture
// loaded into it. The view implements it on its toolkit; tests measure text their own way.
class CPageSurface {
 public:
  virtual ~CPageSurface() = default;

  // Height in pixels of the loaded background picture; 1 when none was loaded.
  virtual int PictureHeight() const = 0;
  virtual void Fill(PageColour colour) = 0;
  // Draws the background picture at its own size; nothing when there is none.
  virtual void RenderPicture(int x, int y) = 0;
  // Height of `text` word-wrapped within the width of `rect`.
  virtual int MeasureText(PageFont font, const WizardRect& rect, const std::string& text, TextAlign align) = 0;
  // Word-wrapped text on a transparent background, clipped to `rect`.
  virtual void DrawText(PageFont font, const WizardRect& rect, const std::string& text, PageColour colour,
                        TextAlign align) = 0;
  // One-pixel lines through the points in order, end points included.
  virtual void DrawLines(const std::vector<std::pair<int, int>>& points, PageColour colour) = 0;
  // Fills left..right-1 by top..bottom-1; an empty rectangle paints nothing.
  virtual void FillRect(const WizardRect& rect, PageColour colour) = 0;
};

// The pieces of the surface copied to the window: the whole picture height without a
// protected rectangle, else the four bands around it. Pieces without area are left out.
std::vector<WizardRect> BlitPieces(const std::optional<WizardRect>& protectedRect, int pictureHeight,
                                   int surfaceWidth = 500);

// The first column that a progress bar in `frame` leaves unfilled (percent clamped to 0..100).
int ProgressFillEnd(const WizardRect& frame, int percent);

}  // namespace varrow
