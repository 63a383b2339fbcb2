/*
 * Stands in for the wizard's window so that its model runs without a display. The surface gives
 * fixed text sizes and records what is drawn; the view hands that surface to the model and records
 * its requests, such as blits, button redraws and the closing of the dialog. The drawing records
 * start afresh with each page, while the view's records grow until a test replaces the view.
 */
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "app/wizard_model.h"

namespace varrow::test {

// A page surface that measures every line of text at a fixed height per font, so that the
// layout of a page can be checked without a display. Trailing line feeds count as lines.
class FakeSurface : public CPageSurface {
 public:
  struct Text {
    PageFont font;
    WizardRect rect;
    std::string text;
    PageColour colour;
    TextAlign align;
  };

  explicit FakeSurface(int pictureHeight = 350) : height(pictureHeight) {}

  static int LineHeight(PageFont font) {
    switch (font) {
      case PageFont::Title:
        return 25;
      case PageFont::Line:
        return 20;
      case PageFont::Warning:
        return 35;
      default:
        return 16;
    }
  }
  // A text without a line feed is one line, so "a\n" counts as two.
  static int Lines(const std::string& text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

  int PictureHeight() const override { return height; }
  // A page starts with a fill, so the drawing records are emptied here and afterwards describe one
  // page. The fills themselves are kept.
  void Fill(PageColour colour) override {
    fills.push_back(colour);
    texts.clear();
    lines.clear();
    rects.clear();
  }
  void RenderPicture(int, int) override { ++renders; }
  // Empty text needs its own case, since Lines gives 1 for it and the layout would move down by a
  // line.
  int MeasureText(PageFont font, const WizardRect&, const std::string& text, TextAlign) override {
    return text.empty() ? 0 : Lines(text) * LineHeight(font);
  }
  void DrawText(PageFont font, const WizardRect& rect, const std::string& text, PageColour colour,
                TextAlign align) override {
    texts.push_back({font, rect, text, colour, align});
  }
  void DrawLines(const std::vector<std::pair<int, int>>& points, PageColour colour) override {
    lines.push_back({points, colour});
  }
  void FillRect(const WizardRect& rect, PageColour colour) override { rects.push_back({rect, colour}); }

  int height;
  int renders = 0;
  std::vector<PageColour> fills;
  std::vector<Text> texts;  // of the last composed page
  std::vector<std::pair<std::vector<std::pair<int, int>>, PageColour>> lines;
  std::vector<std::pair<WizardRect, PageColour>> rects;
};

class FakeView : public CWizardView {
 public:
  CPageSurface* Surface() override { return surface; }
  void ControlsChanged() override { ++controlsChanged; }
  void RedrawButton(int id) override { redrawn.push_back(id); }
  // The page number is taken at the moment of the blit, which lets a test see pages that were left
  // again at once.
  void BlitPage(const std::vector<WizardRect>& pieces, const std::optional<WizardRect>&) override {
    blits.push_back(pieces);
    if (model) pages.push_back(model->Page());
  }
  void RepaintPageControls() override { ++repaints; }
  void EndDialog(int result) override { ended.push_back(result); }

  // Null means there is no surface to draw on.
  CPageSurface* surface = nullptr;
  // Set after the model is built, as the model needs the view first; until then blits leave no
  // page number.
  const CWizardModel* model = nullptr;
  int controlsChanged = 0;
  int repaints = 0;
  std::vector<int> redrawn;
  std::vector<std::vector<WizardRect>> blits;
  std::vector<int> pages;  // the page of every blit
  std::vector<int> ended;
};

}  // namespace varrow::test
