/*
 * Paints a button as a solid background, the picture of its current state at the left, and
 * word-wrapped text in the width that remains. Pictures are appended in state order, so a state is
 * an index into that list and is checked against its size before it is stored or painted. Text,
 * colour and margin are plain fields read afresh by each paint; changing one does not schedule a
 * repaint.
 */
#include "gui/image_button.h"

#include <QFontMetrics>
#include <QPainter>

#include "gui/cp1252_text.h"

namespace varrow {

CMyMultipleImageButton::CMyMultipleImageButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CMyMultipleImageButton::~CMyMultipleImageButton() = default;

bool CMyMultipleImageButton::AddImage(const std::string& file) {
  images.push_back(std::make_unique<CMemoryPicture>(file));
  return images.back()->Loaded();
}

bool CMyMultipleImageButton::SetState(int newState, bool redraw) {
  if (newState < 0 || newState >= ImageCount()) return false;
  state = newState;
  if (redraw) repaint();
  return true;
}

int CMyMultipleImageButton::ImageHeight() const { return images.empty() ? 32 : images.front()->Height(); }

void CMyMultipleImageButton::paintEvent(QPaintEvent*) {
  if (state < 0 || state >= ImageCount()) return;
  QPainter painter(this);
  const QRect area = rect();
  const int mid = area.height() / 2;
  painter.fillRect(area, backgroundColour);

  const CMemoryPicture& picture = *images[static_cast<std::size_t>(state)];
  // Centred on the middle: a height of 42 and a picture 32 high give mid = 21 and a top of 21 - 16
  // = 5.
  picture.CopyToWindow(painter, 0, 0, picture.Width(), picture.Height(), 0, mid - picture.Height() / 2);
  // The keyboard's place: a dotted frame just inside the edges, over picture and text.
  if (hasFocus()) {
    painter.save();
    painter.setPen(QPen(QColor(Qt::black), 0, Qt::DotLine));
    painter.drawRect(area.adjusted(1, 1, -2, -2));
    painter.restore();
  }

  if (text.empty()) return;
  // Measured within the margins, then centred on the middle; a taller text is cut by the edges.
  const int left = picture.Width() + textMargin;
  // With a button 295 wide, a picture 32 wide and a margin of 8, left is 40 and the text gets 295
  // - 8 - 40 = 247.
  const int width = area.width() - textMargin - left;
  if (width <= 0) return;
  const QString shown = FromCp1252(text);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  const int textHeight = QFontMetrics(font()).boundingRect(QRect(0, 0, width, 1 << 20), flags, shown).height();
  const QRect box(left, mid - textHeight / 2, width, 2 * (textHeight / 2));
  painter.setFont(font());
  painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(kDisabledTextColour));
  painter.drawText(box, flags, shown);
}

}  // namespace varrow
