/*
 * Creates the five page fonts for one scale and hands out their handles by role. The sizes are
 * fixed in the constructor, so another scale needs a new object, and handles from Get or Body are
 * valid only as long as the object that owns them.
 */
#include "win32/wizard_fonts.h"

namespace varrow {

HFONT MakeWizardFont(int cellHeight, bool bold, const CDpiScale& scale) {
  // A positive height asks for the cell height, as the page's fonts are specified.
  return CreateFontW(scale.ToPixels(cellHeight), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"Microsoft");
}

CWizardFonts::CWizardFonts(const CDpiScale& scale)
    : title(MakeWizardFont(23, false, scale)),
      line(MakeWizardFont(18, true, scale)),
      body(MakeWizardFont(14, false, scale)),
      version(MakeWizardFont(14, false, scale)),
      warning(MakeWizardFont(32, true, scale)) {}

CWizardFonts::~CWizardFonts() {
  // CreateFontW returns null on failure, so a slot may be empty.
  for (HFONT font : {title, line, body, version, warning})
    if (font) DeleteObject(font);
}

HFONT CWizardFonts::Get(PageFont font) const {
  switch (font) {
    case PageFont::Title:
      return title;
    case PageFont::Line:
      return line;
    case PageFont::Version:
      return version;
    case PageFont::Warning:
      return warning;
    // Body shares the last return with any value outside the enumeration.
    case PageFont::Body:
      break;
  }
  return body;
}

}  // namespace varrow
