#pragma once
#include <QFont>

#include "app/wizard_page_surface.h"

namespace varrow {

// The faces that stand in for "Microsoft", which does not exist here: the first one installed
// of DejaVu Sans Condensed, Liberation Sans Narrow, Liberation Sans and Arial; with none of them
// the font matcher's default sans-serif face.
void InstallFaceSubstitutes();

// A font of the face "Microsoft" whose cell (ascent + descent) is at most `cellHeight` pixels,
// as a font asked for by its cell height.
QFont MakeWizardFont(int cellHeight, bool bold);

// The five fonts of the wizard's pages.
struct WizardFonts {
  WizardFonts();
  const QFont& Get(PageFont font) const;

  QFont titleFont;    // 23, normal
  QFont lineFont;     // 18, bold
  QFont bodyFont;     // 14, normal; also the image buttons' font
  QFont versionFont;  // 14, normal
  QFont warningFont;  // 32, bold
};

}  // namespace varrow
