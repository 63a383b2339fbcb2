#pragma once
#include <windows.h>

#include "app/wizard_page_surface.h"
#include "win32/dpi.h"

namespace varrow {

// A font of the face "Microsoft" asked for by its cell height (ascent + descent) in logical
// pixels, in the pixels of `scale`. Where no face of that name is installed the font mapper
// chooses a plain one.
HFONT MakeWizardFont(int cellHeight, bool bold, const CDpiScale& scale);

// The five fonts of the wizard's pages, made for one screen.
class CWizardFonts {
 public:
  explicit CWizardFonts(const CDpiScale& scale);
  ~CWizardFonts();
  CWizardFonts(const CWizardFonts&) = delete;
  CWizardFonts& operator=(const CWizardFonts&) = delete;

  HFONT Get(PageFont font) const;
  HFONT Body() const { return body; }  // also the image buttons' font

 private:
  HFONT title;    // 23, normal
  HFONT line;     // 18, bold
  HFONT body;     // 14, normal
  HFONT version;  // 14, normal
  HFONT warning;  // 32, bold
};

}  // namespace varrow
