#pragma once
#include "app/wizard_page_surface.h"
#include "gui/memory_picture.h"
#include "gui/wizard_fonts.h"

namespace varrow {

QColor ToQColor(PageColour colour);

// Text height the way the page drawing counts it: every line, trailing line feeds included;
// an empty text has no height.
int WrappedTextHeight(const QFont& font, int width, const std::string& text, TextAlign align);

// The wizard's page surface on a CMemoryPicture.
class CPageCanvas : public CPageSurface {
 public:
  CPageCanvas(CMemoryPicture& picture, const WizardFonts& fonts) : picture(picture), fonts(fonts) {}

  int PictureHeight() const override { return picture.PictureHeight(); }
  void Fill(PageColour colour) override { picture.Fill(ToQColor(colour)); }
  void RenderPicture(int x, int y) override { picture.Render(x, y); }
  int MeasureText(PageFont font, const WizardRect& rect, const std::string& text, TextAlign align) override;
  void DrawText(PageFont font, const WizardRect& rect, const std::string& text, PageColour colour,
                TextAlign align) override;
  void DrawLines(const std::vector<std::pair<int, int>>& points, PageColour colour) override;
  void FillRect(const WizardRect& rect, PageColour colour) override;

 private:
  CMemoryPicture& picture;
  const WizardFonts& fonts;
};

}  // namespace varrow
