// varrow-art: draws the wizard's pictures into a SetupData folder at build time.
//   varrow-art OUTPUT_FOLDER
// One palette and one line weight for all of them, so that the page, the buttons and the tree
// belong together. Nothing here uses a font: the pictures look the same on every build machine.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kBlue(49, 106, 197);
const QColor kNavy(28, 52, 102);
const QColor kLight(220, 231, 247);
const QColor kInk(38, 52, 77);
const QColor kPaper(250, 252, 255);
const QColor kGreen(60, 195, 106);
const QColor kMuted(204, 204, 204);
constexpr int kDotsPerMeter = 3780;  // 96 per inch: shown at their own size on such a screen
// The page and button pictures hold twice the pixels at twice the density: the same size on
// screen, and sharp where a logical pixel is two.
constexpr int kPictureScale = 2;

// Drawn in logical pixels; `scale` pixels per logical pixel.
QImage Canvas(int width, int height, bool alpha = false, int scale = kPictureScale) {
  QImage image(width * scale, height * scale, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
  image.setDevicePixelRatio(scale);
  image.setDotsPerMeterX(kDotsPerMeter * scale);
  image.setDotsPerMeterY(kDotsPerMeter * scale);
  return image;
}

void Smooth(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A receipt printer seen from the front: body, paper slot, a receipt coming out of the top and a
// status light. `box` is where the body sits; the receipt rises above it.
void DrawPrinter(QPainter& painter, const QRectF& box, const QColor& body, const QColor& line, bool receipt) {
  const qreal w = box.width();
  const qreal h = box.height();
  if (receipt) {
    QPainterPath paper;
    const QRectF sheet(box.left() + w * 0.22, box.top() - h * 0.75, w * 0.56, h * 0.95);
    paper.moveTo(sheet.bottomLeft());
    paper.lineTo(sheet.left(), sheet.top() + h * 0.06);
    const int teeth = 6;
    for (int k = 0; k < teeth; ++k) {
      const qreal x1 = sheet.left() + sheet.width() * (k + 0.5) / teeth;
      const qreal x2 = sheet.left() + sheet.width() * (k + 1) / teeth;
      paper.lineTo(x1, sheet.top());
      paper.lineTo(x2, sheet.top() + h * 0.06);
    }
    paper.lineTo(sheet.bottomRight());
    paper.closeSubpath();
    painter.setPen(QPen(line, std::max<qreal>(1.0, w / 60)));
    painter.setBrush(kPaper);
    painter.drawPath(paper);
    painter.setPen(QPen(kMuted, std::max<qreal>(1.0, h / 28), Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 4; ++k) {
      const qreal y = sheet.top() + h * (0.22 + 0.14 * k);
      const qreal right = sheet.right() - sheet.width() * (k % 2 == 0 ? 0.18 : 0.38);
      painter.drawLine(QPointF(sheet.left() + sheet.width() * 0.16, y), QPointF(right, y));
    }
  }
  painter.setPen(QPen(line, std::max<qreal>(1.0, w / 60)));
  painter.setBrush(body);
  painter.drawRoundedRect(box, w * 0.1, w * 0.1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(line);
  painter.drawRoundedRect(QRectF(box.left() + w * 0.14, box.top() + h * 0.16, w * 0.72, h * 0.09), h * 0.04, h * 0.04);
  painter.setBrush(kGreen);
  painter.drawEllipse(QPointF(box.right() - w * 0.16, box.bottom() - h * 0.24), w * 0.05, w * 0.05);
  painter.setBrush(line);
  painter.drawRoundedRect(QRectF(box.left() + w * 0.14, box.bottom() - h * 0.3, w * 0.3, h * 0.12), h * 0.05, h * 0.05);
}

QImage Background() {
  QImage image = Canvas(500, 350);
  QPainter painter(&image);
  Smooth(painter);
  const QRectF panel(0, 0, 166, 350);
  QLinearGradient fall(panel.topLeft(), panel.bottomLeft());
  fall.setColorAt(0, kBlue);
  fall.setColorAt(1, kNavy);
  painter.fillRect(panel, fall);
  // Soft rings behind the printer.
  painter.setPen(QPen(QColor(255, 255, 255, 26), 14));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(83, 150), 74, 74);
  painter.setPen(QPen(QColor(255, 255, 255, 16), 10));
  painter.drawEllipse(QPointF(83, 150), 104, 104);
  QRadialGradient shadow(QPointF(83, 196), 56);
  shadow.setColorAt(0, QColor(0, 0, 0, 70));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shadow);
  painter.drawEllipse(QPointF(83, 196), 56, 9);
  DrawPrinter(painter, QRectF(35, 128, 96, 62), QColor(244, 247, 252), kInk, true);
  // Three steps of an update, the first one done.
  for (int k = 0; k < 3; ++k) {
    painter.setBrush(QColor(255, 255, 255, k == 0 ? 230 : 110));
    painter.drawEllipse(QPointF(63 + 20 * k, 246), 4.5, 4.5);
  }
  painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
  painter.drawLine(QPointF(24, 300), QPointF(142, 300));
  // The page ends above the navigation buttons.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(kLight.darker(115));
  painter.drawLine(166, 349, 499, 349);
  return image;
}

QImage PrinterButton() {
  QImage image = Canvas(48, 48);
  QPainter painter(&image);
  Smooth(painter);
  DrawPrinter(painter, QRectF(5, 22, 38, 20), kBlue, kNavy, true);
  // The arrow of an update going into the printer.
  painter.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(39, 3), QPointF(39, 14));
  painter.drawLine(QPointF(35, 10), QPointF(39, 14));
  painter.drawLine(QPointF(43, 10), QPointF(39, 14));
  return image;
}

// A package seen from above a corner: its lid and two sides in `box`.
void DrawBox(QPainter& painter, const QRectF& box, qreal pen) {
  const qreal x = box.left(), w = box.width(), y = box.top(), h = box.height();
  const qreal centre = x + w / 2;
  const QPointF top(centre, y), left(x, y + h * 9 / 37), right(x + w, y + h * 9 / 37), middle(centre, y + h * 18 / 37),
      bottom(centre, y + h), lowLeft(x, y + h * 28 / 37), lowRight(x + w, y + h * 28 / 37);
  painter.setPen(QPen(kNavy, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(kLight);
  painter.drawPolygon(QPolygonF({top, right, middle, left}));
  painter.setBrush(kBlue);
  painter.drawPolygon(QPolygonF({left, middle, bottom, lowLeft}));
  painter.setBrush(kNavy);
  painter.drawPolygon(QPolygonF({middle, right, lowRight, bottom}));
}

QImage PackageButton() {
  QImage image = Canvas(48, 48);
  QPainter painter(&image);
  Smooth(painter);
  DrawBox(painter, QRectF(6, 6, 36, 37), 1.2);
  // A new package: the plus badge.
  painter.setPen(QPen(Qt::white, 1.5));
  painter.setBrush(kGreen);
  painter.drawEllipse(QPointF(37, 37), 9, 9);
  painter.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(37, 32.5), QPointF(37, 41.5));
  painter.drawLine(QPointF(32.5, 37), QPointF(41.5, 37));
  return image;
}

QImage HelpButton() {
  QImage image = Canvas(48, 48);
  QPainter painter(&image);
  Smooth(painter);
  painter.setPen(QPen(kNavy, 1.2));
  painter.setBrush(kBlue);
  painter.drawEllipse(QPointF(24, 24), 19, 19);
  QPainterPath mark;
  mark.moveTo(17.5, 19);
  mark.arcTo(QRectF(17.5, 11.5, 13, 13), 180, -250);
  mark.quadTo(24, 26, 24, 29.5);
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(mark);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(24, 36), 2.6, 2.6);
  return image;
}

// The write-protection states: an open and a closed padlock.
QImage Padlock(bool locked) {
  QImage image = Canvas(40, 40);
  QPainter painter(&image);
  Smooth(painter);
  const QColor body = locked ? kBlue : kLight;
  const QColor edge = locked ? kNavy : kBlue;
  QPainterPath shackle;
  const qreal lift = locked ? 0 : 6;
  shackle.moveTo(13, 19 - lift + (locked ? 0 : 6));
  shackle.lineTo(13, 13 - lift);
  shackle.arcTo(QRectF(13, 6 - lift, 14, 14), 180, -180);
  shackle.lineTo(27, 19);
  painter.setPen(QPen(edge, 3.2, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shackle);
  painter.setPen(QPen(edge, 1.4));
  painter.setBrush(body);
  painter.drawRoundedRect(QRectF(8, 18, 24, 17), 3.5, 3.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(locked ? Qt::white : kBlue);
  painter.drawEllipse(QPointF(20, 24.5), 2.6, 2.6);
  painter.drawRect(QRectF(19, 25, 2, 5));
  return image;
}

QImage CheckBox(int state) {
  QImage image = Canvas(20, 20);
  QPainter painter(&image);
  Smooth(painter);
  const bool on = state == 1, disabled = state == 2;
  painter.setPen(QPen(disabled ? kMuted : kBlue, 1.5));
  painter.setBrush(disabled ? QColor(240, 240, 240) : on ? kBlue : Qt::white);
  painter.drawRoundedRect(QRectF(2.75, 2.75, 14.5, 14.5), 2.5, 2.5);
  if (on) {
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(6, 10.2), QPointF(8.8, 13), QPointF(14, 7)}));
  }
  return image;
}

// One 16 x 16 tree image, drawn smooth on transparency, then laid on pure green (the list's
// transparent colour) without half-green edges.
void TreeCell(QImage& strip, int index, const std::function<void(QPainter&)>& draw) {
  QImage cell(16, 16, QImage::Format_ARGB32);
  cell.fill(QColor(0, 0, 0, 0));
  {
    QPainter painter(&cell);
    Smooth(painter);
    draw(painter);
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QColor colour = cell.pixelColor(x, y);
      strip.setPixelColor(
          index * 16 + x, y,
          colour.alpha() < 110 ? QColor(0, 255, 0) : QColor(colour.red(), colour.green(), colour.blue()));
    }
}

QImage TreeImages() {
  QImage strip(11 * 16, 16, QImage::Format_RGB32);
  strip.fill(QColor(0, 255, 0));
  strip.setDotsPerMeterX(kDotsPerMeter);
  strip.setDotsPerMeterY(kDotsPerMeter);
  auto printer = [](QPainter& p) { DrawPrinter(p, QRectF(1.5, 6.5, 13, 8), kBlue, kNavy, true); };
  // 0: a message of the search (a magnifier).
  TreeCell(strip, 0, [](QPainter& p) {
    p.setPen(QPen(kNavy, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(kLight);
    p.drawEllipse(QPointF(6.5, 6.5), 4.2, 4.2);
    p.drawLine(QPointF(9.6, 9.6), QPointF(14, 14));
  });
  // 1: serial printers (a nine-pin connector).
  TreeCell(strip, 1, [](QPainter& p) {
    p.setPen(QPen(kNavy, 1.2));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({QPointF(1, 4), QPointF(15, 4), QPointF(13, 12), QPointF(3, 12)}));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int k = 0; k < 5; ++k) p.drawEllipse(QPointF(3.8 + 2.1 * k, 6.7), 0.9, 0.9);
    for (int k = 0; k < 4; ++k) p.drawEllipse(QPointF(4.9 + 2.1 * k, 9.4), 0.9, 0.9);
  });
  // 2: USB printers (the trident).
  TreeCell(strip, 2, [](QPainter& p) {
    p.setPen(QPen(kBlue, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(8, 3.5), QPointF(8, 13));
    p.drawPolyline(QPolygonF({QPointF(8, 10.5), QPointF(4, 8), QPointF(4, 6)}));
    p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(12, 6.5), QPointF(12, 5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawPolygon(QPolygonF({QPointF(8, 0.5), QPointF(10.5, 4), QPointF(5.5, 4)}));
    p.drawEllipse(QPointF(8, 13.5), 2, 2);
    p.drawEllipse(QPointF(4, 5), 1.6, 1.6);
    p.drawRect(QRectF(10.6, 3.4, 2.8, 2.8));
  });
  // 6: network printers (three linked nodes).
  TreeCell(strip, 6, [](QPainter& p) {
    p.setPen(QPen(kNavy, 1.4));
    p.drawLine(QPointF(8, 4), QPointF(3.5, 12));
    p.drawLine(QPointF(8, 4), QPointF(12.5, 12));
    p.drawLine(QPointF(3.5, 12), QPointF(12.5, 12));
    p.setBrush(kBlue);
    for (const QPointF& node : {QPointF(8, 4), QPointF(3.5, 12), QPointF(12.5, 12)}) p.drawEllipse(node, 2.6, 2.6);
  });
  for (int index : {3, 4, 5, 7, 8, 9, 10}) TreeCell(strip, index, printer);
  return strip;
}

// The package manager's element images: image type + 1 for each of the 22 element types, and
// image 0 for an element of no known type. Pure green is the list's transparent colour.
void Sheet(QPainter& p, const QColor& fill) {
  QPainterPath sheet;
  sheet.moveTo(3, 1.5);
  sheet.lineTo(10, 1.5);
  sheet.lineTo(13, 4.5);
  sheet.lineTo(13, 14.5);
  sheet.lineTo(3, 14.5);
  sheet.closeSubpath();
  p.setPen(QPen(kNavy, 1.1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(fill);
  p.drawPath(sheet);
}

void Lines(QPainter& p, const QColor& ink, int count, qreal top = 5.5) {
  p.setPen(QPen(ink, 1.2));
  for (int k = 0; k < count; ++k) p.drawLine(QPointF(5, top + 2.5 * k), QPointF(11, top + 2.5 * k));
}

// A capital letter A of strokes, with a mark beside it for the font kinds.
void Letter(QPainter& p, const QColor& ink) {
  p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(1.5, 14.5), QPointF(6, 1.8), QPointF(10.5, 14.5)}));
  p.drawLine(QPointF(3.3, 10), QPointF(8.7, 10));
}

void Badge(QPainter& p, const QColor& fill) {
  p.setPen(QPen(Qt::white, 0.8));
  p.setBrush(fill);
  p.drawEllipse(QPointF(12, 11.5), 3.6, 3.6);
}

void Cylinder(QPainter& p, qreal top, qreal height, const QColor& fill) {
  p.setPen(QPen(kNavy, 1));
  p.setBrush(fill);
  p.drawRect(QRectF(2.5, top + 1.5, 11, height - 3));
  p.drawEllipse(QRectF(2.5, top + height - 3, 11, 3));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(3, top + 1.5, 10, height - 3));
  p.setPen(QPen(kNavy, 1));
  p.setBrush(fill.lighter(130));
  p.drawEllipse(QRectF(2.5, top, 11, 3));
}

void Chip(QPainter& p, const QColor& fill) {
  p.setPen(QPen(kNavy, 1.2));
  for (int k = 0; k < 3; ++k) {
    const qreal at = 5 + 3 * k;
    p.drawLine(QPointF(at, 0.5), QPointF(at, 3));
    p.drawLine(QPointF(at, 13), QPointF(at, 15.5));
    p.drawLine(QPointF(0.5, at), QPointF(3, at));
    p.drawLine(QPointF(13, at), QPointF(15.5, at));
  }
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
}

void Gear(QPainter& p, const QColor& fill) {
  p.setPen(QPen(fill, 3, Qt::SolidLine, Qt::RoundCap));
  for (int k = 0; k < 8; ++k) {
    const qreal a = k * 3.14159265 / 4;
    p.drawLine(QPointF(8 + 4.2 * std::cos(a), 8 + 4.2 * std::sin(a)),
               QPointF(8 + 6.6 * std::cos(a), 8 + 6.6 * std::sin(a)));
  }
  p.setPen(QPen(kNavy, 1));
  p.setBrush(fill);
  p.drawEllipse(QPointF(8, 8), 5, 5);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 8), 2, 2);
}

// The element tree's own colours beside the palette.
const QColor kTreeGrey(150, 150, 150);
const QColor kTreeOrange(230, 140, 40);
const QColor kTreeRed(205, 70, 60);

// 0 to 4: the sheets (no known type, INDEX, FILE_EMPTY, DATA, QOR_PROD_DATA).
void SheetImages(QImage& strip) {
  const QColor& grey = kTreeGrey;
  // 0: no known type.
  TreeCell(strip, 0, [&](QPainter& p) {
    Sheet(p, QColor(240, 240, 240));
    p.setPen(QPen(grey, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 9), QPointF(10.5, 9));
  });
  // INDEX: the file-entry table.
  TreeCell(strip, 1, [&](QPainter& p) {
    p.setPen(QPen(kNavy, 1));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(kBlue);
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    for (qreal y : {8.0, 10.5}) p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
    p.drawLine(QPointF(6, 5.5), QPointF(6, 13.5));
  });
  // FILE_EMPTY: a blank sheet.
  TreeCell(strip, 2, [&](QPainter& p) { Sheet(p, kPaper); });
  // DATA: a written sheet.
  TreeCell(strip, 3, [&](QPainter& p) {
    Sheet(p, kPaper);
    Lines(p, kBlue, 4);
  });
  // QOR_PROD_DATA: production data, a sheet with a seal.
  TreeCell(strip, 4, [&](QPainter& p) {
    Sheet(p, kPaper);
    Lines(p, kMuted, 2);
    Badge(p, kGreen);
  });
}

// 5 to 10: FIRMWARE and the fonts.
void FirmwareAndFontImages(QImage& strip) {
  const QColor& orange = kTreeOrange;
  // FIRMWARE: a chip.
  TreeCell(strip, 5, [&](QPainter& p) { Chip(p, kBlue); });
  // FONT, FONT_A, FONT_B, FONT_EXT, FONT_DL: letters.
  TreeCell(strip, 6, [&](QPainter& p) { Letter(p, kNavy); });
  TreeCell(strip, 7, [&](QPainter& p) {
    Letter(p, kBlue);
    Badge(p, kBlue);
  });
  TreeCell(strip, 8, [&](QPainter& p) {
    Letter(p, kBlue);
    Badge(p, orange);
  });
  TreeCell(strip, 9, [&](QPainter& p) {
    Letter(p, kNavy);
    Badge(p, kGreen);
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 9.5), QPointF(12, 13.5));
    p.drawLine(QPointF(10, 11.5), QPointF(14, 11.5));
  });
  TreeCell(strip, 10, [&](QPainter& p) {
    Letter(p, kNavy);
    p.setPen(QPen(kGreen, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(13, 7), QPointF(13, 14.5));
    p.drawPolyline(QPolygonF({QPointF(10.5, 12), QPointF(13, 14.5), QPointF(15.5, 12)}));
  });
}

// 11 to 14: what a printer keeps and prints (NV_IMAGE, NV_DATA, TICKET, PDF417).
void StoredImages(QImage& strip) {
  const QColor& orange = kTreeOrange;
  // NV_IMAGE: a picture.
  TreeCell(strip, 11, [&](QPainter& p) {
    p.setPen(QPen(kNavy, 1));
    p.setBrush(kLight);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(6.5, 7), QPointF(10, 11), QPointF(12, 9), QPointF(14, 13)}));
    p.setBrush(orange);
    p.drawEllipse(QPointF(11, 5.5), 1.6, 1.6);
  });
  // NV_DATA: stored data.
  TreeCell(strip, 12, [&](QPainter& p) { Cylinder(p, 1.5, 13, kBlue); });
  // TICKET: a receipt.
  TreeCell(strip, 13, [&](QPainter& p) {
    QPainterPath receipt;
    receipt.moveTo(3.5, 1.5);
    receipt.lineTo(12.5, 1.5);
    receipt.lineTo(12.5, 14.5);
    for (int k = 0; k < 3; ++k) {
      receipt.lineTo(12.5 - 1.5 - 3 * k, 13);
      receipt.lineTo(12.5 - 3 - 3 * k, 14.5);
    }
    receipt.closeSubpath();
    p.setPen(QPen(kNavy, 1));
    p.setBrush(kPaper);
    p.drawPath(receipt);
    Lines(p, kMuted, 3, 4.5);
  });
  // PDF417: a stacked bar code.
  TreeCell(strip, 14, [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    const int widths[] = {2, 1, 1, 2, 1, 3, 1, 1};
    qreal x = 1.5;
    for (int k = 0; k < 8; ++k) {
      if (k % 2 == 0) p.drawRect(QRectF(x, 2, widths[k], 12));
      x += widths[k] + 0.6;
    }
    p.setBrush(kBlue);
    p.drawRect(QRectF(x, 2, 2, 12));
  });
}

// 15 to 22: parameters, test data, the monitor, templates, the package and unknown files.
void SettingsAndOtherImages(QImage& strip) {
  const QColor& grey = kTreeGrey;
  const QColor& red = kTreeRed;
  // PARAMS_FACT: the factory's gear; PARAMS_CUSTOM: the user's sliders.
  TreeCell(strip, 15, [&](QPainter& p) { Gear(p, kNavy); });
  TreeCell(strip, 16, [&](QPainter& p) {
    p.setPen(QPen(kNavy, 1.2));
    for (qreal x : {4.0, 8.0, 12.0}) p.drawLine(QPointF(x, 2), QPointF(x, 14));
    p.setPen(QPen(kNavy, 1));
    p.setBrush(kGreen);
    p.drawRect(QRectF(2.2, 9, 3.6, 2.6));
    p.drawRect(QRectF(6.2, 4, 3.6, 2.6));
    p.drawRect(QRectF(10.2, 7, 3.6, 2.6));
  });
  // TEST_DATA: a sheet that was checked.
  TreeCell(strip, 17, [&](QPainter& p) {
    Sheet(p, kPaper);
    p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(7.5, 11), QPointF(11.5, 6)}));
  });
  // NV_MP_DATA: two stores.
  TreeCell(strip, 18, [&](QPainter& p) {
    Cylinder(p, 7.5, 7.5, kBlue);
    Cylinder(p, 1, 7.5, kLight.darker(110));
  });
  // MONITOR: the loader, a chip under a lock.
  TreeCell(strip, 19, [&](QPainter& p) {
    Chip(p, kMuted);
    p.setPen(QPen(red, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5.5, 3.5, 5, 5), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRect(QRectF(4.5, 6.5, 7, 5));
  });
  // TEMPLATE: a form with fields.
  TreeCell(strip, 20, [&](QPainter& p) {
    Sheet(p, kPaper);
    p.setPen(QPen(kBlue, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(5, 5, 6, 2.5));
    p.drawRect(QRectF(5, 9.5, 6, 2.5));
  });
  // PKG_HEADER: the package itself.
  TreeCell(strip, 21, [&](QPainter& p) { DrawBox(p, QRectF(1.5, 1.5, 13, 13), 0.9); });
  // UNKNOWN_FILE: a sheet of unknown content.
  TreeCell(strip, 22, [&](QPainter& p) {
    Sheet(p, QColor(240, 240, 240));
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    for (qreal x : {5.5, 8.0, 10.5}) p.drawEllipse(QPointF(x, 9), 1, 1);
  });
}

QImage ElementImages() {
  constexpr int kImages = 23;
  QImage strip(kImages * 16, 16, QImage::Format_RGB32);
  strip.fill(QColor(0, 255, 0));
  strip.setDotsPerMeterX(kDotsPerMeter);
  strip.setDotsPerMeterY(kDotsPerMeter);
  SheetImages(strip);
  FirmwareAndFontImages(strip);
  StoredImages(strip);
  SettingsAndOtherImages(strip);
  return strip;
}

QImage ProgramIcon() {
  QImage image = Canvas(64, 64, true, 1);  // installed as the 64 x 64 icon
  QPainter painter(&image);
  Smooth(painter);
  QLinearGradient fall(QPointF(0, 0), QPointF(0, 64));
  fall.setColorAt(0, kBlue);
  fall.setColorAt(1, kNavy);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fall);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);
  DrawPrinter(painter, QRectF(12, 30, 40, 24), QColor(244, 247, 252), kInk, true);
  return image;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name);
  const QByteArray suffix = QByteArray(name).mid(QByteArray(name).lastIndexOf('.') + 1).toUpper();
  if (image.save(path, suffix.constData(), suffix == "JPG" ? 95 : -1)) return true;
  std::fprintf(stderr, "varrow-art: cannot write %s\n", path.toLocal8Bit().constData());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: varrow-art OUTPUT_FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "varrow-art: cannot make %s\n", argv[1]);
    return 1;
  }
  bool ok = Save(Background(), folder, "Setup.bmp");
  ok = Save(PrinterButton(), folder, "printer.jpg") && ok;
  ok = Save(PackageButton(), folder, "config.jpg") && ok;
  ok = Save(HelpButton(), folder, "help.jpg") && ok;
  ok = Save(Padlock(false), folder, "OFF.jpg") && ok;
  ok = Save(Padlock(true), folder, "ON.jpg") && ok;
  ok = Save(CheckBox(0), folder, "Check_OFF.jpg") && ok;
  ok = Save(CheckBox(1), folder, "Check_ON.jpg") && ok;
  ok = Save(CheckBox(2), folder, "Check_Disabled.jpg") && ok;
  ok = Save(TreeImages(), folder, "tree.bmp") && ok;
  ok = Save(ElementImages(), folder, "elements.bmp") && ok;
  ok = Save(ProgramIcon(), folder, "varrow.png") && ok;
  return ok ? 0 : 1;
}
