#pragma once
#include <QAbstractButton>
#include <QColor>
#include <memory>
#include <string>
#include <vector>

#include "gui/memory_picture.h"

namespace varrow {

// A push button drawn by its owner: one of several pictures, chosen by a state number, beside a
// word-wrapped text. The wizard uses it for its action buttons and its check boxes (pictures
// off, on and disabled).
class CMyMultipleImageButton : public QAbstractButton {
 public:
  explicit CMyMultipleImageButton(QWidget* parent = nullptr);
  ~CMyMultipleImageButton() override;

  // Appends a picture for the next state, also when the file does not load; true when it did.
  bool AddImage(const std::string& file);
  // False for a state that has no picture; otherwise stores it and, with redraw, repaints now.
  bool SetState(int newState, bool redraw);
  int GetState() const { return state; }
  // Height of the first picture's surface; 32 without pictures.
  int ImageHeight() const;
  int ImageCount() const { return static_cast<int>(images.size()); }

  std::string text;
  QColor backgroundColour{255, 255, 255};
  int textMargin = 0;

  static constexpr QRgb kDisabledTextColour = qRgb(204, 204, 204);

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override { return {295, 42}; }

 private:
  std::vector<std::unique_ptr<CMemoryPicture>> images;
  int state = 0;
};

}  // namespace varrow
