/*
 * Draws wizard pages onto the surface of a CMemoryPicture, in logical coordinates. Measuring and
 * drawing text go through the same alignment flags, fonts and text conversion, so a height
 * measured for a width matches what is drawn there later. Each drawing call makes its own painter,
 * so no pen, font or clip carries over to the next one, and a null surface is skipped.
 */
#include "gui/page_canvas.h"

#include <QFontMetrics>
#include <QPainter>

#include "gui/cp1252_text.h"

namespace varrow {
namespace {

int AlignFlags(TextAlign align) {
  const int horizontal = align == TextAlign::Right    ? Qt::AlignRight
                         : align == TextAlign::Centre ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
  return horizontal | Qt::AlignTop | Qt::TextWordWrap;
}

}  // namespace

QColor ToQColor(PageColour colour) { return QColor(colour.red, colour.green, colour.blue); }

int WrappedTextHeight(const QFont& font, int width, const std::string& text, TextAlign align) {
  if (text.empty()) return 0;
  const QFontMetrics metrics(font);
  // A width of zero or less is measured as 1. The height of 1 << 20 is merely ample room, so that
  // the width alone decides the wrapping.
  return metrics.boundingRect(QRect(0, 0, width > 0 ? width : 1, 1 << 20), AlignFlags(align), FromCp1252(text))
      .height();
}

int CPageCanvas::MeasureText(PageFont font, const WizardRect& rect, const std::string& text, TextAlign align) {
  return WrappedTextHeight(fonts.Get(font), rect.Width(), text, align);
}

void CPageCanvas::DrawText(PageFont font, const WizardRect& rect, const std::string& text, PageColour colour,
                           TextAlign align) {
  if (text.empty() || rect.Width() <= 0 || rect.Height() <= 0 || picture.Surface().isNull()) return;
  QPainter painter(&picture.Surface());
  painter.setFont(fonts.Get(font));
  painter.setPen(ToQColor(colour));
  const QRect box(rect.left, rect.top, rect.Width(), rect.Height());
  // Text that does not fit is cut at the box instead of running over its neighbours on the page.
  painter.setClipRect(box);
  painter.drawText(box, AlignFlags(align), FromCp1252(text));
}

void CPageCanvas::DrawLines(const std::vector<std::pair<int, int>>& points, PageColour colour) {
  // Three points give two segments; the shape closes only when the first point is repeated at the
  // end.
  if (points.size() < 2 || picture.Surface().isNull()) return;
  QPainter painter(&picture.Surface());
  painter.setPen(QPen(ToQColor(colour), 0));  // cosmetic: exactly one pixel, ends included
  for (std::size_t k = 1; k < points.size(); ++k)
    painter.drawLine(points[k - 1].first, points[k - 1].second, points[k].first, points[k].second);
}

void CPageCanvas::FillRect(const WizardRect& rect, PageColour colour) {
  if (rect.Width() <= 0 || rect.Height() <= 0 || picture.Surface().isNull()) return;
  QPainter painter(&picture.Surface());
  painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ToQColor(colour));
}

}  // namespace varrow
