/*
 * Checks the wizard's building blocks one at a time, without the wizard around them: pictures,
 * buttons, page text, fonts, file filters, message boxes and the printer tree. Drawing is judged
 * by pixels, either counted by colour or compared whole with an image painted from the expected
 * characters. Message boxes are answered by a timer inside their own event loop, because the call
 * that opens one returns only after the answer. Several tests feed in Windows-1252 bytes and
 * expect the matching Unicode characters on screen.
 */
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <thread>

#include "gui/image_button.h"
#include "gui/memory_picture.h"
#include "gui/page_canvas.h"
#include "gui/printer_tree_view.h"
#include "gui/qt_dialogs.h"
#include "gui/wizard_fonts.h"
#include "gui_fixture.h"

namespace varrow {
namespace {

using test::Pixel;
using test::TempDir;
using test::WaitUntil;

// Does not check that the file exists; some tests pass a missing name on purpose.
std::string Art(const char* name) { return std::string(VARROW_PROGRAM_DIR) + "/SetupData/" + name; }

TEST(MemoryPictureTest, LoadsJpegAndBmpAndKeepsThePictureOnAFailedLoad) {
  CMemoryPicture page(500, 400);
  EXPECT_FALSE(page.Loaded());
  EXPECT_EQ(page.PictureHeight(), 1);
  ASSERT_TRUE(page.Load(Art("Setup.bmp")));
  // Sizes are in logical pixels: the bitmap's 1000 by 700 pixels count as 500 by 350.
  EXPECT_EQ(page.PictureWidth(), 500);
  EXPECT_EQ(page.PictureHeight(), 350);
  EXPECT_EQ(page.Width(), 500);  // the surface keeps its size
  EXPECT_TRUE(page.Load(Art("Setup.bmp")));
  EXPECT_FALSE(page.Load(Art("missing.bmp")));
  // A failed load clears the path but not the picture, so an empty path does not mean that there
  // is nothing to draw.
  EXPECT_EQ(page.Path(), "");
  EXPECT_EQ(page.PictureHeight(), 350);  // the old picture stays
  page.Fill(Qt::white);
  // The picture covers rows 0 to 349 of the 400-row surface, so the fill has to come first and
  // stays visible below it.
  page.Render(0, 0);
  EXPECT_NE(Pixel(page.Surface(), 20, 20), QColor(Qt::white));   // the blue panel
  EXPECT_EQ(Pixel(page.Surface(), 20, 380), QColor(Qt::white));  // below the picture

  CMemoryPicture jpeg(Art("printer.jpg"));
  EXPECT_TRUE(jpeg.Loaded());
  // Built from a file, the surface takes the picture's size: 96 device pixels make 48 logical
  // ones.
  EXPECT_EQ(jpeg.Width(), 48);
  EXPECT_EQ(jpeg.Height(), 48);
  CMemoryPicture none(Art("nothing.jpg"));
  EXPECT_FALSE(none.Loaded());
  // Without a picture the size falls back to 1 by 1, not to zero.
  EXPECT_EQ(none.Width(), 1);
  EXPECT_EQ(none.Height(), 1);
  TempDir dir;
  CMemoryPicture garbage(dir.Write("bad.jpg", "not a picture"));
  EXPECT_FALSE(garbage.Loaded());
}

// Shows one button, 276 by 30, in a real window, so that its state can be grabbed as it is
// painted. The pictures are left to the tests, since several of them are about which ones are
// there.
class ImageButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(300, 60);
    button = new CMyMultipleImageButton(&window);
    button->setGeometry(0, 0, 276, 30);
    button->setFont(fonts.bodyFont);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Adds one for each pixel of the whole image that matches; callers narrow the area by passing a
  // copy of a part.
  int Count(const QImage& image, const std::function<bool(const QColor&)>& match) const {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += match(image.pixelColor(x, y));
    return n;
  }

  WizardFonts fonts;
  QWidget window;
  // Owned by window as its child, so the fixture does not delete it.
  CMyMultipleImageButton* button = nullptr;
};

TEST_F(ImageButtonTest, StatesAreTheIndexesOfItsPictures) {
  // The height reported while the button has no picture at all.
  EXPECT_EQ(button->ImageHeight(), 32);
  EXPECT_FALSE(button->SetState(0, false));
  EXPECT_TRUE(button->AddImage(Art("Check_OFF.jpg")));
  EXPECT_TRUE(button->AddImage(Art("Check_ON.jpg")));
  EXPECT_FALSE(button->AddImage(Art("Check_missing.jpg")));  // kept as a blank picture
  // The pictures' height has replaced the 32, and the blank one has not pulled it down to its own
  // 1.
  EXPECT_EQ(button->ImageHeight(), 20);
  for (int state : {0, 1, 2}) EXPECT_TRUE(button->SetState(state, true));
  // Three pictures make 0 to 2 the valid states. A refused state leaves the current one, 2, in
  // place.
  EXPECT_FALSE(button->SetState(3, false));
  EXPECT_FALSE(button->SetState(-1, false));
  EXPECT_EQ(button->GetState(), 2);
}

TEST_F(ImageButtonTest, DrawsThePictureOfItsStateAndItsTextGreyWhenDisabled) {
  button->AddImage(Art("Check_OFF.jpg"));
  button->AddImage(Art("Check_ON.jpg"));
  button->text = "Check me if you want to manage the printer contents manually.";
  button->textMargin = 8;
  // Accepts a channel up to 29 away from the check mark's colour, because JPEG does not keep
  // colours exactly.
  auto isBlue = [](const QColor& c) {
    return std::abs(c.red() - 49) < 30 && std::abs(c.green() - 106) < 30 && std::abs(c.blue() - 197) < 30;
  };
  auto isBlack = [](const QColor& c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };
  auto isGrey = [](const QColor& c) {  // light grey, or its smoothed edges on white
    return c.red() == c.green() && c.green() == c.blue() && c.red() >= 204 && c.red() <= 235;
  };

  button->SetState(0, true);
  QImage off = button->grab().toImage();
  auto isWhite = [](const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; };
  // The button is 30 high, so its middle is row 15, and the 20-pixel box has its own middle at x =
  // 10.
  EXPECT_TRUE(isWhite(Pixel(off, 10, 15)));  // inside the empty box, centred on the middle
  EXPECT_FALSE(isWhite(Pixel(off, 3, 15)));  // its frame
  EXPECT_GT(Count(off, isBlack), 20);
  button->SetState(1, true);
  QImage on = button->grab().toImage();
  // Only the 20 columns of the picture are searched, so nothing in the text can count as blue.
  EXPECT_GT(Count(on.copy(0, 0, 20, 30), isBlue), 100);
  EXPECT_EQ(Pixel(on, 200, 3), QColor(Qt::white));  // the face is white (row 1 holds the focus mark)

  button->setEnabled(false);
  QImage disabled = button->grab().toImage();
  EXPECT_EQ(Count(disabled, isBlack), 0);
  EXPECT_GT(Count(disabled, isGrey), 50);
  // Light grey alone could be smoothed edges. Some pixels of exactly 204 and no darker neutral
  // grey pin down the text colour itself.
  EXPECT_GT(Count(disabled, [](const QColor& c) { return c == QColor(204, 204, 204); }), 5);
  EXPECT_EQ(Count(disabled, [](const QColor& c) { return c.red() == c.green() && c.red() < 204; }), 0);
  // The text starts after the picture and the margin.
  int leftmost = 1000;
  // Starts at x = 20 to pass over the picture. If no grey is found, leftmost stays 1000 and the
  // upper limit below fails.
  for (int y = 0; y < disabled.height(); ++y)
    for (int x = 20; x < disabled.width(); ++x)
      if (isGrey(disabled.pixelColor(x, y))) leftmost = std::min(leftmost, x);
  // Picture 20 plus margin 8 puts the text at 28; the few pixels above that allow for the blank
  // space a letter may have on its left.
  EXPECT_GE(leftmost, 28);
  EXPECT_LT(leftmost, 32);

  // An invalid state draws nothing over what was there.
  button->setEnabled(true);
  // Two pictures were added, so only 0 and 1 are states.
  EXPECT_FALSE(button->SetState(5, true));
}

TEST_F(ImageButtonTest, AButtonWithoutAnyPictureStillShowsItsText) {
  button->AddImage(Art("nothing.jpg"));
  button->text = "Click here to view the help file.";
  button->textMargin = 10;
  QImage shown = button->grab().toImage();
  EXPECT_GT(Count(shown, [](const QColor& c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }), 20);
  // A picture that failed to load still counts as one, with height 1; without any entry the button
  // would report 32.
  EXPECT_EQ(button->ImageHeight(), 1);
}

// A text as it looks when shown right: drawn from its own characters.
QImage Drawn(const QFont& font, const QSize& size, const QRect& box, const QString& text) {
  // QImage compares equal only when the formats match too, so callers convert what they grabbed to
  // RGB32 before comparing.
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  return image;
}

TEST_F(ImageButtonTest, PagesAndButtonsDrawWindows1252TextsAsTheirCharacters) {
  const std::string text = "Caf\xE9 \x80 \x96 na\xEFve";  // é, €, an en dash, ï
  const QString characters = QStringLiteral("Caf\u00E9 \u20AC \u2013 na\u00EFve");
  const QString asUtf8 = QString::fromUtf8(text);  // what the bytes give when taken for UTF-8
  // Without a difference between the two readings, the EXPECT_NE checks below could not tell right
  // from wrong.
  ASSERT_NE(asUtf8, characters);

  CMemoryPicture page(300, 60);
  CPageCanvas canvas(page, fonts);
  canvas.Fill({255, 255, 255});
  // The box is given as left, top, right, bottom, while QRect takes a width and a height: 290 - 10
  // = 280 and 50 - 10 = 40 in pageBox.
  canvas.DrawText(PageFont::Title, {10, 10, 290, 50}, text, {0, 0, 0}, TextAlign::Left);
  const QImage drawnPage = page.Surface().convertToFormat(QImage::Format_RGB32);
  const QRect pageBox(10, 10, 280, 40);
  EXPECT_EQ(drawnPage, Drawn(fonts.titleFont, QSize(300, 60), pageBox, characters));
  EXPECT_NE(drawnPage, Drawn(fonts.titleFont, QSize(300, 60), pageBox, asUtf8));

  // The button's text starts after its (here 1-pixel) picture and margin, centred on its middle.
  button->AddImage(Art("nothing.jpg"));
  button->text = text;
  button->textMargin = 10;
  const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  // Text starts at 1 + 10 = 11 and keeps the margin of 10 on the right as well, which leaves 255.
  const int width = 276 - 10 - 11;
  // The height of 1 << 20 sets no practical limit, so the result is what the wrapped text needs.
  const int height = QFontMetrics(fonts.bodyFont).boundingRect(QRect(0, 0, width, 1 << 20), flags, characters).height();
  // Halving rounds down on both sides of the middle: a text 15 high gets a box from 8 to 22, 14
  // high.
  const QRect buttonBox(11, 15 - height / 2, width, 2 * (height / 2));
  const QRect inside(2, 2, 272, 26);  // within the focus mark
  EXPECT_EQ(shown.copy(inside), Drawn(fonts.bodyFont, QSize(276, 30), buttonBox, characters).copy(inside));
  EXPECT_NE(shown.copy(inside), Drawn(fonts.bodyFont, QSize(276, 30), buttonBox, asUtf8).copy(inside));
}

TEST(WizardFontsTest, FontsAreAskedForByTheirCellHeight) {
  WizardFonts fonts;
  // QFont::family() gives the name asked for, not the font found, so this holds on machines
  // without such a font.
  EXPECT_EQ(fonts.titleFont.family(), "Microsoft");
  for (auto [font, height, bold] : {std::tuple{&fonts.titleFont, 23, false}, std::tuple{&fonts.lineFont, 18, true},
                                    std::tuple{&fonts.bodyFont, 14, false}, std::tuple{&fonts.warningFont, 32, true}}) {
    // The font may fall up to 3 pixels short of its cell but never exceed it: 20 to 23 for the
    // title.
    EXPECT_LE(QFontMetrics(*font).height(), height);
    EXPECT_GE(QFontMetrics(*font).height(), height - 3);
    EXPECT_EQ(font->bold(), bold);
  }
}

TEST(QtNameFiltersTest, TurnsTheVerticalBarListIntoQtFilters) {
  // Each pattern is repeated in lower and upper case, with duplicates left out: "*.p32" is already
  // lower case and gives two forms, "*.QOR_Package" three. "*.*" becomes "*", which also matches
  // names without a dot.
  EXPECT_EQ(QtNameFilters("QOR Firmware Files(*.QOR_Package; p32)|*.QOR_Package;*.p32|All files (*.*)|*.*||"),
            (QStringList{"QOR Firmware Files(*.QOR_Package; p32) (*.QOR_Package *.qor_package *.QOR_PACKAGE *.p32 "
                         "*.P32)",
                         "All files (*.*) (*)"}));
  EXPECT_EQ(QtNameFilters("QOR Binary files (*.QOR_Package.bin)|*.QOR_Package.bin|All files (*.*)|*.*||").size(), 2);
  EXPECT_EQ(QtNameFilters("A|*.a||B|*.b||"), QStringList{"A (*.a *.A)"});  // the list ends at "||"
  EXPECT_EQ(QtNameFilters("Name without patterns"), QStringList{});
  EXPECT_EQ(QtNameFilters(""), QStringList{});
  // Names and patterns come in pairs, so a last name without its pattern is dropped.
  EXPECT_EQ(QtNameFilters("Odd|*.x|Tail"), QStringList{"Odd (*.x *.X)"});
}

// Returns null while no box is up, which lets callers poll. The box belongs to whoever opened it.
QMessageBox* VisibleBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// Answers the next message box from inside its own event loop, noting what it showed.
struct BoxAnswerer {
  // The timer is a member, so the callback that captures this cannot run after the object is gone.
  explicit BoxAnswerer(QMessageBox::StandardButton button) {
    QObject::connect(&timer, &QTimer::timeout, [this, button] {
      QMessageBox* box = VisibleBox();
      // Tries again at the next tick. A box without the wanted button is left for another
      // answerer.
      if (!box || !box->button(button)) return;
      text = box->text().toStdString();
      icon = box->icon();
      // Runs before the click, while the code that asked is still blocked.
      if (onShown) onShown();
      box->button(button)->click();
    });
    timer.start(5);
  }
  QTimer timer;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::function<void()> onShown;
};

// The worker only asks; the box appears on the GUI thread. WaitUntil has to keep that thread's
// events running, because a plain join here would leave both threads waiting for each other.
TEST(QtDialogsTest, AQuestionFromTheWorkerWaitsForTheAnswerOnTheGuiThread) {
  CQtDialogs dialogs;
  std::atomic<int> answer{0};
  // Starts at -1 so that the 0 expected later proves two things: the box was shown, and no answer
  // had come by then.
  int answerWhileShown = -1;
  BoxAnswerer answerer(QMessageBox::No);
  answerer.onShown = [&] { answerWhileShown = answer.load(); };
  std::thread worker(
      [&] { answer = dialogs.Ask("Replace the element?", "", DialogButtons::YesNo, DialogIcon::Question, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return answer.load() != 0; }));
  worker.join();
  EXPECT_EQ(answer.load(), kAnswerNo);
  EXPECT_EQ(answerWhileShown, 0);  // the worker waited while the box was up
  EXPECT_EQ(answerer.text, "Replace the element?");
  EXPECT_EQ(answerer.icon, QMessageBox::Question);

  // On the GUI thread itself the box is shown at once.
  BoxAnswerer ok(QMessageBox::Ok);
  // The first answerer's timer is still running, but it looks for a No button and passes this box
  // by.
  EXPECT_EQ(dialogs.Ask("Done.", "", DialogButtons::Ok, DialogIcon::Error, nullptr), kAnswerOk);
  EXPECT_EQ(ok.icon, QMessageBox::Critical);
}

TEST(QtDialogsTest, ShutdownReleasesAWaitingWorkerWithTheDefaultAnswer) {
  CQtDialogs dialogs;
  std::atomic<int> answer{0};
  std::atomic<bool> asking{false};
  std::thread worker([&] {
    asking = true;
    answer = dialogs.Ask("Go on?", "", DialogButtons::YesNo, DialogIcon::Warning, nullptr);
  });
  // The GUI thread does not run its loop (it is busy closing): the worker must not hang.
  while (!asking.load()) std::this_thread::yield();
  // Gives the worker time to get from the flag into Ask. A plain sleep runs no Qt events, so the
  // box cannot appear meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answer.load(), 0);
  dialogs.Shutdown();
  // Returns only if Shutdown has released the worker; otherwise the test hangs here.
  worker.join();
  EXPECT_EQ(answer.load(), kAnswerNo);
  QCoreApplication::processEvents();  // the queued call finds the dialogs shut down
  QTest::qWait(50);
  EXPECT_EQ(VisibleBox(), nullptr);
  // After Shutdown, Ask returns without showing a box, and the default for OkCancel is Cancel.
  EXPECT_EQ(dialogs.Ask("Later", "", DialogButtons::OkCancel, DialogIcon::None, nullptr), kAnswerCancel);
}

// Sync copies the model into the view and returns whether it changed anything. The other way
// round, a choice in the view goes into the model, so the model is declared first and outlives the
// view.
TEST(PrinterTreeViewTest, FollowsTheTreeModelAndHandsTheUsersChoiceBack) {
  CPrinterTree model;
  TreeItem* serial = model.InsertItem("Serial Printers", kImageSerial);
  TreeItem* usb = model.InsertItem("USB Printers", kImageUsb);
  model.InsertItem("Ethernet Printers", kImageEthernet);
  TreeItem* first = model.InsertItem("COM1: TM-GVN 1.0", kImageSerial, serial);
  model.InsertItem("USB001: KIOSK", kImageUsb, usb);
  model.SetBold(first, true);

  CPrinterTreeView view;
  view.SetImages(LoadTreeImages(Art("tree.bmp")));
  int chosen = 0;
  view.onSelection = [&] { ++chosen; };
  model.SetRedraw(false);
  EXPECT_FALSE(view.Sync(model));  // nothing is shown while the model is rebuilt
  EXPECT_EQ(view.topLevelItemCount(), 0);
  model.SetRedraw(true);
  EXPECT_TRUE(view.Sync(model));
  ASSERT_EQ(view.topLevelItemCount(), 3);
  EXPECT_EQ(view.topLevelItem(0)->child(0)->text(0), "COM1: TM-GVN 1.0");
  EXPECT_TRUE(view.topLevelItem(0)->child(0)->font(0).bold());
  EXPECT_FALSE(view.topLevelItem(1)->child(0)->font(0).bold());
  EXPECT_TRUE(view.topLevelItem(0)->isExpanded());
  EXPECT_FALSE(view.topLevelItem(0)->icon(0).isNull());
  // Filling the view must not look like a choice by the user.
  EXPECT_EQ(chosen, 0);
  // Nothing has changed since the last call, so there is nothing to rebuild.
  EXPECT_FALSE(view.Sync(model));

  view.setCurrentItem(view.topLevelItem(1)->child(0));  // the user picks the USB printer
  EXPECT_EQ(chosen, 1);
  ASSERT_NE(model.SelectedItem(), nullptr);
  EXPECT_EQ(model.SelectedItem()->text, "USB001: KIOSK");
  // A change of bold alone is enough to make the next Sync update the view, again without
  // reporting a choice.
  model.SetBold(first, false);
  EXPECT_TRUE(view.Sync(model));
  EXPECT_FALSE(view.topLevelItem(0)->child(0)->font(0).bold());
  EXPECT_EQ(chosen, 1);
}

TEST(PrinterTreeViewTest, APrintersIdentityShowsItsWindows1252Characters) {
  CPrinterTree model;
  TreeItem* serial = model.InsertItem("Serial Printers", kImageSerial);
  // 0x99 is the trade mark sign in Windows-1252 but a control code in Latin-1, so it tells the two
  // apart.
  model.InsertItem("COM1: Caf\xE9 GVN \x99", kImageSerial, serial);
  CPrinterTreeView view;
  ASSERT_TRUE(view.Sync(model));
  ASSERT_EQ(view.topLevelItemCount(), 1);
  EXPECT_EQ(view.topLevelItem(0)->child(0)->text(0), QStringLiteral("COM1: Caf\u00E9 GVN \u2122"));
}

TEST(PrinterTreeViewTest, TheImageListIsCutFromAStripWithGreenAsTransparency) {
  const std::vector<QIcon> icons = LoadTreeImages(Art("tree.bmp"));
  ASSERT_EQ(icons.size(), 11u);
  const QImage usb = icons[kImageUsb].pixmap(16, 16).toImage();
  EXPECT_EQ(usb.pixelColor(0, 0).alpha(), 0);
  int opaque = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QColor c = usb.pixelColor(x, y);
      // Counted because a fully transparent icon would pass the check for green as well.
      opaque += c.alpha() == 255;
      EXPECT_FALSE(c.alpha() > 0 && c == QColor(0, 255, 0));
    }
  EXPECT_GT(opaque, 10);
  // A missing strip gives an empty list rather than blank icons.
  EXPECT_TRUE(LoadTreeImages(Art("no-strip.bmp")).empty());
}

}  // namespace
}  // namespace varrow
