#include "gui/wizard_fonts.h"

#include <QFontMetrics>
#include <QStringList>

namespace varrow {

void InstallFaceSubstitutes() {
  // There is no face of that name here. As the system the wizard comes from would, map it to a
  // plain, narrow sans-serif face when one is installed; else the font matcher picks its default.
  static const bool installed = [] {
    const QStringList faces = {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                               QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    QFont::insertSubstitutions(QStringLiteral("Microsoft"), faces);
    return true;
  }();
  (void)installed;
}

QFont MakeWizardFont(int cellHeight, bool bold) {
  InstallFaceSubstitutes();
  QFont font(QStringLiteral("Microsoft"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  for (int size = cellHeight; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= cellHeight) break;
  }
  return font;
}

WizardFonts::WizardFonts()
    : titleFont(MakeWizardFont(23, false)),
      lineFont(MakeWizardFont(18, true)),
      bodyFont(MakeWizardFont(14, false)),
      versionFont(MakeWizardFont(14, false)),
      warningFont(MakeWizardFont(32, true)) {}

const QFont& WizardFonts::Get(PageFont font) const {
  switch (font) {
    case PageFont::Title:
      return titleFont;
    case PageFont::Line:
      return lineFont;
    case PageFont::Version:
      return versionFont;
    case PageFont::Warning:
      return warningFont;
    case PageFont::Body:
      break;
  }
  return bodyFont;
}

}  // namespace varrow
