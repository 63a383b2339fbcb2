/*
 * Keeps two images: the picture as decoded from a file, and a surface whose logical size is fixed
 * at construction. Load replaces only the picture, Render scales it onto the surface, and
 * CopyToWindow carries a piece of the surface to a window's painter. Where the screen has more
 * than one pixel per logical pixel the surface holds more pixels than Width() and Height() say, so
 * a copy has to convert its source rectangle.
 */
#include "gui/memory_picture.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <cerrno>
#include <cmath>

#include "app/version.h"
#include "platform/dialogs.h"
#include "update/update_log.h"

namespace varrow {
namespace {

constexpr int kDefaultPixelsPerInch = 96;

// Falls back to 96 without a primary screen or with a reading that is not positive.
int ScreenPixelsPerInch(bool horizontal) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return kDefaultPixelsPerInch;
  const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
  return dpi > 0 ? static_cast<int>(std::lround(dpi)) : kDefaultPixelsPerInch;
}

}  // namespace

qreal SurfacePixelRatio() {
  // The cast fails without an application object or with a plain QCoreApplication; the ratio is
  // then 1 and qGuiApp is not touched.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
}

CMemoryPicture::CMemoryPicture(int surfaceWidth, int surfaceHeight) { CreateSurface(surfaceWidth, surfaceHeight); }

CMemoryPicture::CMemoryPicture(const std::string& file) {
  if (Load(file)) {
    CreateSurface(PictureWidth(), PictureHeight());
    Render(0, 0);
  } else {
    CreateSurface(1, 1);  // a blank pixel: the button shows only its colour and text
  }
}

CMemoryPicture::~CMemoryPicture() = default;

void CMemoryPicture::CreateSurface(int surfaceWidth, int surfaceHeight) {
  width = surfaceWidth;
  height = surfaceHeight;
  // Drawn at the screen's own pixels, so that text and pictures stay sharp where a logical pixel
  // is more than one pixel; every coordinate here stays a logical one.
  const qreal ratio = SurfacePixelRatio();
  // Rounded up so that a fractional ratio leaves no logical pixel uncovered: 101 at a ratio of
  // 1.25 is 126.25, hence 127 pixels. A size of zero or less makes a null image, which ends in the
  // message below.
  surface = QImage(surfaceWidth > 0 ? static_cast<int>(std::ceil(surfaceWidth * ratio)) : 0,
                   surfaceHeight > 0 ? static_cast<int>(std::ceil(surfaceHeight * ratio)) : 0, QImage::Format_RGB32);
  surface.setDevicePixelRatio(ratio);
  if (!surface.isNull()) {
    surface.fill(Qt::white);
    return;
  }
  ShowMessage(FormatLine("Error while creating bitmap. Error code: %d", errno), WindowTitle(), DialogButtons::Ok,
              DialogIcon::Error);
}

bool CMemoryPicture::Load(const std::string& file) {
  // loaded and path follow the latest attempt, while picture changes only on success, so after a
  // failed reload PictureWidth and Render still work with the earlier picture.
  loaded = false;
  QImageReader reader(QString::fromLocal8Bit(file.c_str()));
  QImage image = reader.read();
  if (image.isNull()) {
    path.clear();
    return false;
  }
  picture = std::move(image);
  loaded = true;
  path = file;
  return true;
}

int CMemoryPicture::PictureWidth() const {
  if (picture.isNull()) return 1;
  return PictureSizeOnScreen(PictureReportedSize(picture.width(), picture.dotsPerMeterX()), ScreenPixelsPerInch(true));
}

int CMemoryPicture::PictureHeight() const {
  if (picture.isNull()) return 1;
  return PictureSizeOnScreen(PictureReportedSize(picture.height(), picture.dotsPerMeterY()),
                             ScreenPixelsPerInch(false));
}

void CMemoryPicture::Render(int x, int y) {
  if (picture.isNull() || surface.isNull()) return;
  QPainter painter(&surface);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(x, y, PictureWidth(), PictureHeight()), picture);
}

void CMemoryPicture::Fill(const QColor& colour) {
  if (!surface.isNull()) surface.fill(colour);
}

bool CMemoryPicture::CopyToWindow(QPainter& window, int sourceX, int sourceY, int copyWidth, int copyHeight,
                                  int targetX, int targetY) const {
  if (surface.isNull()) return false;
  // A piece that reaches over the surface's edge is cut; one that misses the surface altogether
  // counts as success.
  const QRect source = QRect(sourceX, sourceY, copyWidth, copyHeight).intersected(QRect(0, 0, width, height));
  if (source.isEmpty()) return true;
  const qreal ratio = surface.devicePixelRatio();
  // The source rectangle is in the image's real pixels: at a ratio of 2, a logical 20 x 20 piece
  // at (10, 5) is 40 x 40 at (20, 10).
  const QRectF pixels(source.x() * ratio, source.y() * ratio, source.width() * ratio, source.height() * ratio);
  // Source mode overwrites instead of blending. The painter belongs to the caller, so its own mode
  // is put back afterwards.
  const QPainter::CompositionMode mode = window.compositionMode();
  window.setCompositionMode(QPainter::CompositionMode_Source);
  // The target moves by whatever was cut off at the left and top: a sourceX of -10 is cut to 0, so
  // the piece lands 10 further right.
  window.drawImage(QPointF(targetX + source.x() - sourceX, targetY + source.y() - sourceY), surface, pixels);
  window.setCompositionMode(mode);
  return true;
}

}  // namespace varrow
