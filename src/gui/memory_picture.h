#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>

#include "app/picture_size.h"

namespace varrow {

// An off-screen drawing surface that can hold a picture loaded from a file (JPEG, BMP and the
// other formats of Qt's image readers). It is the wizard's page surface and the image store of
// the image buttons.
class CMemoryPicture {
 public:
  // An empty surface of this size, without a picture.
  CMemoryPicture(int width, int height);
  // A surface of the picture's size with the picture rendered into it; 1 x 1 when it does not load.
  explicit CMemoryPicture(const std::string& path);
  virtual ~CMemoryPicture();
  CMemoryPicture(const CMemoryPicture&) = delete;
  CMemoryPicture& operator=(const CMemoryPicture&) = delete;

  // Replaces the picture; on failure the old one stays. The surface is not touched.
  bool Load(const std::string& path);
  // The picture's size on this screen, 1 when there is none.
  int PictureWidth() const;
  int PictureHeight() const;
  // Draws the picture into the surface at its own size; nothing when there is none.
  void Render(int x, int y);
  void Fill(const QColor& colour);
  // Copies a piece of the surface into a window's painter, replacing what was there.
  bool CopyToWindow(QPainter& window, int sourceX, int sourceY, int width, int height, int targetX, int targetY) const;

  int Width() const { return width; }
  int Height() const { return height; }
  bool Loaded() const { return loaded; }
  const std::string& Path() const { return path; }
  // At SurfacePixelRatio(): a painter on it draws in logical pixels.
  QImage& Surface() { return surface; }
  const QImage& Surface() const { return surface; }

 private:
  void CreateSurface(int surfaceWidth, int surfaceHeight);

  int width = 0;
  int height = 0;
  QImage surface;
  QImage picture;
  bool loaded = false;
  std::string path;
};

// The pixels per logical pixel of the surfaces: the highest of the screens'.
qreal SurfacePixelRatio();

}  // namespace varrow
