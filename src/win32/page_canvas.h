#pragma once
#include <windows.h>

#include <string>

#include "app/wizard_page_surface.h"
#include "win32/gdi_picture.h"
#include "win32/wizard_fonts.h"

namespace varrow {

COLORREF ToColorRef(PageColour colour);

// Height in logical pixels of `text` (Windows-1252) word-wrapped within `width` logical pixels
// in `font` on `context`: every line, trailing line feeds included; an empty text has none.
int WrappedTextHeight(HDC context, HFONT font, const CDpiScale& scale, int width, const std::string& text,
                      UINT alignFlags);

// The wizard's page surface on a GDI memory picture.
class CGdiPageCanvas : public CPageSurface {
 public:
  CGdiPageCanvas(CGdiPicture& picture, const CWizardFonts& fonts) : picture(picture), fonts(fonts) {}

  int PictureHeight() const override { return picture.PictureHeight(); }
  void Fill(PageColour colour) override { picture.Fill(ToColorRef(colour)); }
  void RenderPicture(int x, int y) override { picture.Render(x, y); }
  int MeasureText(PageFont font, const WizardRect& rect, const std::string& text, TextAlign align) override;
  void DrawText(PageFont font, const WizardRect& rect, const std::string& text, PageColour colour,
                TextAlign align) override;
  void DrawLines(const std::vector<std::pair<int, int>>& points, PageColour colour) override;
  void FillRect(const WizardRect& rect, PageColour colour) override;

 private:
  RECT Pixels(const WizardRect& rect) const;

  CGdiPicture& picture;
  const CWizardFonts& fonts;
};

}  // namespace varrow
