// Composition of the wizard's pages in the off-screen surface.
#include <algorithm>
#include <cstdio>

#include "app/wizard_model.h"
#include "results/string_table.h"

namespace varrow {

namespace {
// All page text and the progress bars share this column, 295 pixels wide.
constexpr int kTextLeft = 185;
constexpr int kTextRight = 480;
}  // namespace

std::vector<WizardRect> BlitPieces(const std::optional<WizardRect>& protectedRect, int pictureHeight,
                                   int surfaceWidth) {
  std::vector<WizardRect> pieces;
  auto add = [&](int x, int y, int width, int height) {
    // Drops bands without area. A protected rectangle that reaches below the picture gives the
    // bottom band a negative height, for example, and one at the left edge gives a left band of
    // width 0.
    if (width > 0 && height > 0) pieces.push_back(WizardRect::At(x, y, width, height));
  };
  if (!protectedRect) {
    add(0, 0, surfaceWidth, pictureHeight);
    return pieces;
  }
  const WizardRect& p = *protectedRect;
  // For a protected rectangle from 100 to 123 and a picture 350 high, the top band covers rows 0
  // to 99 and the bottom band is 227 high from row 123.
  add(0, 0, surfaceWidth, p.top);
  add(0, p.bottom, surfaceWidth, pictureHeight - p.bottom);
  add(0, p.top, p.left, p.bottom - p.top);
  add(p.right, p.top, surfaceWidth, p.bottom - p.top);
  return pieces;
}

// For a frame from 185 to 480 the fill has 292 columns to grow into: 33 percent gives 96.36, cut
// to 96, so the result is 283. At 0 percent the result is 187, where the fill starts, so nothing
// is painted.
int ProgressFillEnd(const WizardRect& frame, int percent) {
  percent = std::clamp(percent, 0, 100);
  return frame.left + 2 + static_cast<int>((frame.right - frame.left - 3) * 0.01 * percent);
}

// Draws at textTop and moves it down by the measured height, so successive calls stack. The order
// of calls is therefore the layout of the page.
void CWizardModel::DrawText(PageFont font, const std::string& text) {
  CPageSurface* surface = view.Surface();
  if (!surface) return;
  const int height = surface->MeasureText(font, {kTextLeft, textTop, kTextRight, 200}, text, TextAlign::Left);
  surface->DrawText(font, {kTextLeft, textTop, kTextRight, textTop + height}, text, kPageBlack, TextAlign::Left);
  textTop += height;
}

void CWizardModel::DrawTitle(const std::string& text) { DrawText(PageFont::Title, text); }

void CWizardModel::DrawBody(const std::string& text) { DrawText(PageFont::Body, text); }

void CWizardModel::DrawProgressLine(const std::string& text, int percent) {
  DrawText(PageFont::Line, text);
  // The bar starts 5 pixels below the text and is 21 high, and 5 more are left under it. If the
  // text ends at 60, the bar spans 65 to 86 and the next line starts at 91.
  DrawProgressBar({kTextLeft, textTop + 5, kTextRight, textTop + 26}, percent);
  textTop += 31;
}

void CWizardModel::DrawProgressBar(const WizardRect& rect, int percent) {
  CPageSurface* surface = view.Surface();
  if (!surface) return;
  surface->DrawLines({{rect.left, rect.top},
                      {rect.right, rect.top},
                      {rect.right, rect.bottom},
                      {rect.left, rect.bottom},
                      {rect.left, rect.top}},
                     kPageBlack);
  // Leaves one blank pixel between the frame and the fill: the frame lines lie on the rectangle's
  // edges, the fill starts two pixels in, and its right and bottom are exclusive.
  surface->FillRect({rect.left + 2, rect.top + 2, ProgressFillEnd(rect, percent), rect.bottom - 1}, kProgressFill);
}

void CWizardModel::DrawMonitorVersion() {
  CPageSurface* surface = view.Surface();
  if (!surface) return;
  char text[64];
  std::snprintf(text, sizeof text, "Printer monitor version: %02Xh, %02Xh.", engine.monitorVersion[0].load(),
                engine.monitorVersion[1].load());
  // Anchored 20 pixels above the bottom of the picture and grown upwards by the measured height.
  // It leaves textTop alone, so it can be drawn before the title.
  const int bottom = surface->PictureHeight() - 20;
  const int height =
      surface->MeasureText(PageFont::Version, {kTextLeft, bottom, kTextRight, bottom}, text, TextAlign::Right);
  surface->DrawText(PageFont::Version, {kTextLeft, bottom - height, kTextRight, bottom}, text, kPageBlack,
                    TextAlign::Right);
}

void CWizardModel::DrawResetWarning() {
  CPageSurface* surface = view.Surface();
  if (!surface) return;
  // Has a fixed place from row 180 down, independent of textTop.
  surface->DrawText(PageFont::Warning, {kTextLeft, 180, kTextRight, surface->PictureHeight()},
                    "Do not reset the printer while programming!", kWarningRed, TextAlign::Centre);
}

// The three task buttons, one under the other, each as high as its picture.
void CWizardModel::DrawTaskPage() {
  DrawTitle(LoadText(kTextTaskTitle) + "\n");
  int y = textTop;
  for (int id : {kIdFlash, kIdPackageManager, kIdShowHelp}) {
    WizardControl& button = Mutable(id);
    // With the default picture height of 32 a button is 42 high and the next starts 62 lower: from
    // 60, the tops are 60, 122 and 184.
    const int height = button.imageHeight + 10;
    button.rect = WizardRect::At(185, y, 295, height);
    y += height + 20;
  }
  protectedRect = Control(kIdShowHelp).rect;
}

void CWizardModel::DrawFirmwarePage() {
  // Each draw replaces the edit text with the stored setting, so a new path must be in the
  // settings to be shown.
  editText = settings.GetString("General", "Firmware File", "");
  DrawTitle(LoadText(kTextFirmwareFileTitle) + "\n");
  DrawBody(LoadText(kTextFirmwareFileBody));
  Mutable(kIdEdit).rect = WizardRect::At(174, 100, 286, 23);
  Mutable(kIdBrowse).rect = WizardRect::At(460, 100, 30, 23);
  Mutable(kIdManualPack).rect = WizardRect::At(194, 133, 276, 30);
  Mutable(kIdAllowGetData).rect = WizardRect::At(214, 173, 256, 40);
  Mutable(kIdRemoveCustomParam).rect = WizardRect::At(194, 243, 276, 30);
  Mutable(kIdRemoveCustomOpto).rect = WizardRect::At(194, 283, 276, 30);
  // Covers the edit field and "..." together: 174 to 460 and 460 to 490, rows 100 to 123. Change
  // it along with their places above.
  protectedRect = WizardRect{174, 100, 490, 123};
}

// A serial reflash shows its status and total; a package update its monitor and both bars.
void CWizardModel::DrawProgressPage() {
  // Taken once per draw, so texts, percentages and mode come from the same call. An empty
  // progressSource falls back to the engine.
  const ProgressTexts progress = progressSource ? progressSource() : engine.Progress();
  if (progress.pldMode) {
    DrawTitle(progress.statusText + "\n");
    char total[32];
    std::snprintf(total, sizeof total, "Total: %d%%", progress.totalPercent);
    DrawProgressLine(total, progress.totalPercent);
    DrawResetWarning();
    return;
  }
  // Two zeros mean there is no version to show.
  if (engine.monitorVersion[0] != 0 || engine.monitorVersion[1] != 0) DrawMonitorVersion();
  DrawTitle(progress.statusText + "\n");
  if (progress.showTotal) DrawProgressLine(progress.totalText, progress.totalPercent);
  if (progress.showProgress) DrawProgressLine(progress.progressText, progress.progressPercent);
}

void CWizardModel::DrawPageContents(int pictureHeight) {
  switch (page) {
    case kPageWelcome:
      DrawTitle(LoadText(kTextWelcomeTitle) + "\n");
      DrawBody(LoadText(kTextWelcomeBody));
      break;
    case kPageTask:
      DrawTaskPage();
      break;
    case kPagePrinter:
      DrawTitle(LoadText(kTextSelectPrinterTitle) + "\n");
      DrawBody(LoadText(kTextSelectPrinterBody) + "\n");
      // The tree fills the page down to 10 pixels above the picture's bottom, so its height
      // follows the loaded picture.
      Mutable(kIdTree).rect = {174, 100, 490, pictureHeight - 10};
      protectedRect = Control(kIdTree).rect;
      break;
    case kPageFirmware:
      DrawFirmwarePage();
      break;
    case kPageOutputFile:
      editText = settings.GetString("General", "Output Binary", "");
      DrawTitle(LoadText(kTextOutputFileTitle) + "\n");
      DrawBody(LoadText(kTextOutputFileBody));
      Mutable(kIdEdit).rect = WizardRect::At(174, 150, 286, 23);
      Mutable(kIdBrowse).rect = WizardRect::At(460, 150, 30, 23);
      protectedRect = WizardRect{174, 150, 490, 173};
      break;
    case kPageProtection: {
      DrawTitle(LoadText(kTextProtectionTitle) + "\n");
      DrawBody(LoadText(kTextProtectionBody));
      // The buttons follow the end of the body text. With y at 105 they span 105 to 155 and 165 to
      // 215.
      const int y = textTop + 5;
      Mutable(kIdCryptB4).rect = WizardRect::At(194, y, 276, 50);
      Mutable(kIdCryptAfter).rect = WizardRect::At(194, y + 60, 276, 50);
      protectedRect = Control(kIdCryptAfter).rect;
      break;
    }
    case kPageProgress:
      DrawProgressPage();
      break;
    case kPageFailed:
      DrawTitle(engine.finishTitle);
      DrawBody("\n" + engine.finishDetails);
      break;
    case kPageDone:
      DrawTitle(LoadText(kTextUpdated) + "\n");
      DrawBody("");
      break;
    default:
      break;
  }
}

// Composes the page off-screen, then shows it. Drawing the contents also places the controls and
// sets protectedRect, so ControlsChanged and BlitPage must come after it. The controls are
// repainted last, because the copied pieces can cover those outside the protected rectangle.
// Without a surface nothing is drawn or placed.
void CWizardModel::DrawPage() {
  CPageSurface* surface = view.Surface();
  if (!surface) return;
  // Pages that set no rectangle need it cleared, or the area of the previous page's control would
  // be left out of the copy.
  protectedRect.reset();
  textTop = 20;
  surface->Fill(kPageWhite);
  surface->RenderPicture(0, 0);
  const int pictureHeight = surface->PictureHeight();
  DrawPageContents(pictureHeight);
  view.ControlsChanged();
  view.BlitPage(BlitPieces(protectedRect, pictureHeight), protectedRect);
  view.RepaintPageControls();
}

}  // namespace varrow
