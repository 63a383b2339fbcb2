/*
 * Drives the wizard's model the way its window would, with button clicks, keys, edits and
 * messages, and checks the page, the controls, the drawing and what reaches the engine. The engine
 * is real and works on a thread of its own: it searches for printers, runs the update and posts
 * the outcome to the model's queue, which a test empties with PumpMessages. The slots are shared
 * with that thread, so tests wait for the search to end before they change them. Where success is
 * needed without a printer, the engine's own messages are discarded and a success message is
 * posted instead.
 */
#include "app/wizard_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "package/package.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/dialogs.h"
#include "platform/ini_store.h"
#include "ports/serial_port.h"
#include "results/string_table.h"
#include "sim/printer.h"
#include "support/temp_dir.h"
#include "wizard_fakes.h"

namespace varrow {
namespace {

using test::FakeSurface;
using test::FakeView;
using test::TempDir;

// Polls every 2 ms on the calling thread, so the condition may also do work there, such as pumping
// the wizard's messages. It is tested before the clock, so a condition that already holds succeeds
// whatever the limit.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A wizard over a real engine on a machine without printers: no COM path opens, the USB root is
// empty and the network discovery is off, so searches end at once and find nothing.
class WizardTest : public ::testing::Test {
 protected:
  // Everything process-wide is set before Start creates the engine, whose worker uses it. The
  // scripted dialogs answer Yes unless a test queues something else, so questions on the way to a
  // page do not stop a test.
  void SetUp() override {
    PlatformConfig config;
    for (int i = 0; i < PlatformConfig::kComCount; ++i)
      config.comPaths[static_cast<std::size_t>(i)] = dir.File("no-tty" + std::to_string(i));
    config.deviceRoot = dir.File("usb");
    config.discoveryAddress = "127.0.0.1";
    config.discoveryBind = "127.0.0.1";
    config.discoveryPort = 0;
    config.registryPath = dir.File("registry.ini");
    SetPlatformConfig(config);
    SetSleepScale(1);
    SetUserDialogs(&dialogs);
    dialogs.SetDefaultAnswer(kAnswerYes);
    options.appDirectory = dir.Path() + "/";
    view.surface = &surface;
  }
  // The engine goes first, because its worker may still post into the model's queue. Only then are
  // the dialogs, the platform and the sleep scale put back, when no worker is left to use them.
  void TearDown() override {
    engine.reset();
    model.reset();
    SetUserDialogs(nullptr);
    SetPlatformConfig(PlatformConfig{});
    SetSleepScale(100);
  }

  // Opens Setup.ini anew, so values a test has already written to that file under other sections
  // are still there. The settings must be complete before Initialise, which may go straight to a
  // later page, and the view must know the model by then to record the page of the first blit.
  CWizardModel& Start() {
    settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
    for (const auto& [key, value] : settingsValues) settings->WriteString("General", key, value);
    engine = std::make_unique<CUpdateEngine>();
    model = std::make_unique<CWizardModel>(*engine, *settings, options, view);
    view.model = model.get();
    model->Initialise();
    return *model;
  }
  // Both conditions are needed: a search that is requested but not yet taken by the worker does
  // not count as searching, and one that is running may no longer be requested.
  bool SearchDone() {
    return WaitFor([&] { return !engine->searchRequested.load() && !engine->IsSearching(); });
  }
  void SetFirmwareSetting(const std::string& path) { settings->WriteString("General", "Firmware File", path); }

  // From the welcome page to the firmware page, the search ended.
  void ToFirmwarePage() {
    // With no printer found, the last Next asks whether to use the empty port; the default Yes
    // lets it through. That question stays in the dialog record, so tests that count dialogs
    // afterwards compare with an earlier count.
    model->OnNext();
    model->OnImageButton(kIdFlash);
    ASSERT_TRUE(SearchDone());
    model->OnNext();
    ASSERT_EQ(model->Page(), 4);
  }
  // Pretends that the search found a printer in slot 0. The wait comes first because a running
  // search owns the slots and could overwrite the description.
  void SetSelectedSlot(const std::string& description, bool identified) {
    ASSERT_TRUE(SearchDone());
    engine->selectedSlot = 0;
    engine->slots[0].description = description;
    engine->slots[0].identified = identified;
  }
  // Leaves out Previous, Next and Cancel, so that the result holds just the controls that belong
  // to the page. Those three are compared by their enabled state instead.
  std::set<int> VisibleControls() const {
    std::set<int> shown;
    for (int id : kWizardControls)
      if (id != kIdPrevious && id != kIdNext && id != kIdCancel && model->Control(id).visible) shown.insert(id);
    return shown;
  }
  std::vector<std::string> Asked() const {
    std::vector<std::string> texts;
    for (const DialogCall& call : dialogs.Calls()) texts.push_back(call.text);
    return texts;
  }
  // Waits for the engine to take the update request, then forgets what its worker posted.
  void DiscardEngineMessages() {
    // An update without a printer soon fails and posts that to the wizard. Left in the queue, the
    // message would move the wizard to the failure page before the test could post an outcome of
    // its own.
    ASSERT_TRUE(WaitFor([&] { return !engine->updateRequested.load(); }));
    while (model->Window().Take(0)) {
    }
  }

  TempDir dir;
  ScriptedDialogs dialogs;
  FakeSurface surface;
  FakeView view;
  StartupOptions options;
  std::vector<std::pair<std::string, std::string>> settingsValues;
  std::unique_ptr<CIniFile> settings;
  std::unique_ptr<CWizardModel> model;
  std::unique_ptr<CUpdateEngine> engine;  // destroyed first: its worker posts into the model
};

// The title's trailing line feed makes it two lines of 25, so it spans 20 to 70 and the body
// begins at 70. Page 1 has no control to spare, hence the blit of the whole 500 by 350 picture in
// one piece.
TEST_F(WizardTest, StartsOnTheWelcomePageAndHandsTheWindowAndOptionsToTheEngine) {
  options.printFontTest = true;
  options.defaultRemoveCustomCalib = true;
  CWizardModel& wizard = Start();
  EXPECT_EQ(wizard.Page(), 1);
  EXPECT_EQ(engine->wizardWindow, &wizard.Window());
  EXPECT_EQ(engine->appDirectory, options.appDirectory);
  EXPECT_TRUE(engine->printFontTest);
  EXPECT_TRUE(engine->defaultRemoveCustomCalib);
  EXPECT_FALSE(engine->searchRequested.load());
  ASSERT_EQ(surface.texts.size(), 2u);
  EXPECT_EQ(surface.texts[0].text, LoadText(kTextWelcomeTitle) + "\n");
  EXPECT_EQ(surface.texts[0].font, PageFont::Title);
  EXPECT_EQ(surface.texts[0].rect, (WizardRect{185, 20, 480, 70}));
  EXPECT_EQ(surface.texts[1].text, LoadText(kTextWelcomeBody));
  EXPECT_EQ(surface.texts[1].rect.top, 70);
  EXPECT_EQ(surface.fills.back(), kPageWhite);
  ASSERT_FALSE(view.blits.empty());
  EXPECT_EQ(view.blits.back(), (std::vector<WizardRect>{{0, 0, 500, 350}}));
  EXPECT_EQ(wizard.Control(kIdNext).rect, WizardRect::At(315, 362, 75, 23));
}

// What one page must look like: its own controls, and whether each of the three navigation buttons
// can be pressed.
struct PageExpectation {
  int page;
  std::set<int> shown;
  bool previous, next, cancel;
};

// The rows are in the order of the walk, not of the page numbers. The first round takes a package
// file through page 5 and ends in failure on 8; the second takes a .p32 file through page 6 and
// ends in success on 9. The progress page therefore appears twice.
TEST_F(WizardTest, EveryPageShowsItsControlsAndEnablesItsButtons) {
  const PageExpectation table[] = {
      {1, {}, false, true, true},
      {2, {kIdFlash, kIdPackageManager, kIdShowHelp}, true, false, true},
      {3, {kIdTree}, true, true, true},
      {4,
       {kIdEdit, kIdBrowse, kIdManualPack, kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto},
       true,
       true,
       true},
      {5, {kIdEdit, kIdBrowse}, true, true, true},
      {7, {}, false, false, false},
      {8, {}, true, false, true},
      {6, {kIdCryptB4, kIdCryptAfter}, true, true, true},
      {7, {}, false, false, false},
      {9, {}, true, false, true},
  };
  settingsValues = {{"Firmware File", "first.QOR_Package"}};
  CWizardModel& wizard = Start();
  auto check = [&](const PageExpectation& e) {
    SCOPED_TRACE("page " + std::to_string(e.page));
    ASSERT_EQ(wizard.Page(), e.page);
    EXPECT_EQ(VisibleControls(), e.shown);
    EXPECT_EQ(wizard.Control(kIdPrevious).enabled, e.previous);
    EXPECT_EQ(wizard.Control(kIdNext).enabled, e.next);
    EXPECT_EQ(wizard.Control(kIdCancel).enabled, e.cancel);
    EXPECT_EQ(view.pages.back(), e.page);
  };
  check(table[0]);
  wizard.OnNext();
  check(table[1]);
  wizard.OnImageButton(kIdFlash);
  check(table[2]);
  ASSERT_TRUE(SearchDone());
  wizard.OnNext();
  check(table[3]);
  wizard.OnNext();
  check(table[4]);
  wizard.OnNext();
  check(table[5]);
  // Waits up to three seconds for the worker's failure message and handles it, which is what turns
  // page 7 into page 8.
  ASSERT_TRUE(wizard.PumpMessages(3000) > 0);  // no printer port: the engine fails
  check(table[6]);
  EXPECT_EQ(engine->finishTitle, "No printer port...");
  EXPECT_EQ(surface.texts.at(0).text, engine->finishTitle);
  EXPECT_EQ(surface.texts.at(1).text, "\n" + engine->finishDetails);
  // Once the worker is done with that update, the next one is handed over as the page opens.
  ASSERT_TRUE(WaitFor([&] { return !engine->updateRequested.load(); }));
  wizard.OnPrevious();
  ASSERT_EQ(wizard.Page(), 4);
  wizard.OnEditChanged("second.p32");
  wizard.OnNext();  // Yes to "not a PLD"
  check(table[7]);
  EXPECT_EQ(wizard.Control(kIdCryptAfter).rect.top, wizard.Control(kIdCryptB4).rect.top + 60);
  wizard.OnNext();
  check(table[8]);
  // This second update fails as well, for want of a printer, so its message is removed before
  // success is posted.
  DiscardEngineMessages();
  PostMessage(&wizard.Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  wizard.PumpMessages();
  check(table[9]);
  EXPECT_EQ(wizard.Control(kIdPrevious).text, "Restart");
  EXPECT_EQ(wizard.Control(kIdCancel).text, "Finish");
  EXPECT_EQ(surface.texts.at(0).text, LoadText(kTextUpdated) + "\n");
  EXPECT_FALSE(wizard.EndResult());  // only a silent run or -skipfwsel closes by itself
  // On the success page this button is the restart, and it must also give the buttons their usual
  // captions back.
  wizard.OnPrevious();
  EXPECT_EQ(wizard.Page(), 1);
  EXPECT_EQ(wizard.Control(kIdPrevious).text, "Previous");
  EXPECT_EQ(wizard.Control(kIdCancel).text, "Cancel");
}

// Calls the handlers even where the button is disabled, since the model itself has to ignore such
// a call and cannot leave that to the window.
TEST_F(WizardTest, PreviousFollowsTheStateTable) {
  settingsValues = {{"Firmware File", "x.QOR_Package"}};
  CWizardModel& wizard = Start();
  wizard.OnPrevious();  // disabled on page 1
  EXPECT_EQ(wizard.Page(), 1);
  wizard.OnNext();
  wizard.OnNext();  // disabled on page 2
  EXPECT_EQ(wizard.Page(), 2);
  wizard.OnPrevious();
  EXPECT_EQ(wizard.Page(), 1);
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  wizard.OnPrevious();
  EXPECT_EQ(wizard.Page(), 2);
  wizard.OnImageButton(kIdFlash);
  ASSERT_TRUE(SearchDone());
  wizard.OnNext();
  wizard.OnPrevious();
  EXPECT_EQ(wizard.Page(), 3);
  ASSERT_TRUE(SearchDone());
  wizard.OnNext();
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 5);
  wizard.OnPrevious();
  EXPECT_EQ(wizard.Page(), 4);
  wizard.OnNext();
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 7);
  // While the update runs none of the three buttons may act, not even Cancel: the page stays and
  // the dialog is not ended.
  wizard.OnPrevious();  // disabled while the update runs
  wizard.OnNext();
  wizard.OnCancel();
  EXPECT_EQ(wizard.Page(), 7);
  EXPECT_TRUE(view.ended.empty());
  ASSERT_GT(wizard.PumpMessages(3000), 0);
  ASSERT_EQ(wizard.Page(), 8);
  wizard.OnCancel();
  EXPECT_EQ(view.ended, std::vector<int>{kAnswerCancel});
  // The result is given twice, to the view through EndDialog and to later callers through
  // EndResult.
  EXPECT_EQ(wizard.EndResult(), kAnswerCancel);
}

// The question depends on the slot's description. An empty one and "Searching..." both count as no
// printer, while a printer's name goes on without a dialog.
TEST_F(WizardTest, ThePrinterPageSearchesAndAsksBeforeUsingAPortWithoutPrinter) {
  CWizardModel& wizard = Start();
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  ASSERT_TRUE(SearchDone());
  // The search found nothing: the tree holds the three empty groups.
  const std::vector<TreeRow> rows = wizard.Tree().Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "Serial Printers");
  // The tree ends 10 above the lower edge of the picture: 350 - 10 = 340. The same rectangle is
  // spared by the blit, so that drawing the page does not paint over the tree.
  EXPECT_EQ(wizard.Control(kIdTree).rect, (WizardRect{174, 100, 490, 340}));
  EXPECT_EQ(wizard.ProtectedRect(), wizard.Control(kIdTree).rect);
  EXPECT_EQ(surface.texts.at(1).text, LoadText(kTextSelectPrinterBody) + "\n");

  // Applies to the next question only; the one after it gets the default Yes again.
  dialogs.QueueAnswer(kAnswerNo);
  const int blits = static_cast<int>(view.blits.size());
  wizard.OnNext();
  EXPECT_EQ(wizard.Page(), 3);
  EXPECT_EQ(static_cast<int>(view.blits.size()), blits);  // stays without a redraw
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].text, LoadText(kTextUseEmptyPort));
  EXPECT_EQ(dialogs.Calls()[0].caption, "");
  EXPECT_EQ(dialogs.Calls()[0].buttons, DialogButtons::YesNo);
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Warning);

  engine->slots[0].description = "Searching...";
  wizard.OnNext();  // Yes
  EXPECT_EQ(wizard.Page(), 4);
  EXPECT_EQ(dialogs.Calls().size(), 2u);

  // A slot with a printer goes on without asking.
  wizard.OnPrevious();
  SetSelectedSlot("TM-GVN 1.0", false);
  wizard.OnNext();
  EXPECT_EQ(wizard.Page(), 4);
  EXPECT_EQ(dialogs.Calls().size(), 2u);
}

// F5 asks for a normal search and F6 for a deep one, but on page 3 alone; elsewhere neither the
// scan mode nor the request flag changes. The return value says nothing about that: it is true for
// F1 and false for F5 and F6, even when they start a search.
TEST_F(WizardTest, FunctionKeysSearchAgainOnlyOnThePrinterPage) {
  CWizardModel& wizard = Start();
  EXPECT_TRUE(wizard.OnKeyDown(kKeyF1));
  EXPECT_FALSE(wizard.OnKeyDown(kKeyF6));
  EXPECT_FALSE(wizard.OnKeyDown(kKeyF5));
  EXPECT_FALSE(engine->deepScan.load());
  EXPECT_FALSE(engine->searchRequested.load());
  wizard.OnNext();
  wizard.OnKeyDown(kKeyF6);
  EXPECT_FALSE(engine->deepScan.load());
  EXPECT_FALSE(engine->searchRequested.load());

  wizard.OnImageButton(kIdFlash);
  ASSERT_TRUE(SearchDone());
  // Taken before the key is pressed, so that a repaint by the new search is noticed even if that
  // search ends before the test looks.
  int repaints = wizard.Tree().RepaintCount();
  EXPECT_FALSE(wizard.OnKeyDown(kKeyF6));
  EXPECT_TRUE(engine->deepScan.load());
  EXPECT_TRUE(WaitFor([&] { return wizard.Tree().RepaintCount() > repaints; }));
  ASSERT_TRUE(SearchDone());
  repaints = wizard.Tree().RepaintCount();
  wizard.OnKeyDown(kKeyF5);
  EXPECT_FALSE(engine->deepScan.load());
  EXPECT_TRUE(WaitFor([&] { return wizard.Tree().RepaintCount() > repaints; }));
  EXPECT_TRUE(wizard.OnKeyDown(kKeyF1));
  EXPECT_EQ(wizard.Page(), 3);
}

// On entry manual mode is off, so its dependent button looks disabled, and the two removal buttons
// take their start from the options. Here only the one for the parameters was asked for.
TEST_F(WizardTest, FirmwarePageEntryPresetsTheCheckButtons) {
  options.defaultRemoveCustomParams = true;
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  EXPECT_EQ(wizard.ButtonState(kIdManualPack), kButtonOff);
  EXPECT_EQ(wizard.ButtonState(kIdAllowGetData), kButtonDisabledLook);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomParam), kButtonOn);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomOpto), kButtonOff);
  EXPECT_TRUE(wizard.Control(kIdManualPack).enabled);
  EXPECT_FALSE(wizard.Control(kIdAllowGetData).enabled);
  EXPECT_TRUE(wizard.Control(kIdRemoveCustomParam).enabled);
  EXPECT_TRUE(wizard.Control(kIdEdit).enabled);
  for (int id : {kIdManualPack, kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto})
    EXPECT_NE(std::find(view.redrawn.begin(), view.redrawn.end(), id), view.redrawn.end()) << id;
  // The edit field and the browse button touch: 174 + 286 = 460, where the button starts, and 460
  // + 30 = 490. Together they form the protected rectangle below, 174 to 490 across and 100 to 123
  // down.
  EXPECT_EQ(wizard.Control(kIdEdit).rect, WizardRect::At(174, 100, 286, 23));
  EXPECT_EQ(wizard.Control(kIdBrowse).rect, WizardRect::At(460, 100, 30, 23));
  // The check buttons follow at 133, 173, 243 and 283. The gaps are 10 except for 30 before the
  // removal buttons, since 173 + 40 = 213, and the dependent button is indented by 20.
  EXPECT_EQ(wizard.Control(kIdManualPack).rect, WizardRect::At(194, 133, 276, 30));
  EXPECT_EQ(wizard.Control(kIdAllowGetData).rect, WizardRect::At(214, 173, 256, 40));
  EXPECT_EQ(wizard.Control(kIdRemoveCustomParam).rect, WizardRect::At(194, 243, 276, 30));
  EXPECT_EQ(wizard.Control(kIdRemoveCustomOpto).rect, WizardRect::At(194, 283, 276, 30));
  EXPECT_EQ(wizard.ProtectedRect(), (WizardRect{174, 100, 490, 123}));
  // Four pieces, because the page is drawn around the edit field and its browse button.
  EXPECT_EQ(view.blits.back().size(), 4u);

  // The check buttons toggle and redraw the page; the disabled one takes no click.
  const int blits = static_cast<int>(view.blits.size());
  wizard.OnImageButton(kIdRemoveCustomParam);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomParam), kButtonOff);
  wizard.OnImageButton(kIdRemoveCustomOpto);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomOpto), kButtonOn);
  // One redraw of the page for each of the two accepted clicks.
  EXPECT_EQ(static_cast<int>(view.blits.size()), blits + 2);
  wizard.OnImageButton(kIdAllowGetData);
  EXPECT_EQ(wizard.ButtonState(kIdAllowGetData), kButtonDisabledLook);
}

// Manual mode and the removal options exclude each other, so one click enables one group and
// disables the other together with the file field. The disabled look takes the place of the on or
// off state, which is therefore not remembered.
TEST_F(WizardTest, ManualModeSwapsTheCheckButtonsAndNeedsNoFile) {
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  wizard.OnImageButton(kIdRemoveCustomParam);
  wizard.OnImageButton(kIdManualPack);
  EXPECT_EQ(wizard.ButtonState(kIdManualPack), kButtonOn);
  EXPECT_EQ(wizard.ButtonState(kIdAllowGetData), kButtonOff);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomParam), kButtonDisabledLook);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomOpto), kButtonDisabledLook);
  EXPECT_TRUE(wizard.Control(kIdAllowGetData).enabled);
  EXPECT_FALSE(wizard.Control(kIdRemoveCustomParam).enabled);
  EXPECT_FALSE(wizard.Control(kIdRemoveCustomOpto).enabled);
  EXPECT_FALSE(wizard.Control(kIdEdit).enabled);
  EXPECT_FALSE(wizard.Control(kIdBrowse).enabled);
  wizard.OnImageButton(kIdAllowGetData);
  EXPECT_EQ(wizard.ButtonState(kIdAllowGetData), kButtonOn);
  wizard.OnImageButton(kIdRemoveCustomOpto);  // disabled
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomOpto), kButtonDisabledLook);

  // Leaving manual mode turns both removal buttons off, although the one for the parameters was on
  // before manual mode was entered.
  wizard.OnImageButton(kIdManualPack);
  EXPECT_EQ(wizard.ButtonState(kIdAllowGetData), kButtonDisabledLook);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomParam), kButtonOff);
  EXPECT_EQ(wizard.ButtonState(kIdRemoveCustomOpto), kButtonOff);
  EXPECT_FALSE(wizard.Control(kIdAllowGetData).enabled);
  EXPECT_TRUE(wizard.Control(kIdEdit).enabled);

  wizard.OnImageButton(kIdManualPack);
  wizard.OnImageButton(kIdAllowGetData);
  wizard.OnEditChanged("");
  const std::size_t asked = dialogs.Calls().size();
  // Goes from page 4 straight to progress: without a file there is no extension to examine and no
  // page for an output file. The removal flags must reach the engine as false, because the
  // disabled look is not the same as on.
  wizard.OnNext();
  EXPECT_EQ(wizard.Page(), 7);
  EXPECT_EQ(dialogs.Calls().size(), asked);
  EXPECT_TRUE(engine->manualMode);
  EXPECT_TRUE(engine->allowGetData);
  EXPECT_FALSE(engine->removeCustomParams);
  EXPECT_FALSE(engine->removeCustomCalib);
}

// Availability is decided anew each time the page is entered from the printer page. The identified
// flag makes the difference: the same description with the flag set gives manual mode back,
// switched off although it was on at the first visit.
TEST_F(WizardTest, APldThatDidNotAnswerTheMonitorDisablesManualMode) {
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  wizard.OnImageButton(kIdManualPack);
  wizard.OnPrevious();
  SetSelectedSlot("PLD 4.12", false);
  wizard.OnNext();
  EXPECT_EQ(wizard.ButtonState(kIdManualPack), kButtonDisabledLook);
  EXPECT_FALSE(wizard.Control(kIdManualPack).enabled);
  EXPECT_TRUE(wizard.Control(kIdEdit).enabled);
  EXPECT_TRUE(wizard.Control(kIdRemoveCustomParam).enabled);
  wizard.OnImageButton(kIdManualPack);  // takes no click
  EXPECT_EQ(wizard.ButtonState(kIdManualPack), kButtonDisabledLook);

  wizard.OnPrevious();
  SetSelectedSlot("PLD 4.12", true);
  wizard.OnNext();
  EXPECT_EQ(wizard.ButtonState(kIdManualPack), kButtonOff);
  EXPECT_TRUE(wizard.Control(kIdManualPack).enabled);
}

// One file name tried against one kind of printer. The answers are for the questions and the asked
// list holds the text ids of all dialogs; an error box with no queued answer gets the default one.
struct FileCase {
  const char* description;
  bool identified;
  const char* path;
  std::vector<int> answers;
  std::vector<int> asked;  // string ids, in order
  int page;
};

// A .p32 file leads to page 6 and a .qor_package to page 5, whatever their case. A file that does
// not suit the printer is questioned first, 129 for .p32 and 130 for other files; No stays on page
// 4. An identified PLD is treated like an ordinary printer here. An empty name ends with 125 and
// an unknown extension with 131, also when the only dot is in a folder's name, as in
// folder.v2/firmware.
TEST_F(WizardTest, TheFileExtensionAndThePrinterKindDecideTheNextPage) {
  const FileCase cases[] = {
      {"TM-GVN", false, "fw.QOR_Package", {}, {}, 5},
      {"TM-GVN", false, "FW.QOR_PACKAGE", {}, {}, 5},
      {"TM-GVN", false, "", {}, {125}, 4},
      {"TM-GVN", false, "printer.p32", {kAnswerNo}, {129}, 4},
      {"TM-GVN", false, "PRINTER.P32", {kAnswerYes}, {129}, 6},
      {"PLD 4.12", true, "printer.p32", {kAnswerYes}, {129}, 6},
      {"PLD 4.12", false, "printer.p32", {}, {}, 6},
      {"ZRT 418", false, "printer.P32", {}, {}, 6},
      {"PLD 4.12", false, "fw.qor_package", {kAnswerNo}, {130}, 4},
      {"PLD 4.12", false, "fw.qor_package", {kAnswerYes}, {130}, 5},
      {"PLD 4.12", true, "fw.qor_package", {}, {}, 5},
      {"TM-GVN", false, "noextension", {}, {131}, 4},
      {"TM-GVN", false, "folder.v2/firmware", {}, {131}, 4},
      {"ZRT 418", false, "firmware.bin", {kAnswerYes}, {130, 131}, 4},
  };
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  for (const FileCase& c : cases) {
    SCOPED_TRACE(std::string(c.description) + " / " + c.path);
    // Goes back to the printer page and in again for each case, so that the firmware page is
    // entered with the slot set here.
    wizard.OnPrevious();
    SetSelectedSlot(c.description, c.identified);
    wizard.OnNext();
    ASSERT_EQ(wizard.Page(), 4);
    // The dialog record covers the whole test, and the way to this page may have added to it. Only
    // the calls from this index on belong to the case.
    const std::size_t before = dialogs.Calls().size();
    for (int answer : c.answers) dialogs.QueueAnswer(answer);
    wizard.OnEditChanged(c.path);
    wizard.OnNext();
    EXPECT_EQ(wizard.Page(), c.page);
    std::vector<std::string> expected;
    for (int id : c.asked) expected.push_back(LoadText(id));
    const std::vector<std::string> all = Asked();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), expected);
    const std::vector<DialogCall> calls = dialogs.Calls();
    for (std::size_t k = before; k < calls.size(); ++k) {
      const DialogCall& call = calls[k];
      const bool question = call.text == LoadText(kTextP32NotPld) || call.text == LoadText(kTextPldNotP32);
      EXPECT_EQ(call.buttons, question ? DialogButtons::YesNo : DialogButtons::Ok);
      EXPECT_EQ(call.icon, question ? DialogIcon::Question : DialogIcon::Error);
      EXPECT_EQ(call.caption, "");
    }
    // Cases that moved on must return to page 4, since the next round starts from there.
    if (c.page != 4) {
      EXPECT_EQ(wizard.FirmwarePath(), c.path);
      wizard.OnPrevious();
    }
    ASSERT_EQ(wizard.Page(), 4);
  }
}

// A cancelled dialog leaves the field alone. A chosen file goes to the field and at once to the
// settings, under Firmware File on page 4 and Output Binary on page 5, so the choice survives
// leaving the page.
TEST_F(WizardTest, BrowsingStoresTheChosenFilesInTheSettings) {
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  dialogs.QueueFile(std::nullopt);
  wizard.OnBrowse();
  EXPECT_EQ(wizard.EditText(), "");
  dialogs.QueueFile("/data/new.QOR_Package");
  wizard.OnBrowse();
  EXPECT_EQ(wizard.EditText(), "/data/new.QOR_Package");
  EXPECT_EQ(wizard.FirmwarePath(), "/data/new.QOR_Package");
  EXPECT_EQ(settings->GetString("General", "Firmware File", ""), "/data/new.QOR_Package");
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 5);
  // The same edit field serves both pages and moves from 100 down to 150 here; the protected
  // rectangle moves with it.
  EXPECT_EQ(wizard.Control(kIdEdit).rect, WizardRect::At(174, 150, 286, 23));
  EXPECT_EQ(wizard.ProtectedRect(), (WizardRect{174, 150, 490, 173}));
  dialogs.QueueFile("/data/out.QOR_Package.bin");
  wizard.OnBrowse();
  EXPECT_EQ(settings->GetString("General", "Output Binary", ""), "/data/out.QOR_Package.bin");
  EXPECT_EQ(wizard.OutputBinaryPath(), "/data/out.QOR_Package.bin");

  const std::vector<FileDialogRequest> requests = dialogs.FileRequests();
  // The cancelled dialog is recorded too, so the two that returned a file are at indexes 1 and 2.
  // The second starts from a made-up name because no output file had been set.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[1].save);
  EXPECT_EQ(requests[1].filter, LoadText(kTextFirmwareFileFilter));
  EXPECT_EQ(requests[1].defaultExtension, ".QOR_Package");
  EXPECT_EQ(requests[1].initialPath, "");
  EXPECT_FALSE(requests[2].save);
  EXPECT_EQ(requests[2].filter, LoadText(kTextOutputFileFilter));
  EXPECT_EQ(requests[2].defaultExtension, ".QOR_Package.bin");
  EXPECT_EQ(requests[2].initialPath, "noname.QOR_Package.bin");

  // "..." does nothing on the other pages.
  wizard.OnPrevious();
  wizard.OnPrevious();
  wizard.OnBrowse();
  EXPECT_EQ(dialogs.FileRequests().size(), 3u);
}

// The choices of several pages are gathered in the model and handed to the engine with the update.
// The button for the calibration, switched on here, must arrive as removeCustomCalib and leave the
// flag for the parameters alone.
TEST_F(WizardTest, TheProgressPageHandsTheChoicesToTheEngine) {
  settingsValues = {{"Firmware File", "/fw/a.QOR_Package"}, {"Output Binary", "/fw/typed-over.bin"}};
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  EXPECT_EQ(wizard.EditText(), "/fw/a.QOR_Package");
  wizard.OnImageButton(kIdRemoveCustomOpto);
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 5);
  EXPECT_EQ(wizard.EditText(), "/fw/typed-over.bin");
  // The field has the last word over the setting, so emptying it is enough to get no output file.
  wizard.OnEditChanged("");  // an empty field writes no output binary
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 7);
  EXPECT_EQ(engine->firmwarePath, "/fw/a.QOR_Package");
  EXPECT_EQ(engine->outputBinaryPath, "");
  EXPECT_EQ(engine->port, nullptr);  // no printer was found
  EXPECT_FALSE(engine->manualMode);
  EXPECT_FALSE(engine->allowGetData);
  EXPECT_FALSE(engine->removeCustomParams);
  EXPECT_TRUE(engine->removeCustomCalib);
  EXPECT_FALSE(engine->pldMonitor.cryptBefore);
  ASSERT_GT(wizard.PumpMessages(3000), 0);
  EXPECT_EQ(wizard.Page(), 8);

  // From the failure page back to the firmware page, which shows the setting again.
  wizard.OnPrevious();
  EXPECT_EQ(wizard.Page(), 4);
  EXPECT_EQ(wizard.EditText(), "/fw/a.QOR_Package");
}

// The text of each button follows its state, so a click changes both. The second button is clicked
// twice to show that it returns to its first text and reaches the engine as off.
TEST_F(WizardTest, WriteProtectionButtonsToggleTheirTextsAndReachTheReflash) {
  settingsValues = {{"Firmware File", "fw.p32"}};
  CWizardModel& wizard = Start();
  ToFirmwarePage();
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 6);
  EXPECT_EQ(wizard.Control(kIdCryptB4).text, LoadText(kTextUnprotectedBefore));
  const int blits = static_cast<int>(view.blits.size());
  wizard.OnImageButton(kIdCryptB4);
  EXPECT_EQ(wizard.ButtonState(kIdCryptB4), kButtonOn);
  EXPECT_EQ(wizard.Control(kIdCryptB4).text, LoadText(kTextProtectedBefore));
  wizard.OnImageButton(kIdCryptAfter);
  EXPECT_EQ(wizard.Control(kIdCryptAfter).text, LoadText(kTextProtectedAfter));
  wizard.OnImageButton(kIdCryptAfter);
  EXPECT_EQ(wizard.Control(kIdCryptAfter).text, LoadText(kTextUnprotectedAfter));
  EXPECT_EQ(wizard.ButtonState(kIdCryptAfter), kButtonOff);
  // Unlike the check buttons of the firmware page, these ask for a redraw of the button alone, so
  // the number of blits does not change.
  EXPECT_EQ(static_cast<int>(view.blits.size()), blits);  // the page is not redrawn
  EXPECT_EQ(view.redrawn.back(), kIdCryptAfter);
  EXPECT_EQ(wizard.ProtectedRect(), wizard.Control(kIdCryptAfter).rect);
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 7);
  EXPECT_TRUE(engine->pldMonitor.cryptBefore);
  EXPECT_FALSE(engine->pldMonitor.cryptAfter);
  EXPECT_EQ(engine->firmwarePath, "fw.p32");
}

// A state is an index into the button's pictures, so three pictures allow 0 to 2. A button with
// fewer takes fewer states, and Next takes none, not even 0. A refused call returns false and
// leaves the old state, here the 2 set last by the loop.
TEST_F(WizardTest, ImageButtonsAcceptOnlyTheStatesOfTheirPictures) {
  CWizardModel& wizard = Start();
  for (int state : {0, 1, 2}) EXPECT_TRUE(wizard.SetButtonState(kIdManualPack, state, false));
  EXPECT_FALSE(wizard.SetButtonState(kIdManualPack, 3, false));
  EXPECT_FALSE(wizard.SetButtonState(kIdManualPack, -1, false));
  EXPECT_EQ(wizard.ButtonState(kIdManualPack), 2);
  EXPECT_FALSE(wizard.SetButtonState(kIdCryptB4, 2, false));
  EXPECT_FALSE(wizard.SetButtonState(kIdFlash, 1, false));
  EXPECT_FALSE(wizard.SetButtonState(kIdNext, 0, false));
  EXPECT_EQ(wizard.Control(kIdManualPack).images,
            (std::vector<std::string>{options.appDirectory + "SetupData/Check_OFF.jpg",
                                      options.appDirectory + "SetupData/Check_ON.jpg",
                                      options.appDirectory + "SetupData/Check_Disabled.jpg"}));
  EXPECT_EQ(wizard.Control(kIdManualPack).textMargin, 8);
  EXPECT_EQ(wizard.Control(kIdRemoveCustomOpto).text, "Remove calibration settings from the custom parameters.");
  EXPECT_EQ(wizard.Control(kIdFlash).textMargin, 10);
  EXPECT_EQ(wizard.Control(kIdFlash).text, LoadText(kTextUpdateButton));
}

// Each button is its picture plus 10 high and is followed by a gap of 20. With the title ending at
// 70, the default height of 42 puts the second button at 70 + 42 + 20 = 132 and the third at 194.
TEST_F(WizardTest, ActionButtonsAreStackedByTheirPictureHeights) {
  CWizardModel& wizard = Start();
  wizard.OnNext();
  // Without pictures each button is 32 + 10 high.
  const int top = 20 + 2 * FakeSurface::LineHeight(PageFont::Title);
  EXPECT_EQ(wizard.Control(kIdFlash).rect, WizardRect::At(185, top, 295, 42));
  EXPECT_EQ(wizard.Control(kIdPackageManager).rect, WizardRect::At(185, top + 62, 295, 42));
  EXPECT_EQ(wizard.Control(kIdShowHelp).rect, WizardRect::At(185, top + 124, 295, 42));
  EXPECT_EQ(wizard.ProtectedRect(), wizard.Control(kIdShowHelp).rect);
  wizard.SetImageHeight(kIdFlash, 48);
  wizard.SetImageHeight(kIdPackageManager, 1);  // a picture that did not load
  // The new heights count from the next drawing on. A picture of 48 gives a button of 58, so the
  // second starts at 70 + 58 + 20 = 148; its height of 11 then puts the third at 179.
  wizard.DrawPage();
  EXPECT_EQ(wizard.Control(kIdFlash).rect, WizardRect::At(185, top, 295, 58));
  EXPECT_EQ(wizard.Control(kIdPackageManager).rect, WizardRect::At(185, top + 78, 295, 11));
  EXPECT_EQ(wizard.Control(kIdShowHelp).rect.top, top + 78 + 31);
  const WizardRect help = wizard.Control(kIdShowHelp).rect;
  // Only the button placed last is spared by the blit. The right-hand piece starts at 480 and
  // keeps the full width of 500, hence its edge at 980.
  EXPECT_EQ(view.blits.back(), (std::vector<WizardRect>{{0, 0, 500, help.top},
                                                        {0, help.bottom, 500, 350},
                                                        {0, help.top, 185, help.bottom},
                                                        {480, help.top, 980, help.bottom}}));
}

// The page is drawn from the texts and percentages it gets at each repaint. Each shown line takes
// its text and a bar, together 20 + 31 high, and the next one starts below it.
TEST_F(WizardTest, ProgressPageDrawsTheEngineTextsAndBars) {
  CWizardModel& wizard = Start();
  ProgressTexts shown;
  shown.statusText = "Programming...";
  shown.totalText = "Elements: 1/3";
  shown.totalPercent = 33;
  shown.showTotal = true;
  shown.progressText = "Sectors: 9/6";
  shown.progressPercent = 150;
  shown.showProgress = true;
  // Captured by reference, so later changes to the structure show at the next repaint without
  // setting the source again.
  wizard.progressSource = [&] { return shown; };
  ToFirmwarePage();
  // Manual mode needs no file and leads from here directly to the progress page.
  wizard.OnImageButton(kIdManualPack);
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 7);
  // Removes the failure of the real update, which would otherwise turn the page away from progress
  // when messages are pumped.
  DiscardEngineMessages();
  wizard.OnMessage({WM_PAINT_MESSAGE, 0, 0});
  ASSERT_EQ(surface.texts.size(), 3u);
  EXPECT_EQ(surface.texts[0].text, "Programming...\n");
  EXPECT_EQ(surface.texts[1].text, "Elements: 1/3");
  EXPECT_EQ(surface.texts[1].font, PageFont::Line);
  const int lineTop = 20 + 50;
  EXPECT_EQ(surface.texts[1].rect.top, lineTop);
  // The status text is two lines of 25, so the first line starts at 70. Its text ends at 90, and
  // the bar runs from 90 + 5 = 95 to 116.
  const WizardRect bar1{185, lineTop + 20 + 5, 480, lineTop + 20 + 26};
  ASSERT_EQ(surface.rects.size(), 2u);
  // The fill lies inside the frame, 2 in from the left and the top and 1 from the right and the
  // bottom.
  EXPECT_EQ(surface.rects[0].first, (WizardRect{187, bar1.top + 2, ProgressFillEnd(bar1, 33), bar1.bottom - 1}));
  EXPECT_EQ(surface.rects[0].second, kProgressFill);
  // The frame is drawn as a line through its corners; the first point is the top left and the
  // third the bottom right.
  EXPECT_EQ(surface.lines[0].first.front(), std::make_pair(185, bar1.top));
  EXPECT_EQ(surface.lines[0].first[2], std::make_pair(480, bar1.bottom));
  EXPECT_EQ(surface.texts[2].rect.top, lineTop + 20 + 31);
  EXPECT_EQ(surface.rects[1].first.right, 479);  // 150 % draws a full bar
  // Two lines of 51 each below 70 leave the next free row at 172.
  EXPECT_EQ(wizard.TextTop(), lineTop + 2 * (20 + 31));
  EXPECT_FALSE(wizard.ProtectedRect());

  // The monitor version line, once either byte is known; a serial reflash shows its own lines.
  engine->monitorVersion[1] = 0x2A;
  wizard.DrawPage();
  ASSERT_EQ(surface.texts.size(), 4u);
  EXPECT_EQ(surface.texts[0].text, "Printer monitor version: 00h, 2Ah.");
  EXPECT_EQ(surface.texts[0].align, TextAlign::Right);
  // Right above the lower margin of 20: a line of 16 in a picture of 350 runs from 314 to 330.
  EXPECT_EQ(surface.texts[0].rect, (WizardRect{185, 350 - 20 - 16, 480, 330}));
  shown.pldMode = true;
  shown.statusText = "Sending firmware";
  shown.totalPercent = -5;
  wizard.OnMessage({MSG_REFLASH_TICK, 0, 0});
  ASSERT_EQ(surface.texts.size(), 3u);
  EXPECT_EQ(surface.texts[0].text, "Sending firmware\n");
  // The text repeats the number it was given, even below zero, while the bar next to it is limited
  // to empty. The version line is gone in this mode, so three texts remain.
  EXPECT_EQ(surface.texts[1].text, "Total: -5%");
  EXPECT_EQ(surface.rects[0].first.right, 187);  // empty bar
  EXPECT_EQ(surface.texts[2].text, "Do not reset the printer while programming!");
  EXPECT_EQ(surface.texts[2].colour, kWarningRed);
  EXPECT_EQ(surface.texts[2].font, PageFont::Warning);
  EXPECT_EQ(surface.texts[2].align, TextAlign::Centre);
  EXPECT_EQ(surface.texts[2].rect, (WizardRect{185, 180, 480, 350}));
}

// The pieces come in the order above, below, left and right. The left and right ones have just the
// height of the spared rectangle, so that together they cover the picture without touching it.
TEST_F(WizardTest, BlitPiecesLeaveOutTheProtectedRectangle) {
  EXPECT_EQ(BlitPieces(std::nullopt, 350), (std::vector<WizardRect>{{0, 0, 500, 350}}));
  EXPECT_EQ(BlitPieces(std::nullopt, 1), (std::vector<WizardRect>{{0, 0, 500, 1}}));
  EXPECT_EQ(BlitPieces(WizardRect{174, 100, 490, 123}, 350),
            (std::vector<WizardRect>{{0, 0, 500, 100}, {0, 123, 500, 350}, {0, 100, 174, 123}, {490, 100, 990, 123}}));
  // Without a background picture the tree's rectangle is upside down: the band above it, and
  // a band "below" it that reaches up to the first row; the sides have no height.
  EXPECT_EQ(BlitPieces(WizardRect{174, 100, 490, -9}, 1), (std::vector<WizardRect>{{0, 0, 500, 100}, {0, -9, 500, 1}}));

  // The fill runs from 187 to 479, which is 292 wide, so 50 % ends at 187 + 146 = 333. Percentages
  // outside 0 to 100 are treated as the nearer end.
  const WizardRect bar{185, 100, 480, 121};
  EXPECT_EQ(ProgressFillEnd(bar, 0), 187);
  EXPECT_EQ(ProgressFillEnd(bar, -5), 187);
  EXPECT_EQ(ProgressFillEnd(bar, 100), 479);
  EXPECT_EQ(ProgressFillEnd(bar, 150), 479);
  EXPECT_EQ(ProgressFillEnd(bar, 50), 187 + 146);
}

// A picture height of 1 stands for a background that did not load. The tree's lower edge is still
// counted from it, 1 - 10 = -9, which is above its top of 100.
TEST_F(WizardTest, WithoutABackgroundPictureThePagesStillDraw) {
  surface.height = 1;
  CWizardModel& wizard = Start();
  EXPECT_EQ(view.blits.back(), (std::vector<WizardRect>{{0, 0, 500, 1}}));
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  EXPECT_EQ(wizard.Control(kIdTree).rect, (WizardRect{174, 100, 490, -9}));
  view.surface = nullptr;  // no surface at all: nothing is drawn, nothing fails
  const std::size_t blits = view.blits.size();
  wizard.OnMessage({WM_PAINT_MESSAGE, 0, 0});
  EXPECT_EQ(view.blits.size(), blits);
}

TEST_F(WizardTest, TheWindowStaysOpenWhileAnUpdateIsRequested) {
  CWizardModel& wizard = Start();
  EXPECT_TRUE(wizard.OnCloseRequest());
  SetSleepScale(100);  // a search of a second keeps the worker from taking the request below
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  // The search must be running before the request is made, so that the request is still waiting
  // when the window is asked to close.
  ASSERT_TRUE(WaitFor([&] { return engine->IsSearching(); }));
  engine->RequestUpdate();
  EXPECT_FALSE(wizard.OnCloseRequest());
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].text, LoadText(kTextWaitForUpdate));
  EXPECT_EQ(dialogs.Calls()[0].caption, "");
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
  EXPECT_EQ(dialogs.Calls()[0].buttons, DialogButtons::Ok);
  // The flag falls once the worker is done with the request. From then on closing is allowed
  // again, without another dialog.
  ASSERT_TRUE(WaitFor([&] { return !engine->updateRequested.load(); }));
  EXPECT_TRUE(wizard.OnCloseRequest());
  EXPECT_EQ(dialogs.Calls().size(), 1u);
}

// The wizard keeps such an update to itself until the search is over, and only then copies the
// choices to the engine. The close request has to count this waiting update too, although the
// engine's own flag is still down.
TEST_F(WizardTest, AnUpdateAskedForDuringASearchStartsWithTheSlotsItFound) {
  settingsValues = {{"Firmware File", "fw.QOR_Package"}};
  CWizardModel& wizard = Start();
  SetSleepScale(100);
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  ASSERT_TRUE(WaitFor([&] { return engine->IsSearching(); }));
  wizard.OnNext();  // "Searching...": Yes
  wizard.OnNext();
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), 7);
  EXPECT_FALSE(engine->updateRequested.load());  // the slots are still the worker's
  EXPECT_FALSE(wizard.OnCloseRequest());         // but the update is on its way
  EXPECT_EQ(dialogs.Calls().back().text, LoadText(kTextWaitForUpdate));
  // Once the search is done the choices go to the engine and the update runs (and fails: no
  // printer was found).
  ASSERT_GT(wizard.PumpMessages(5000), 0);
  EXPECT_EQ(wizard.Page(), 8);
  EXPECT_EQ(engine->firmwarePath, "fw.QOR_Package");
  EXPECT_EQ(engine->finishTitle, "No printer port...");
  EXPECT_TRUE(WaitFor([&] { return !engine->updateRequested.load(); }));
  EXPECT_TRUE(wizard.OnCloseRequest());
}

// Needs a simulated printer, because the update has to get as far as the manual editor before it
// can be held there.
TEST_F(WizardTest, TheProgressPageDoesNotWaitForTheLastUpdateToEnd) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  PlatformConfig config = GetPlatformConfig();
  config.comPaths[1] = printer.ServeSerial();
  ASSERT_FALSE(config.comPaths[1].empty()) << printer.LastError();
  SetPlatformConfig(config);
  SetSleepScale(10);
  CWizardModel& wizard = Start();
  // Manual mode holds the worker in its editor for as long as the test wants.
  std::mutex mutex;
  std::condition_variable changed;
  bool editing = false, release = false;
  // Runs on the worker's thread. It first reports that the editor is open and then sleeps until
  // release is set; wait gives up the mutex meanwhile, so that the test can set it.
  engine->manualEditor = [&](CPackage&) {
    std::unique_lock<std::mutex> lock(mutex);
    editing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  auto releaseEditor = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  };
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  // A search that has a printer to talk to takes longer than the empty ones, hence the limit of 30
  // seconds.
  ASSERT_TRUE(WaitFor([&] { return !engine->searchRequested.load() && !engine->IsSearching(); }, 30000));
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), kPageFirmware);
  wizard.OnImageButton(kIdManualPack);
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), kPageProgress);
  {
    // From here on the first update is known to be inside the editor and stays there until it is
    // released.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return editing; }));
  }

  // The user goes round to the progress page again while that update is still running: the
  // page is entered at once and the new choices wait for the worker.
  PostMessage(&wizard.Window(), MSG_UPDATE_FAILED, 0, 0);
  EXPECT_GE(wizard.PumpMessages(0), 1);
  ASSERT_EQ(wizard.Page(), kPageFailed);
  SetFirmwareSetting(dir.File("next.QOR_Package"));
  wizard.OnPrevious();
  ASSERT_EQ(wizard.Page(), kPageFirmware);
  wizard.OnImageButton(kIdManualPack);  // off again; the page shows the file of the settings
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), kPageOutputFile);
  wizard.OnNext();
  ASSERT_EQ(wizard.Page(), kPageProgress);
  // This is still the flag of the first update. Writing the new choices now would change the
  // values under a running worker, so firmwarePath has to stay empty, as manual mode left it.
  EXPECT_TRUE(engine->updateRequested.load());
  EXPECT_TRUE(engine->firmwarePath.empty());  // the running update's, not handed over yet
  EXPECT_FALSE(wizard.OnCloseRequest());
  // Pumping is what hands a waiting update over, so this shows that it does not happen while the
  // worker is busy.
  wizard.PumpMessages(0);
  EXPECT_TRUE(engine->firmwarePath.empty());

  releaseEditor();
  // The manual update ends, then the new one is handed over and runs (and fails: no such file).
  ASSERT_TRUE(WaitFor(
      [&] {
        wizard.PumpMessages(0);
        return engine->firmwarePath == dir.File("next.QOR_Package");
      },
      60000));
  // Both parts matter: the flag shows that the worker has finished, and the page shows that its
  // message has been handled as well.
  ASSERT_TRUE(WaitFor(
      [&] {
        wizard.PumpMessages(0);
        return !engine->updateRequested.load() && wizard.Page() != kPageProgress;
      },
      30000));
  EXPECT_EQ(wizard.Page(), kPageFailed);
}

// The file comes from the settings alone. Text typed into the hidden field is ignored, and the
// firmware page does not appear, not even for a moment.
TEST_F(WizardTest, SkippingTheFirmwareSelectionStartsOnThePrinterPageAndClosesAfterSuccess) {
  options.skipFirmwareSelection = true;
  settingsValues = {{"Firmware File", "c:/fw/printer.qor_package"}};
  CWizardModel& wizard = Start();
  EXPECT_EQ(wizard.Page(), 3);
  ASSERT_TRUE(SearchDone());
  wizard.OnEditChanged("ignored.p32");
  wizard.OnNext();  // Yes: no printer on the port
  ASSERT_EQ(wizard.Page(), 7);
  EXPECT_EQ(engine->firmwarePath, "c:/fw/printer.qor_package");
  EXPECT_EQ(std::count(view.pages.begin(), view.pages.end(), 4), 0);
  DiscardEngineMessages();
  PostMessage(&wizard.Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  wizard.PumpMessages();
  EXPECT_EQ(wizard.Page(), 9);
  // With this option success closes the wizard by itself, with the answer OK.
  EXPECT_EQ(view.ended, std::vector<int>{kAnswerOk});

  // A firmware file for the serial reflash still leads to the write-protection page.
  engine.reset();
  model.reset();
  view = FakeView{};
  view.surface = &surface;
  settingsValues = {{"Firmware File", "c:/fw/printer.p32"}};
  CWizardModel& again = Start();
  ASSERT_TRUE(SearchDone());
  again.OnNext();
  EXPECT_EQ(again.Page(), 6);
}

// The settings are written through an object of their own first; Start opens the same file again
// and finds them. The wizard then goes from the undisplayed first page directly to progress.
TEST_F(WizardTest, SilentRunShowsOnlyTheProgressPageAndStaysOnFailure) {
  options.silentMode = true;
  options.defaultRemoveCustomParams = true;
  settingsValues = {{"Firmware File", "/fw/silent.QOR_Package"}, {"Output Binary", "/fw/silent.bin"}};
  settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
  settings->WriteString("Silent mode config", "Port type", "serial");  // not "SERIAL": no port
  CWizardModel& wizard = Start();
  EXPECT_EQ(wizard.Page(), 7);
  EXPECT_EQ(view.pages, (std::vector<int>{1, 7}));  // page 1 is drawn before the window shows
  EXPECT_EQ(wizard.FirmwarePath(), "/fw/silent.QOR_Package");
  EXPECT_EQ(wizard.OutputBinaryPath(), "/fw/silent.bin");
  ASSERT_GT(wizard.PumpMessages(3000), 0);
  EXPECT_EQ(wizard.Page(), 8);
  // A failure must stay visible, so the dialog is not ended, although a silent run closes by
  // itself after success.
  EXPECT_TRUE(view.ended.empty());
  EXPECT_EQ(engine->slots[0].port, nullptr);
  // The option was set, but it only presets a button of the firmware page, which a silent run does
  // not enter.
  EXPECT_FALSE(engine->removeCustomParams);
}

// Both options choose a start page of their own, and the silent run has to win. Entering the
// printer page would start a search, which works on the same slots that hold the port of the
// silent run.
TEST_F(WizardTest, ASilentRunWithSkipFwSelStartsNoSearchUnderItsPort) {
  options.silentMode = true;
  options.skipFirmwareSelection = true;
  settingsValues = {{"Firmware File", "fw.QOR_Package"}};
  CWizardModel& wizard = Start();
  EXPECT_EQ(wizard.Page(), 7);
  EXPECT_FALSE(engine->searchRequested.load());
  EXPECT_EQ(std::count(view.pages.begin(), view.pages.end(), 3), 0);
  ASSERT_GT(wizard.PumpMessages(3000), 0);
  EXPECT_EQ(wizard.Page(), 8);  // the settings name no port
  EXPECT_EQ(wizard.Tree().RepaintCount(), 0);
}

TEST_F(WizardTest, SilentRunOnASerialPortClosesAfterSuccess) {
  options.silentMode = true;
  settingsValues = {{"Firmware File", "/fw/silent.QOR_Package"}};
  settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
  settings->WriteString("Silent mode config", "Port type", "SERIAL");
  settings->WriteString("Silent mode config", "Port", "2");
  settings->WriteString("Silent mode config", "Baudrate", "115200");
  settings->WriteString("Silent mode config", "Handshake", "1");
  CWizardModel& wizard = Start();
  ASSERT_EQ(wizard.Page(), 7);
  // The port object is made from the settings alone, whether or not the device can be opened, and
  // it is placed in slot 0, where the engine's port pointer must lead.
  ASSERT_NE(engine->slots[0].port, nullptr);
  EXPECT_EQ(engine->port, engine->slots[0].port.get());
  EXPECT_EQ(engine->firmwarePath, "/fw/silent.QOR_Package");
  EXPECT_FALSE(engine->manualMode);
  // COM2 does not open here, so the engine fails; what matters is the wizard's answer to
  // success, posted as the worker posts it.
  DiscardEngineMessages();
  PostMessage(&wizard.Window(), MSG_UPDATE_SUCCEEDED, 0, 0);
  wizard.PumpMessages();
  EXPECT_EQ(wizard.Page(), 9);
  EXPECT_EQ(view.ended, std::vector<int>{kAnswerOk});
}

// The package manager and the help are replaced by functions that record their calls. A returned
// path is stored as the firmware file only if the flag is true and the path is not empty; the two
// later answers each miss one of these and change nothing.
TEST_F(WizardTest, PackageManagerAndHelpAreOpenedFromTheActionPage) {
  CWizardModel& wizard = Start();
  std::vector<std::string> startPages;
  int packageCount = -1;
  // Captured by reference, so the assignments further down change what the next call returns.
  PackageManagerResult answer{true, "/packages/new.QOR_Package"};
  wizard.packageManager = [&](CPackage& package, const std::string& startPage) {
    startPages.push_back(startPage);
    packageCount = package.Count();
    return answer;
  };
  std::vector<std::string> helpPaths;
  wizard.openHelp = [&](const std::string& path) { helpPaths.push_back(path); };
  wizard.OnImageButton(kIdPackageManager);  // hidden on page 1
  EXPECT_TRUE(startPages.empty());
  wizard.OnNext();
  wizard.OnImageButton(kIdPackageManager);
  EXPECT_EQ(startPages, std::vector<std::string>{"create_pack_page1.html"});
  // The manager is given an empty package to start with.
  EXPECT_EQ(packageCount, 0);
  EXPECT_EQ(settings->GetString("General", "Firmware File", ""), "/packages/new.QOR_Package");
  answer = {false, "/packages/other.QOR_Package"};
  wizard.OnImageButton(kIdPackageManager);
  answer = {true, ""};
  wizard.OnImageButton(kIdPackageManager);
  EXPECT_EQ(settings->GetString("General", "Firmware File", ""), "/packages/new.QOR_Package");
  EXPECT_EQ(wizard.Page(), 2);
  wizard.OnImageButton(kIdShowHelp);
  EXPECT_EQ(helpPaths, std::vector<std::string>{options.appDirectory + "web/help/index.html"});
  EXPECT_EQ(wizard.Page(), 2);
}

// Fills slot 3 by hand after the search and rebuilds the tree, whose row text is the port name, a
// colon and the description. The row is then found by that text, so the test does not depend on
// its position.
TEST_F(WizardTest, ATreeClickSelectsTheSlotOfItsRow) {
  CWizardModel& wizard = Start();
  wizard.OnNext();
  wizard.OnImageButton(kIdFlash);
  ASSERT_TRUE(SearchDone());
  engine->slots[3].kind = PortType::Serial;
  engine->slots[3].portName = "COM4";
  engine->slots[3].description = "TM-GVN 2.1";
  engine->RefreshTree(0);
  std::vector<TreeRow> rows = wizard.Tree().Rows();
  std::size_t row = 0;
  while (row < rows.size() && rows[row].text != "COM4: TM-GVN 2.1") ++row;
  ASSERT_LT(row, rows.size());
  EXPECT_FALSE(rows[row].bold);
  ASSERT_TRUE(wizard.Tree().SelectRow(row));
  // The selection in the tree does not reach the engine by itself. This call carries it over, and
  // the bold row then marks the slot the update will use.
  wizard.OnTreeSelection();
  EXPECT_EQ(engine->selectedSlot.load(), 3);
  EXPECT_TRUE(wizard.Tree().Rows()[row].bold);
  // A group row has no slot: the selection stays.
  ASSERT_TRUE(wizard.Tree().SelectRow(0));
  wizard.OnTreeSelection();
  EXPECT_EQ(engine->selectedSlot.load(), 3);
  wizard.OnNext();
  EXPECT_EQ(wizard.Page(), 4);
  EXPECT_TRUE(dialogs.Calls().empty());  // that slot has a printer
}

// A number the model does not know must not even redraw the page, so the count of blits stays the
// same.
TEST_F(WizardTest, UnknownMessagesAreIgnored) {
  CWizardModel& wizard = Start();
  const std::size_t blits = view.blits.size();
  wizard.OnMessage({2124, 0, 0});
  wizard.OnMessage({2127, 0, 0});
  EXPECT_EQ(view.blits.size(), blits);
  EXPECT_EQ(wizard.Page(), 1);
  wizard.OnMessage({MSG_UPDATE_FAILED, 0, 0});  // acted on in any page
  EXPECT_EQ(wizard.Page(), 8);
}

}  // namespace
}  // namespace varrow
