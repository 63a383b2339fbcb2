#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <filesystem>
#include <set>

#include "app/version.h"
#include "gui_fixture.h"
#include "results/string_table.h"

namespace varrow {
namespace {

using test::GuiTest;
using test::Pixel;
using test::WaitUntil;

// What one page should look like, as a row for Expect.
struct PageRow {
  int page;
  // Lists the visible controls apart from Previous, Next and Cancel, which Expect requires on
  // every page.
  std::set<int> shown;
  // These tell whether the three buttons are enabled, not whether they are visible.
  bool previous, next, cancel;
};

// Adds to the GUI fixture the checks and shortcuts that several tests here share.
class WizardViewTest : public GuiTest {
 protected:
  void Expect(const PageRow& row) {
    SCOPED_TRACE("page " + std::to_string(row.page));
    // Ends only this helper when it fails; the calling test goes on with its next line.
    ASSERT_EQ(wizard->Model().Page(), row.page);
    for (int id : kWizardControls) {
      if (id == kIdPrevious || id == kIdNext || id == kIdCancel) {
        EXPECT_TRUE(Shown(id));
        continue;
      }
      // Works in both directions: a control that is visible without being listed fails just like a
      // missing one.
      EXPECT_EQ(Shown(id), row.shown.count(id) == 1) << "control " << id;
      // The widget must sit exactly where the model put it. Controls whose rectangle is empty are
      // left out, as they have no place to compare.
      const WizardRect& rect = wizard->Model().Control(id).rect;
      if (Shown(id) && rect.Width() > 0 && rect.Height() > 0) {
        EXPECT_EQ(wizard->ControlWidget(id)->geometry(), QRect(rect.left, rect.top, rect.Width(), rect.Height()))
            << "control " << id;
      }
    }
    EXPECT_EQ(wizard->ControlWidget(kIdPrevious)->isEnabled(), row.previous);
    EXPECT_EQ(wizard->ControlWidget(kIdNext)->isEnabled(), row.next);
    EXPECT_EQ(wizard->ControlWidget(kIdCancel)->isEnabled(), row.cancel);
  }
  bool OnPage(int page) {
    return WaitUntil([&] { return wizard->Model().Page() == page; });
  }
  // Leaves the pump alone: what the worker posts waits until the event loop runs again.
  void ModelToProgressPage() {
    // These calls go straight to the model and no event is handled between them, so the page is
    // still 7 at the end even though the worker will fail for lack of a printer.
    CWizardModel& model = wizard->Model();
    model.OnNext();
    model.OnImageButton(kIdFlash);
    model.OnNext();  // the search is still running: Yes
    model.OnImageButton(kIdManualPack);
    model.OnNext();
    ASSERT_EQ(model.Page(), 7);
  }
  // The percentages are free of the texts beside them, which lets a test pass values below 0 or
  // above 100.
  static ProgressTexts Texts(int total, int progress) {
    ProgressTexts texts;
    texts.statusText = "Programming the printer...";
    texts.totalText = "Total:   3 of 7";
    texts.totalPercent = total;
    texts.showTotal = true;
    texts.progressText = "Progress: 118 of 256";
    texts.progressPercent = progress;
    texts.showProgress = true;
    return texts;
  }
  void Screenshot(const std::string& name) {
    QDir().mkpath(QStringLiteral(VARROW_SCREENSHOT_DIR));
    const QString path = QStringLiteral(VARROW_SCREENSHOT_DIR "/") + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(wizard->grab().save(path)) << path.toStdString();
  }
};

TEST_F(WizardViewTest, TheWindowIsAFixedDialogWithTheVersionInItsTitle) {
  CUpdaterDlg& dlg = Open();
  EXPECT_EQ(dlg.windowTitle().toStdString(), WindowTitle());
  EXPECT_EQ(dlg.size(), QSize(500, 400));
  // Equal minimum and maximum sizes are what stops the user from resizing the window.
  EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
  EXPECT_EQ(dlg.ControlWidget(kIdPrevious)->geometry(), QRect(231, 362, 75, 23));
  EXPECT_EQ(dlg.ControlWidget(kIdNext)->geometry(), QRect(315, 362, 75, 23));
  EXPECT_EQ(dlg.ControlWidget(kIdCancel)->geometry(), QRect(396, 362, 75, 23));
  EXPECT_EQ(static_cast<QPushButton*>(dlg.ControlWidget(kIdNext))->text(), "Next");
  EXPECT_EQ(dlg.Background()->PictureHeight(), 350);  // our Setup.bmp at 96 pixels per inch
  EXPECT_EQ(dlg.ImageButton(kIdFlash)->ImageHeight(), 48);
  EXPECT_EQ(dlg.ImageButton(kIdManualPack)->ImageCount(), 3);
  EXPECT_EQ(dlg.ImageButton(kIdFlash)->font(), dlg.Fonts().bodyFont);
  EXPECT_FALSE(dlg.windowIcon().isNull());
}

TEST_F(WizardViewTest, ControlsAreShownAndEnabledAsThePageTableSays) {
  CUpdaterDlg& dlg = Open({{"Firmware File", "first.QOR_Package"}});
  // From here on the test walks through the wizard in one go, and each row depends on the clicks
  // before it.
  Expect({1, {}, false, true, true});
  Click(kIdNext);
  Expect({2, {kIdFlash, kIdPackageManager, kIdShowHelp}, true, false, true});
  Click(kIdFlash);
  Expect({3, {kIdTree}, true, true, true});
  ASSERT_TRUE(SearchDone());
  // The search being over does not mean the window shows it yet; the tree gets its three groups
  // when the event loop has run.
  ASSERT_TRUE(WaitUntil([&] { return dlg.TreeView()->topLevelItemCount() == 3; }));
  Click(kIdNext);
  Expect({4,
          {kIdEdit, kIdBrowse, kIdManualPack, kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto},
          true,
          true,
          true});
  EXPECT_EQ(dlg.EditField()->text(), "first.QOR_Package");
  EXPECT_TRUE(dlg.ImageButton(kIdManualPack)->isEnabled());
  EXPECT_FALSE(dlg.ImageButton(kIdAllowGetData)->isEnabled());
  // A control that is switched off also changes its picture, so both the enabled flag and the
  // button state are checked.
  EXPECT_EQ(dlg.ImageButton(kIdAllowGetData)->GetState(), kButtonDisabledLook);

  Click(kIdManualPack);  // manual mode swaps what may be used
  EXPECT_EQ(dlg.ImageButton(kIdManualPack)->GetState(), kButtonOn);
  EXPECT_TRUE(dlg.ImageButton(kIdAllowGetData)->isEnabled());
  EXPECT_FALSE(dlg.ImageButton(kIdRemoveCustomParam)->isEnabled());
  EXPECT_EQ(dlg.ImageButton(kIdRemoveCustomParam)->GetState(), kButtonDisabledLook);
  EXPECT_FALSE(dlg.EditField()->isEnabled());
  EXPECT_FALSE(dlg.ControlWidget(kIdBrowse)->isEnabled());
  Click(kIdManualPack);
  EXPECT_TRUE(dlg.EditField()->isEnabled());

  Click(kIdNext);
  Expect({5, {kIdEdit, kIdBrowse}, true, true, true});
  EXPECT_EQ(dlg.EditField()->geometry(), QRect(174, 150, 286, 23));
  Click(kIdNext);
  Expect({7, {}, false, false, false});
  ASSERT_TRUE(OnPage(8));  // no printer port: the engine fails
  Expect({8, {}, true, false, true});
  Click(kIdPrevious);
  // Typed keys are added to what the field holds, so the old file name has to go first.
  dlg.EditField()->clear();
  QTest::keyClicks(dlg.EditField(), "firmware.p32");
  EXPECT_EQ(dlg.Model().EditText(), "firmware.p32");  // the field is read back as it is typed
  Click(kIdNext);                                     // Yes: not a PLD
  Expect({6, {kIdCryptB4, kIdCryptAfter}, true, true, true});
  Click(kIdCryptB4);
  EXPECT_EQ(dlg.ImageButton(kIdCryptB4)->GetState(), kButtonOn);
  EXPECT_EQ(dlg.ImageButton(kIdCryptB4)->text, LoadText(kTextProtectedBefore));
  Click(kIdNext);
  Expect({7, {}, false, false, false});
  ASSERT_TRUE(OnPage(8));
  // The failure page can come up before the worker lets go of the request. Waiting for the flag
  // keeps the old run from overlapping with the success posted next.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  PostMessage(&dlg.Model().Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  ASSERT_TRUE(OnPage(9));
  Expect({9, {}, true, false, true});
  // On the success page the same two buttons carry other captions; Previous now leads back to page
  // 1, as the row below shows.
  EXPECT_EQ(static_cast<QPushButton*>(dlg.ControlWidget(kIdPrevious))->text(), "Restart");
  EXPECT_EQ(static_cast<QPushButton*>(dlg.ControlWidget(kIdCancel))->text(), "Finish");
  EXPECT_TRUE(dlg.isVisible());
  Click(kIdPrevious);
  Expect({1, {}, false, true, true});
  Click(kIdCancel);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(WizardViewTest, TheProgressBarIsFilledUpToItsComputedEnd) {
  ProgressTexts shown = Texts(50, 150);
  // The source captures the variable by reference, so assigning to it later changes what the next
  // drawing shows.
  CUpdaterDlg& dlg = Open({}, [&](CUpdaterDlg& d) { d.Model().progressSource = [&] { return shown; }; });
  ModelToProgressPage();
  // A reference to the live surface: later drawings show up in it without fetching it again.
  const QImage& page = dlg.Background()->Surface();
  const WizardFonts& fonts = dlg.Fonts();
  // Works out the layout from the measured text, since font heights differ between machines. The
  // width 295 is the text column from 185 to 480, and the line feed belongs to the text as it is
  // measured.
  const int titleHeight = WrappedTextHeight(fonts.titleFont, 295, shown.statusText + "\n", TextAlign::Left);
  const int lineHeight = WrappedTextHeight(fonts.lineFont, 295, shown.totalText, TextAlign::Left);
  const WizardRect first{185, 20 + titleHeight + lineHeight + 5, 480, 20 + titleHeight + lineHeight + 26};
  const int secondTop = first.bottom - 26 + 31 + lineHeight;
  const WizardRect second{185, secondTop + 5, 480, secondTop + 26};

  // Checks a bar from outside to inside: black frame, one white pixel of gap, blue up to the
  // computed end, white after it. The frame includes the right and bottom edges, while the fill
  // stops before its end column.
  auto checkBar = [&](const WizardRect& bar, int percent) {
    SCOPED_TRACE("bar at " + std::to_string(bar.top) + ", " + std::to_string(percent) + " %");
    const int end = ProgressFillEnd(bar, percent);
    EXPECT_EQ(Pixel(page, bar.left, bar.top), QColor(Qt::black));
    EXPECT_EQ(Pixel(page, bar.right, bar.bottom), QColor(Qt::black));
    EXPECT_EQ(Pixel(page, bar.left + 1, bar.top + 1), QColor(Qt::white));
    for (int y = bar.top + 2; y <= bar.bottom - 2; ++y) {
      for (int x = bar.left + 2; x < end; ++x)
        if (Pixel(page, x, y) != QColor(49, 106, 197)) {
          // Leaves after the first wrong pixel, since a misplaced bar would otherwise report
          // thousands.
          ADD_FAILURE() << "not filled at " << x << ", " << y;
          return;
        }
      // With a percentage below 0 the computed end may lie left of the inner area. Starting at
      // left + 2 at the earliest keeps the frame from being taken for fill.
      for (int x = std::max(end, bar.left + 2); x < bar.right; ++x)
        if (Pixel(page, x, y) != QColor(Qt::white)) {
          ADD_FAILURE() << "filled at " << x << ", " << y;
          return;
        }
    }
    EXPECT_EQ(Pixel(page, bar.left + 2, bar.bottom - 1), QColor(Qt::white));
  };
  checkBar(first, 50);
  // The inside reaches from 187 to 479, which is 292 columns; half of them is 146, so the fill
  // ends at 333.
  EXPECT_EQ(ProgressFillEnd(first, 50), 187 + 146);
  checkBar(second, 150);  // full
  // 150 % is held at the full width, so the end stays at 479, one short of the frame.
  EXPECT_EQ(ProgressFillEnd(second, 150), 479);

  shown = Texts(-5, 100);
  dlg.Model().DrawPage();
  checkBar(first, -5);  // an empty frame
  checkBar(second, 100);

  // What the window shows is the page, in one piece down to the picture's height.
  const QImage& window = dlg.WindowImage();
  // Row 349 is the last one of the picture; row 380 below lies under it and must show the window's
  // own colour.
  for (int y : {0, first.top + 4, 349})
    for (int x : {0, 200, 333, 499}) EXPECT_EQ(Pixel(window, x, y), Pixel(page, x, y)) << x << ", " << y;
  EXPECT_EQ(Pixel(window, 10, 380), dlg.palette().color(QPalette::Window));
  Screenshot("wizard-bars-empty-and-full");

  // A serial reflash: its total and the red warning in the lower part of the text column.
  shown.pldMode = true;
  // The bar is checked again at its old place, so this status text has to take up the same height
  // as the one the layout was computed from.
  shown.statusText = "Sending firmware...";
  shown.totalPercent = 64;
  // The message is handed to the model directly and handled before the call returns, so the page
  // can be examined at once.
  dlg.Model().OnMessage({MSG_REFLASH_TICK, 0, 0});
  // Red pixels are split by place: the conditional expression picks one of the two counters and
  // the increment goes to that one. The text must lie within columns 185 to 479 and rows 180 to
  // 349.
  int red = 0, redOutside = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (Pixel(page, x, y) == QColor(255, 0, 0)) (x >= 185 && x < 480 && y >= 180 && y < 350 ? red : redOutside)++;
  EXPECT_GT(red, 200);
  EXPECT_EQ(redOutside, 0);
  checkBar(first, 64);
  Screenshot("wizard-page-7-reflash");
}

TEST_F(WizardViewTest, TheCopyToTheWindowLeavesTheProtectedControlAlone) {
  CUpdaterDlg& dlg = Open();
  // A real copy is needed, because the window's image goes on changing and the comparison is with
  // how it was.
  const QImage welcome = dlg.WindowImage().copy();
  const QColor windowColour = dlg.palette().color(QPalette::Window);
  const QColor mark(10, 20, 30);
  // Fills the page with one marker colour, so every pixel copied to the window can be told from
  // what was there before.
  dlg.Background()->Fill(mark);
  const WizardRect field{174, 100, 490, 123};
  // The rectangle is passed twice: once to cut the copied area into pieces around it, once as the
  // area to leave untouched.
  dlg.BlitPage(BlitPieces(field, 350), field);
  const QImage& window = dlg.WindowImage();
  int kept = 0, copied = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 500; ++x) {
      const bool inside = x >= field.left && x < field.right && y >= field.top && y < field.bottom;
      if (inside)
        kept += Pixel(window, x, y) == Pixel(welcome, x, y);
      else if (y < 350)
        copied += Pixel(window, x, y) == mark;
      else
        EXPECT_EQ(Pixel(window, x, y), windowColour) << x << ", " << y;
    }
  // The field is 316 by 23, so 7268 pixels must be unchanged and 175000 - 7268 = 167732 must carry
  // the marker. Exact counts catch a gap as well as an overlap at the field's edges.
  EXPECT_EQ(kept, field.Width() * field.Height());
  EXPECT_EQ(copied, 500 * 350 - field.Width() * field.Height());

  // Without a background picture only the first row reaches the window.
  dlg.Background()->Fill(QColor(Qt::white));
  // 1 is the picture height that CMemoryPicture reports while nothing is loaded.
  dlg.BlitPage(BlitPieces(std::nullopt, 1), std::nullopt);
  EXPECT_EQ(Pixel(window, 250, 0), QColor(Qt::white));
  EXPECT_EQ(Pixel(window, 250, 1), windowColour);
}

TEST_F(WizardViewTest, WithoutTheBackgroundPictureAPageShowsTheWindowsBackground) {
  namespace fs = std::filesystem;
  // remove, unlike remove_all, does not empty a directory: it takes away a link or an empty
  // directory and throws on a filled one. The entry is then built anew with everything except the
  // background, and this must be done before Open.
  fs::remove(dir.File("SetupData"));
  fs::create_directory(dir.File("SetupData"));
  for (const auto& file : fs::directory_iterator(fs::path(VARROW_PROGRAM_DIR) / "SetupData"))
    if (file.path().filename() != "Setup.bmp") fs::copy(file.path(), dir.File("SetupData") / file.path().filename());
  CUpdaterDlg& dlg = Open();
  const QColor windowColour = dlg.palette().color(QPalette::Window);
  // Everything but the first row, outside `untouched`, is the window's own background.
  auto strays = [&](const std::optional<WizardRect>& untouched) {
    int count = 0;
    const QImage& window = dlg.WindowImage();
    // Starts at row 1 because the first row is copied from the page even without a picture.
    for (int y = 1; y < 400; ++y)
      for (int x = 0; x < 500; ++x) {
        const bool kept =
            untouched && x >= untouched->left && x < untouched->right && y >= untouched->top && y < untouched->bottom;
        if (!kept && Pixel(window, x, y) != windowColour) ++count;
      }
    return count;
  };
  EXPECT_EQ(strays(std::nullopt), 0);
  // The action page copies the band above its buttons (its title); the welcome page after it
  // must not keep that title.
  Click(kIdNext);
  ASSERT_EQ(dlg.Model().Page(), 2);
  // Makes sure that the title did reach the window; otherwise the check for leftovers after going
  // back would prove nothing.
  EXPECT_GT(strays(std::nullopt), 0);
  Click(kIdPrevious);
  ASSERT_EQ(dlg.Model().Page(), 1);
  EXPECT_EQ(strays(std::nullopt), 0);
  Click(kIdNext);
  Click(kIdFlash);
  ASSERT_EQ(dlg.Model().Page(), 3);
  // The same check after a longer way back, over the printer page and the action page.
  Click(kIdPrevious);
  Click(kIdPrevious);
  ASSERT_EQ(dlg.Model().Page(), 1);
  EXPECT_EQ(strays(std::nullopt), 0);
}

// The widgets Tab visits from the focused one until it comes back to it.
std::vector<QWidget*> TabCycle() {
  std::vector<QWidget*> seen;
  QWidget* start = QApplication::focusWidget();
  // No focus means the window is not active; the empty list then fails the comparison in the
  // caller.
  if (!start) return seen;
  do {
    seen.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  } while (QApplication::focusWidget() != start && seen.size() < 20);
  return seen;
}

TEST_F(WizardViewTest, TabFollowsThePageAndEnterPressesTheDefaultButton) {
  CUpdaterDlg& dlg = Open({{"Firmware File", std::string(VARROW_SAMPLES_DIR) + "/gvn_sample.QOR_Package"}});
  dlg.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  auto widgets = [&](std::initializer_list<int> ids) {
    std::vector<QWidget*> list;
    for (int id : ids) list.push_back(dlg.ControlWidget(id));
    return list;
  };
  EXPECT_EQ(QApplication::focusWidget(), dlg.ControlWidget(kIdNext));
  EXPECT_TRUE(static_cast<QPushButton*>(dlg.ControlWidget(kIdNext))->isDefault());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(dlg.Model().Page(), 2);

  // Next is disabled here: the page starts on its first button, which shows the focus.
  EXPECT_EQ(QApplication::focusWidget(), dlg.ControlWidget(kIdFlash));
  EXPECT_EQ(TabCycle(), widgets({kIdFlash, kIdPackageManager, kIdShowHelp, kIdPrevious, kIdCancel}));
  QWidget* flash = dlg.ControlWidget(kIdFlash);
  auto dottedTop = [&] {
    const QImage image = flash->grab().toImage();
    int black = 0;
    for (int x = 60; x < image.width() - 2; ++x) black += Pixel(image, x, 1) == QColor(Qt::black);
    return black;
  };
  EXPECT_GT(dottedTop(), 20);
  QTest::keyClick(flash, Qt::Key_Tab);
  EXPECT_EQ(dottedTop(), 0);
  flash->setFocus();
  QTest::keyClick(flash, Qt::Key_Enter);  // a focused button is pressed
  ASSERT_EQ(dlg.Model().Page(), 3);
  ASSERT_TRUE(SearchDone());
  dlg.Pump();
  EXPECT_EQ(TabCycle(), widgets({kIdNext, kIdCancel, kIdTree, kIdPrevious}));
  QTest::keyClick(dlg.ControlWidget(kIdNext), Qt::Key_Return);  // no printer: asked, Yes
  ASSERT_EQ(dlg.Model().Page(), 4);
  EXPECT_EQ(TabCycle(), widgets({kIdNext, kIdCancel, kIdEdit, kIdBrowse, kIdManualPack, kIdRemoveCustomParam,
                                 kIdRemoveCustomOpto, kIdPrevious}));
  // From the edit field Enter goes on with the file it holds.
  dlg.EditField()->setFocus();
  QTest::keyClick(dlg.EditField(), Qt::Key_Return);
  ASSERT_EQ(dlg.Model().Page(), 5);
  EXPECT_EQ(QApplication::focusWidget(), dlg.ControlWidget(kIdNext));
  EXPECT_EQ(TabCycle(), widgets({kIdNext, kIdCancel, kIdEdit, kIdBrowse, kIdPrevious}));

  // The write-protection page of a firmware file; Enter on a focused image button presses it.
  Click(kIdPrevious);
  ASSERT_EQ(dlg.Model().Page(), 4);
  dlg.EditField()->clear();
  QTest::keyClicks(dlg.EditField(), "firmware.p32");
  QTest::keyClick(dlg.EditField(), Qt::Key_Return);  // not a PLD: asked, Yes
  ASSERT_EQ(dlg.Model().Page(), 6);
  EXPECT_EQ(TabCycle(), widgets({kIdNext, kIdCancel, kIdCryptB4, kIdCryptAfter, kIdPrevious}));
  dlg.ControlWidget(kIdCryptB4)->setFocus();
  QTest::keyClick(dlg.ControlWidget(kIdCryptB4), Qt::Key_Return);
  EXPECT_EQ(dlg.ImageButton(kIdCryptB4)->GetState(), kButtonOn);
  EXPECT_EQ(dlg.Model().Page(), 6);

  // On the success page Enter is "Finish".
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  PostMessage(&dlg.Model().Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  ASSERT_TRUE(OnPage(9));
  EXPECT_EQ(QApplication::focusWidget(), dlg.ControlWidget(kIdCancel));
  EXPECT_TRUE(static_cast<QPushButton*>(dlg.ControlWidget(kIdCancel))->isDefault());
  EXPECT_FALSE(static_cast<QPushButton*>(dlg.ControlWidget(kIdNext))->isDefault());
  QTest::keyClick(dlg.ControlWidget(kIdCancel), Qt::Key_Enter);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.Model().EndResult(), kAnswerCancel);
}

TEST_F(WizardViewTest, TheAboutBoxIsWideEnoughForItsTitle) {
  CUpdaterDlg& dlg = Open();
  // Stays 0 until the box has been seen, which is what the wait at the end looks for.
  int width = 0;
  QString title;
  QTimer about;
  // Both timers must run before the menu is asked for, since a menu or a modal box may hold the
  // call in an event loop of its own. This one measures the box first and then closes it.
  QObject::connect(&about, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible() && box->objectName() == "varrowAbout") {
        width = box->width();
        title = box->windowTitle();
        box->accept();
      }
  });
  about.start(10);
  QTimer menu;
  QObject::connect(&menu, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* shown = qobject_cast<QMenu*>(w); shown && shown->isVisible() && !shown->actions().isEmpty()) {
        // Stopped before the entry is triggered: the box that opens may run its own event loop,
        // and another tick in there would trigger the entry again.
        menu.stop();
        shown->actions().front()->trigger();
        shown->close();
      }
  });
  menu.start(10);
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), dlg.mapToGlobal(QPoint(20, 20)));
  // The event is sent straight to the dialog, with its position given both inside the window and
  // on the screen.
  QApplication::sendEvent(&dlg, &click);
  ASSERT_TRUE(WaitUntil([&] { return width > 0; }));
  EXPECT_EQ(title, "A propos de Kelvane");
  // The title and, beside it, the title bar's icon and buttons.
  EXPECT_GE(width, dlg.fontMetrics().horizontalAdvance(title) + 120);
}

TEST_F(WizardViewTest, FunctionKeysStartASearchOnlyOnThePrinterPage) {
  CUpdaterDlg& dlg = Open();
  // On the first page the key must leave both the scan mode and the search request as they are.
  QTest::keyClick(&dlg, Qt::Key_F6);
  EXPECT_FALSE(dlg.Engine().deepScan.load());
  EXPECT_FALSE(dlg.Engine().searchRequested.load());
  Click(kIdNext);
  Click(kIdFlash);
  ASSERT_TRUE(SearchDone());
  // The count is taken before the key, so the wait further down notices a repaint even if the new
  // search is very short.
  const int repaints = dlg.Model().Tree().RepaintCount();
  QTest::keyClick(dlg.TreeView(), Qt::Key_F6);  // from the tree it climbs to the window
  EXPECT_TRUE(dlg.Engine().deepScan.load());
  EXPECT_TRUE(WaitUntil([&] { return dlg.Model().Tree().RepaintCount() > repaints; }));
  // The second search must be over before F5 is pressed, so that the two requests do not overlap.
  ASSERT_TRUE(SearchDone());
  // F5 starts the ordinary search, which clears the deep scan mode that F6 had set.
  QTest::keyClick(dlg.TreeView(), Qt::Key_F5);
  EXPECT_FALSE(dlg.Engine().deepScan.load());
  EXPECT_EQ(dlg.Model().Page(), 3);
}

TEST_F(WizardViewTest, F1IsSwallowedBeforeAnyWindowSeesIt) {
  CUpdaterDlg& dlg = Open();
  // Notes the key presses that reach the button and returns false, so the button still gets them.
  struct Seen : QObject {
    int keys = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      keys += e->type() == QEvent::KeyPress;
      return false;
    }
  } seen;
  dlg.ControlWidget(kIdNext)->installEventFilter(&seen);
  QTest::keyClick(dlg.ControlWidget(kIdNext), Qt::Key_F1);
  EXPECT_EQ(seen.keys, 0);
  // F2 is the counter-check: it shows that the filter does see keys, so the zero for F1 is not due
  // to a filter that was never called.
  QTest::keyClick(dlg.ControlWidget(kIdNext), Qt::Key_F2);
  EXPECT_EQ(seen.keys, 1);
}

TEST_F(WizardViewTest, ClosingIsRefusedWhileTheUpdateRuns) {
  CUpdaterDlg& dlg = Open({{"Firmware File", "fw.QOR_Package"}});
  CWizardModel& model = dlg.Model();
  SetSleepScale(100);  // a search of a second keeps the update request waiting behind it
  model.OnNext();
  model.OnImageButton(kIdFlash);
  // The search must really be under way before going on, or the update could start at once and be
  // over before the window is closed.
  ASSERT_TRUE(WaitUntil([&] { return dlg.Engine().IsSearching(); }));
  model.OnNext();
  model.OnNext();
  model.OnNext();
  ASSERT_EQ(model.Page(), 7);  // the update starts after the search
  // close returns false when the dialog refuses the request, and the user is told to wait instead.
  EXPECT_FALSE(dlg.close());
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_FALSE(dialogs.Calls().empty());
  EXPECT_EQ(dialogs.Calls().back().text, LoadText(kTextWaitForUpdate));
  QTest::keyClick(&dlg, Qt::Key_Escape);  // Cancel is disabled, so is Escape
  EXPECT_TRUE(dlg.isVisible());
  // Once the search ends, the waiting update runs, fails for lack of a printer and opens page 8.
  // From there, with the request cleared, the same close call is accepted.
  ASSERT_TRUE(OnPage(8));
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  EXPECT_TRUE(dlg.close());
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(WizardViewTest, ASilentRunClosesItselfAfterSuccessAndStaysAfterFailure) {
  options.silentMode = true;
  CUpdaterDlg& dlg = Open({{"Firmware File", "fw.QOR_Package"}});  // no "Port type": no port
  ASSERT_TRUE(OnPage(8));
  // Gives a wrongly scheduled closing time to happen; checking at once would not notice it.
  QTest::qWait(100);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.Engine().finishTitle, "No printer port...");

  // Success, as the worker posts it.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  // The same silent dialog now gets a success, so the outcome alone decides whether it closes.
  PostMessage(&dlg.Model().Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }));
  EXPECT_EQ(dlg.Model().Page(), 9);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(WizardViewTest, HelpOpensItsOwnWindowOf800By600) {
  CUpdaterDlg& dlg = Open();
  Click(kIdNext);
  Click(kIdShowHelp);
  QWidget* help = nullptr;
  // The help window is found by its object name among the top-level windows, as the dialog does
  // not hand it out.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "varrowHelp" && w->isVisible()) help = w;
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->size(), QSize(800, 600));
  EXPECT_TRUE(static_cast<QTextBrowser*>(help)->toPlainText().contains("Varrow"));
  // Opening the help leaves the wizard on its page.
  EXPECT_EQ(dlg.Model().Page(), 2);
  // The program's icon, and Escape closes it.
  EXPECT_FALSE(help->windowIcon().isNull());
  // Icons have no comparison of their own, so both are drawn at the same size and compared as
  // images.
  EXPECT_EQ(help->windowIcon().pixmap(64, 64).toImage(), dlg.windowIcon().pixmap(64, 64).toImage());
  QTest::keyClick(help, Qt::Key_Escape);
  EXPECT_FALSE(help->isVisible());
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(WizardViewTest, ScreenshotsOfEveryPage) {
  // The output file is directed into the test's own directory, so the run leaves nothing beside
  // the samples.
  CUpdaterDlg& dlg = Open({{"Firmware File", std::string(VARROW_SAMPLES_DIR) + "/gvn_sample.QOR_Package"},
                           {"Output Binary", dir.File("gvn_sample.QOR_Package.bin")}});
  CWizardModel& model = dlg.Model();
  // Fixed figures replace the engine's, so the picture of the progress page does not depend on
  // timing.
  ProgressTexts shown = Texts(42, 61);
  model.progressSource = [&] { return shown; };
  Screenshot("wizard-page-1");
  model.OnNext();
  Screenshot("wizard-page-2");
  model.OnImageButton(kIdFlash);
  ASSERT_TRUE(SearchDone());
  dlg.Pump();
  Screenshot("wizard-page-3");
  model.OnNext();
  Screenshot("wizard-page-4");
  model.OnNext();
  Screenshot("wizard-page-5");
  model.OnPrevious();
  // A .p32 file takes the way through page 6, which the package used so far passes by.
  model.OnEditChanged("/firmware/pld_v4_12.p32");
  model.OnNext();
  model.OnImageButton(kIdCryptAfter);
  Screenshot("wizard-page-6");
  model.OnNext();
  ASSERT_EQ(model.Page(), 7);
  // Drawn by hand, since no event has been handled after the change of page and the worker's
  // failure would soon replace it.
  model.DrawPage();
  Screenshot("wizard-page-7");
  ASSERT_TRUE(OnPage(8));
  Screenshot("wizard-page-8");
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  PostMessage(&model.Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  ASSERT_TRUE(OnPage(9));
  Screenshot("wizard-page-9");
}

}  // namespace
}  // namespace varrow
