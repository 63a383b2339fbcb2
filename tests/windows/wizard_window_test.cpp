/*
 * Drives the real wizard window with clicks, keys and typed text, and checks that the native
 * controls agree with the wizard's model. The fixture opens the window with scripted answers to
 * its questions, and the helpers here compare a page's controls, or the TreeView's rows, with the
 * model in one call. Clicks are sent and take effect before they return, while results from the
 * worker thread arrive only when the test pumps messages. Tests therefore check a passing state
 * right after the click and pump before they check what follows it. Hooks that must be in place
 * from the start are set on a wizard built by hand, before its Create.
 */
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "app/version.h"
#include "manager/package_manager.h"
#include "package/package.h"
#include "results/string_table.h"
#include "update/update_engine.h"
#include "win32_fixture.h"

namespace varrow {
namespace {

using test::WindowText;
using test::WizardWindowFixture;

// COLORREF keeps red in the low byte, while PixelAt gives red in the high one. RGB(240, 128, 16)
// is 0x1080F0 as a COLORREF and becomes 0xF08010 here.
std::uint32_t Rgb(COLORREF colour) {
  return static_cast<std::uint32_t>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

// What one page should look like. The set names the visible controls apart from Previous, Next and
// Cancel; for those three the flags tell whether they are enabled, as they are expected to be
// visible on all pages.
struct PageRow {
  int page;
  std::set<int> shown;
  bool previous, next, cancel;
};

class WizardWindowTest : public WizardWindowFixture {
 protected:
  // Compares the window with the row and with the model. A failed ASSERT leaves this helper but
  // not the calling test, so the trace with the page number is what ties a failure to its call.
  void Expect(const PageRow& row) {
    SCOPED_TRACE("page " + std::to_string(row.page));
    ASSERT_EQ(wizard->Model().Page(), row.page);
    for (int id : kWizardControls) {
      if (id == kIdPrevious || id == kIdNext || id == kIdCancel) {
        EXPECT_TRUE(Shown(id));
        continue;
      }
      // Checks both directions: a listed control that is hidden fails, and so does a visible one
      // that is not listed.
      EXPECT_EQ(Shown(id), row.shown.count(id) == 1) << "control " << id;
      const WizardRect& rect = wizard->Model().Control(id).rect;
      // A control whose model rectangle has no area has no place to compare.
      if (Shown(id) && rect.Width() > 0 && rect.Height() > 0) {
        // Place gives client coordinates in pixels while the model's rectangle is in logical
        // units, so each edge is scaled before the comparison.
        const RECT place = Place(id);
        const CDpiScale& scale = wizard->Scale();
        EXPECT_EQ(place.left, scale.ToPixels(rect.left)) << "control " << id;
        EXPECT_EQ(place.top, scale.ToPixels(rect.top)) << "control " << id;
        EXPECT_EQ(place.right, scale.ToPixels(rect.right)) << "control " << id;
        EXPECT_EQ(place.bottom, scale.ToPixels(rect.bottom)) << "control " << id;
      }
    }
    EXPECT_EQ(Enabled(kIdPrevious), row.previous);
    EXPECT_EQ(Enabled(kIdNext), row.next);
    EXPECT_EQ(Enabled(kIdCancel), row.cancel);
    // The window's buttons say what the model says.
    for (int id : {kIdPrevious, kIdNext, kIdCancel})
      EXPECT_EQ(WindowText(wizard->ControlWindow(id)), wizard->Model().Control(id).text) << "control " << id;
    // Image buttons draw their own look, so state and text are read from the button object instead
    // of the window's caption.
    for (int id : kImageButtons) {
      if (!Shown(id)) continue;
      EXPECT_EQ(wizard->ImageButton(id)->GetState(), wizard->Model().ButtonState(id)) << "control " << id;
      EXPECT_EQ(wizard->ImageButton(id)->text, wizard->Model().Control(id).text) << "control " << id;
      EXPECT_EQ(Enabled(id), wizard->Model().Control(id).enabled) << "control " << id;
    }
  }
  // The TreeView holds the model's rows, in order, with their images and bold rows.
  void ExpectTreeFollowsTheModel() {
    // Reads each row back from the control by position, so a missing, extra or misplaced row shows
    // up as a difference at its index.
    const std::vector<TreeRow> rows = wizard->Model().Tree().Rows();
    HWND tree = wizard->ControlWindow(kIdTree);
    ASSERT_EQ(TreeView_GetCount(tree), rows.size());
    ASSERT_FALSE(rows.empty());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      wchar_t text[256] = {};
      TVITEMW item{};
      item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE;
      item.hItem = wizard->Tree()->ItemAt(k);
      item.pszText = text;
      item.cchTextMax = 256;
      // The state field carries many flags; the mask asks for the bold one alone.
      item.stateMask = TVIS_BOLD;
      ASSERT_TRUE(TreeView_GetItem(tree, &item)) << "row " << k;
      std::string shown;
      for (const wchar_t* c = text; *c; ++c) shown.push_back(static_cast<char>(*c));
      EXPECT_EQ(shown, rows[k].text) << "row " << k;
      EXPECT_EQ(item.iImage, rows[k].image) << "row " << k;
      EXPECT_EQ((item.state & TVIS_BOLD) != 0, rows[k].bold) << "row " << k;
      // Tells top-level rows from nested ones. Which parent a nested row has is not compared.
      HTREEITEM parent = TreeView_GetParent(tree, item.hItem);
      EXPECT_EQ(parent == nullptr, rows[k].depth == 0) << "row " << k;
    }
  }
  // Replaces the whole text as typing would. The characters are sent one by one straight to the
  // edit control, so the field has handled them all when this returns, without a turn of the
  // message loop.
  void TypeIntoEdit(const std::string& text) {
    HWND edit = wizard->ControlWindow(kIdEdit);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    for (char c : text) SendMessageW(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
  }
  // A fixed progress report. The percentages are passed in and not worked out from the texts; with
  // 43 and 46 they agree with them, as 3 of 7 is 42.9 % and 118 of 256 is 46.1 %.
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
};

TEST_F(WizardWindowTest, TheWindowIsAFixedDialogWithTheVersionInItsTitleAndItsPictures) {
  CUpdaterWindow& window = Open();
  EXPECT_EQ(WindowText(window.Window()), WindowTitle());
  RECT client{};
  GetClientRect(window.Window(), &client);
  // A client rectangle starts at 0,0, so right and bottom are the width and height of the page.
  EXPECT_EQ(client.right, window.Scale().ToPixels(500));
  EXPECT_EQ(client.bottom, window.Scale().ToPixels(400));
  const LONG_PTR style = GetWindowLongPtrW(window.Window(), GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(GetClassLongPtrW(window.Window(), GCLP_HICON), 0);
  const RECT next = Place(kIdNext);
  EXPECT_EQ(next.left, window.Scale().ToPixels(315));
  EXPECT_EQ(next.top, window.Scale().ToPixels(362));
  EXPECT_EQ(next.right - next.left, window.Scale().ToPixels(75));
  EXPECT_EQ(WindowText(window.ControlWindow(kIdNext)), "Next");
  EXPECT_EQ(window.Background()->PictureHeight(), 350);  // our Setup.bmp at 96 pixels per inch
  EXPECT_EQ(window.ImageButton(kIdFlash)->ImageHeight(), 48);
  EXPECT_EQ(window.ImageButton(kIdManualPack)->ImageCount(), 3);
  EXPECT_NE(window.ImageButton(kIdFlash)->font, nullptr);
  // The image buttons are drawn by their owner.
  EXPECT_EQ(GetWindowLongPtrW(window.ControlWindow(kIdFlash), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  // The page shows the background picture at the top and the window's colour below it.
  const CGdiPicture* image = window.WindowImage();
  // Logical y 390 lies below the picture, which is 350 high, and above the page's end at 400.
  EXPECT_EQ(image->PixelAt(5, window.Scale().ToPixels(390)), Rgb(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(image->PixelAt(250, 100), window.Background()->PixelAt(250, 100));
}

// Walks one wizard through its pages in order, so each step depends on the page the step before it
// left. The pages with their own screenshot here are 1 to 6 and 8.
TEST_F(WizardWindowTest, ControlsAreShownAndEnabledAsThePageTableSays) {
  CUpdaterWindow& window = Open({{"Firmware File", "first.QOR_Package"}});
  Expect({1, {}, false, true, true});
  Screenshot("win32-wizard-page-1");
  Click(kIdNext);
  Expect({2, {kIdFlash, kIdPackageManager, kIdShowHelp}, true, false, true});
  Screenshot("win32-wizard-page-2");
  Click(kIdFlash);
  Expect({3, {kIdTree}, true, true, true});
  ASSERT_TRUE(SearchDone());
  // The end of the search does not yet mean that the TreeView has caught up with the model, so the
  // loop runs until both hold the same number of rows.
  ASSERT_TRUE(Pump([&] { return TreeView_GetCount(window.ControlWindow(kIdTree)) == window.Model().Tree().Rows().size(); }));
  ExpectTreeFollowsTheModel();
  Screenshot("win32-wizard-page-3");
  Click(kIdNext);
  Expect({4,
          {kIdEdit, kIdBrowse, kIdManualPack, kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto},
          true,
          true,
          true});
  // The file name comes from the settings given to Open, before anything is typed.
  EXPECT_EQ(WindowText(window.ControlWindow(kIdEdit)), "first.QOR_Package");
  EXPECT_EQ(window.ImageButton(kIdAllowGetData)->GetState(), kButtonDisabledLook);
  Screenshot("win32-wizard-page-4");

  Click(kIdManualPack);  // manual mode swaps what may be used
  EXPECT_EQ(window.ImageButton(kIdManualPack)->GetState(), kButtonOn);
  // The same controls stay visible in manual mode. What changes is which of them are enabled, and
  // Expect compares that with the model for the image buttons only, so the edit field and Browse
  // are checked below.
  Expect({4,
          {kIdEdit, kIdBrowse, kIdManualPack, kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto},
          true,
          true,
          true});
  EXPECT_FALSE(Enabled(kIdEdit));
  EXPECT_FALSE(Enabled(kIdBrowse));
  Click(kIdManualPack);
  EXPECT_TRUE(Enabled(kIdEdit));

  Click(kIdNext);
  Expect({5, {kIdEdit, kIdBrowse}, true, true, true});
  Screenshot("win32-wizard-page-5");
  Click(kIdNext);
  // Checked before any pumping: the engine's failure would move the wizard on to page 8 as soon as
  // its message is handled.
  Expect({7, {}, false, false, false});
  ASSERT_TRUE(Pump([&] { return window.Model().Page() == 8; }));  // no printer port: the engine fails
  Expect({8, {}, true, false, true});
  Screenshot("win32-wizard-page-8");
  Click(kIdPrevious);
  TypeIntoEdit("firmware.p32");
  EXPECT_EQ(window.Model().EditText(), "firmware.p32");  // the field is read back as it is typed
  Click(kIdNext);                                        // Yes: not a PLD
  Expect({6, {kIdCryptB4, kIdCryptAfter}, true, true, true});
  Click(kIdCryptB4);
  EXPECT_EQ(window.ImageButton(kIdCryptB4)->GetState(), kButtonOn);
  EXPECT_EQ(window.ImageButton(kIdCryptB4)->text, LoadText(kTextProtectedBefore));
  Screenshot("win32-wizard-page-6");
}

// Reaches the progress page by calling the model directly, then holds it there to look at the
// drawing. The order matters: the progress source is set before the page that draws from it is
// shown.
TEST_F(WizardWindowTest, TheProgressAndSuccessPagesDrawWhatTheModelSays) {
  CUpdaterWindow& window = Open();
  CWizardModel& model = window.Model();
  model.progressSource = [] { return Texts(43, 46); };
  model.OnNext();
  model.OnImageButton(kIdFlash);
  model.OnNext();  // the search is still running: Yes
  model.OnImageButton(kIdManualPack);
  model.OnNext();
  ASSERT_EQ(model.Page(), 7);
  // Timer messages are dropped while painting, so a message from the worker cannot change the page
  // before it is checked.
  Settle(false);
  Expect({7, {}, false, false, false});
  // The bar is filled up to the end the model computes, in the bar's colour.
  const CGdiPicture* image = window.WindowImage();
  const std::uint32_t fill = Rgb(ToColorRef(kProgressFill));
  int filled = 0;
  // Scans downwards and stops after the first row that has the fill colour, so the count is that
  // row's filled pixels and serves only to show that a bar was drawn.
  for (int y = 0; y < 400 && filled == 0; ++y)
    for (int x = 0; x < 500; ++x)
      if (image->PixelAt(x, y) == fill) ++filled;
  EXPECT_GT(filled, 0);
  // The screenshot settles the window again, so it too must hold the timer back.
  Screenshot("win32-wizard-page-7", false);

  // The success is posted here in the worker's place. Pump lets the timer run again, which is what
  // delivers it.
  model.Window().Post({MSG_UPDATE_SUCCEEDED, 0, 0});
  ASSERT_TRUE(Pump([&] { return model.Page() == 9; }));
  Settle();
  EXPECT_EQ(model.DefaultButton(), kIdCancel);
  // Button types are values in the low bits and not separate flags, so the type is masked out and
  // compared as a whole.
  EXPECT_EQ(GetWindowLongPtrW(window.ControlWindow(kIdCancel), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(WindowText(window.ControlWindow(kIdCancel)), model.Control(kIdCancel).text);
  Screenshot("win32-wizard-page-9");
}

TEST_F(WizardWindowTest, KeysReachTheModelFromTheMessageLoop) {
  CUpdaterWindow& window = Open();
  // F1 is used up everywhere; Enter presses the default button.
  MSG f1{window.Window(), WM_KEYDOWN, VK_F1, 0, 0, {}};
  // True means the key was consumed and the loop will not dispatch it.
  EXPECT_TRUE(window.PreTranslate(f1));
  Key(VK_RETURN);
  EXPECT_EQ(window.Model().Page(), 2);
  Click(kIdFlash);
  ASSERT_EQ(window.Model().Page(), 3);
  ASSERT_TRUE(SearchDone());
  // The two keys set opposite scan modes, so testing F6 before F5 shows that each one really
  // changes the flag.
  Key(VK_F6);
  EXPECT_TRUE(window.Engine().deepScan);
  Key(VK_F5);
  EXPECT_FALSE(window.Engine().deepScan);
  // Escape is the Cancel button: the wizard asks (Yes here) and ends.
  Key(VK_ESCAPE);
  // The result stays empty while the wizard runs, so its having a value is the sign that it ended.
  ASSERT_TRUE(Pump([&] { return window.Result().has_value(); }));
  EXPECT_EQ(*window.Result(), kAnswerCancel);
}

TEST_F(WizardWindowTest, ManualModeRunsThePackageManagerOnTheGuiThreadWhileTheWorkerWaits) {
  std::atomic<DWORD> ranOn{0};
  std::string startPage;
  bool modify = false;
  auto settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
  // Built without Open, which calls Create itself and would leave no moment to install the package
  // manager hook first.
  wizard = std::make_unique<CUpdaterWindow>(GetModuleHandleW(nullptr), options, std::move(settings));
  wizard->packageManagerWindow = [&](HWND owner, CPackage&, const std::string& page, bool modifyMode,
                                     const std::string& appDirectory) {
    EXPECT_EQ(owner, wizard->Window());
    EXPECT_EQ(appDirectory, options.appDirectory);
    // The thread is noted inside the hook and compared afterwards. It is atomic because a wrong
    // implementation would call the hook from the worker.
    ranOn = GetCurrentThreadId();
    startPage = page;
    modify = modifyMode;
    return PackageManagerResult{true, ""};
  };
  ASSERT_TRUE(wizard->Create());
  // The update worker hands the printer package over and waits, as manual mode does.
  CPackage printer;
  std::atomic<bool> back{false};
  std::thread worker([&] {
    wizard->Engine().manualEditor(printer);
    back = true;
  });
  // Pump instead of a plain join: the worker waits for this thread to run the package manager, so
  // joining first would leave both waiting for each other.
  EXPECT_TRUE(Pump([&] { return back.load(); }));
  worker.join();
  EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
  EXPECT_EQ(startPage, kModifyStartPage);
  EXPECT_TRUE(modify);

  // The action page's button opens it in create mode, at once on this thread.
  ranOn = 0;
  wizard->Model().OnNext();
  Settle();
  Click(kIdPackageManager);
  // No pumping is needed here, since Click sends its message and the hook has run by the time it
  // returns.
  EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
  EXPECT_FALSE(modify);
}

TEST_F(WizardWindowTest, SkippingTheFirmwareSelectionStartsOnThePrinterPage) {
  // Must be set before Open, which hands the options to the window's constructor.
  options.skipFirmwareSelection = true;
  CUpdaterWindow& window = Open();
  Expect({3, {kIdTree}, true, true, true});
  EXPECT_FALSE(window.Result().has_value());
}

// Run by the win32_hidpi_tests entry, on a screen of VARROW_TEST_DPI pixels per inch.
TEST_F(WizardWindowTest, OnADenseScreenThePageIsDrawnAtTheScreensPixels) {
  const char* dpi = std::getenv("VARROW_TEST_DPI");
  if (!dpi) GTEST_SKIP() << "runs on a dense screen, in win32_hidpi_tests";
  CUpdaterWindow& window = Open();
  const CDpiScale& scale = window.Scale();
  // Checks first that the window took the screen's density; otherwise the scaled sizes below would
  // agree with a scale that is itself wrong.
  ASSERT_EQ(scale.Dpi(), std::atoi(dpi));
  RECT client{};
  GetClientRect(window.Window(), &client);
  EXPECT_EQ(client.right, scale.ToPixels(500));
  EXPECT_EQ(client.bottom, scale.ToPixels(400));
  const RECT next = Place(kIdNext);
  EXPECT_EQ(next.left, scale.ToPixels(315));
  EXPECT_EQ(next.top, scale.ToPixels(362));
  // Laid out in logical pixels, drawn in the screen's: the picture keeps its size on the page.
  EXPECT_EQ(window.Background()->PictureHeight(), 350);
  EXPECT_EQ(window.ImageButton(kIdFlash)->ImageHeight(), 48);
  const CGdiPicture* image = window.WindowImage();
  // Both pictures are addressed in screen pixels, so the logical point is scaled on both sides.
  EXPECT_EQ(image->PixelAt(scale.ToPixels(250), scale.ToPixels(100)),
            window.Background()->PixelAt(scale.ToPixels(250), scale.ToPixels(100)));
  EXPECT_EQ(image->PixelAt(5, scale.ToPixels(390)), Rgb(GetSysColor(COLOR_BTNFACE)));
  Screenshot("win32-wizard-page-1-hidpi");
}

TEST_F(WizardWindowTest, TabGoesThroughThePageAsItReadsAndTheHelpButtonOpensTheHelpPages) {
  std::vector<std::string> opened;
  auto settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
  settings->WriteString("General", "Firmware File", "first.QOR_Package");
  wizard = std::make_unique<CUpdaterWindow>(GetModuleHandleW(nullptr), options, std::move(settings));
  // Records the path instead of opening a viewer, so the test can check which page was asked for.
  wizard->openHelp = [&](const std::string& path) { opened.push_back(path); };
  ASSERT_TRUE(wizard->Create());
  CWizardModel& model = wizard->Model();
  Click(kIdNext);
  Click(kIdShowHelp);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], model.HelpPath());
  EXPECT_TRUE(std::filesystem::exists(opened[0])) << opened[0];

  Click(kIdFlash);
  ASSERT_TRUE(SearchDone());
  Click(kIdNext);
  ASSERT_EQ(model.Page(), 4);
  std::vector<HWND> expected;
  for (int id : ReadingOrder(model))
    if (Enabled(id)) expected.push_back(wizard->ControlWindow(id));
  // Guards against a page with hardly any enabled controls, on which the order would prove little.
  ASSERT_GT(expected.size(), 3u);
  // Starts at the first expected control and follows the dialog's own Tab order from each one
  // found, so one control out of place shifts the lists apart.
  std::vector<HWND> tabbed{expected.front()};
  for (std::size_t k = 1; k < expected.size(); ++k)
    tabbed.push_back(GetNextDlgTabItem(wizard->Window(), tabbed.back(), FALSE));
  EXPECT_EQ(tabbed, expected);
}

TEST_F(WizardWindowTest, TheSystemMenuHasTheAboutEntry) {
  CUpdaterWindow& window = Open();
  HMENU menu = GetSystemMenu(window.Window(), FALSE);
  ASSERT_NE(menu, nullptr);
  wchar_t text[128] = {};
  // The entry is looked up by its command number and not its position, so the standard entries
  // around it do not matter. Its low four bits are clear, as Windows uses those itself in system
  // commands.
  ASSERT_GT(GetMenuStringW(menu, 0x0010, text, 128, MF_BYCOMMAND), 0);
  std::string shown;
  for (const wchar_t* c = text; *c; ++c) shown.push_back(static_cast<char>(*c));
  EXPECT_EQ(shown, LoadText(kTextAbout));
}

}  // namespace
}  // namespace varrow
