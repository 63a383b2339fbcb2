// The wizard on a screen of two pixels per logical pixel: pages, texts and pictures are drawn
// at the screen's pixels, not drawn at one and scaled up.
#include <QDir>
#include <QPainter>

#include "gui_fixture.h"
#include "results/string_table.h"

namespace varrow {
namespace {

using test::GuiTest;
using test::Pixel;

int Differences(const QImage& a, const QImage& b, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += Pixel(a, x, y) != Pixel(b, x, y);
  return count;
}

class HiDpiTest : public GuiTest {};

TEST_F(HiDpiTest, PagesAndPicturesAreDrawnAtTheDevicePixelRatio) {
  CUpdaterDlg& dlg = Open();
  ASSERT_EQ(dlg.devicePixelRatio(), 2);
  const QImage& window = dlg.WindowImage();
  EXPECT_EQ(window.size(), QSize(1000, 800));
  EXPECT_EQ(window.devicePixelRatio(), 2.0);

  // The background picture holds two pixels per logical pixel and reaches the window as it is.
  QImage setup(QString::fromLocal8Bit(std::string(VARROW_PROGRAM_DIR) + "/SetupData/Setup.bmp"));
  ASSERT_EQ(setup.size(), QSize(1000, 700));
  setup = setup.convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(Differences(window, setup, QRect(0, 0, 332, 700)), 0);

  // The title as the window holds it, against the same text drawn straight at two pixels per
  // logical pixel and against it drawn at one and scaled up.
  const QString title = QString::fromLocal8Bit(LoadText(102));
  const QFont& font = dlg.Fonts().titleFont;
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  const int height = QFontMetrics(font).boundingRect(QRect(0, 0, 295, 1 << 20), flags, title).height();
  auto drawn = [&](qreal ratio) {
    QImage image(static_cast<int>(500 * ratio), static_cast<int>(400 * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(185, 20, 295, height), flags, title);
    return image;
  };
  const QImage sharp = drawn(2);
  QImage scaled = drawn(1).scaled(1000, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QRect titleArea(370, 40, 590, 2 * height);
  int ink = 0;
  for (int y = titleArea.top(); y <= titleArea.bottom(); ++y)
    for (int x = titleArea.left(); x <= titleArea.right(); ++x) ink += Pixel(window, x, y).lightness() < 128;
  EXPECT_GT(ink, 500);
  EXPECT_EQ(Differences(window, sharp, titleArea), 0);
  EXPECT_GT(Differences(window, scaled, titleArea), ink / 2);

  QDir().mkpath(QStringLiteral(VARROW_SCREENSHOT_DIR));
  const QPixmap shot = dlg.grab();
  EXPECT_EQ(shot.devicePixelRatio(), 2.0);
  EXPECT_EQ(shot.size(), QSize(1000, 800));
  EXPECT_TRUE(shot.save(QStringLiteral(VARROW_SCREENSHOT_DIR "/wizard-page-1-hidpi.png")));
}

TEST_F(HiDpiTest, TheButtonsShowTheirPicturesPixelForPixel) {
  CUpdaterDlg& dlg = Open();
  dlg.Model().OnNext();
  QWidget* flash = dlg.ControlWidget(kIdFlash);
  ASSERT_TRUE(flash->isVisible());
  dlg.ControlWidget(kIdCancel)->setFocus();  // no focus mark over the picture
  const QImage button = flash->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(button.devicePixelRatio(), 2.0);
  QImage picture(QString::fromLocal8Bit(std::string(VARROW_PROGRAM_DIR) + "/SetupData/printer.jpg"));
  ASSERT_EQ(picture.size(), QSize(96, 96));
  picture = picture.convertToFormat(QImage::Format_RGB32);
  // The picture is centred on the button's middle: logical y = height / 2 - 24.
  const int top = 2 * (flash->height() / 2 - 24);
  int differences = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) differences += Pixel(button, x, top + y) != Pixel(picture, x, y);
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace varrow
