/*
 * Drives the package manager's list and dialog with no user present: scripted dialogs supply
 * answers and file choices, and the tests read back the package, rows, buttons and messages. A
 * typical test fills the package, calls Show(), selects rows, queues its answers, then raises an
 * event or calls the handler. Answers must be queued before the handler that asks for them. The
 * dialog tests add a posted message between a double click and its page, so they pump messages
 * before looking at the result.
 */
#include "manager/package_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manager/param_fixtures.h"
#include "package/package_fixtures.h"
#include "platform/dialogs.h"
#include "support/environment.h"
#ifndef _WIN32
#include "support/file_size_limit.h"  // POSIX only: a forked child under a file size limit
#endif
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::MakeElement;

const std::string kSamples = VARROW_SAMPLES_DIR;

// The view works on the fixture's package through a pointer, so both see the same elements. The
// package is declared before the view and therefore outlives it.
class PackageManagerTest : public ::testing::Test {
 protected:
  // The package is attached before the first refill, so every test starts from an empty list with
  // matching buttons.
  void SetUp() override {
    SetUserDialogs(&dialogs);
    view.package = &package;
    view.Refill();
    view.UpdateButtons();
  }
  // The dialogs are registered globally; without this reset the pointer would outlive the fixture
  // member it refers to.
  void TearDown() override { SetUserDialogs(nullptr); }

  // Returns the element inside the package, so a test can still alter fields such as size or
  // savedInPrinter. The reference is dead once that element is removed.
  CELEMENT& Add(const std::string& name, std::int32_t type, std::int32_t location = MCU_FLASH,
                std::int32_t architecture = ARCH_GVN, std::vector<std::uint8_t> bytes = {1, 2, 3, 4}) {
    package.AddTail(MakeElement(name, type, location, architecture, std::move(bytes)));
    return *package.GetAt(package.Count() - 1);
  }
  // Add() goes straight to the package, so the list is refilled by hand before a test selects
  // rows.
  void Show() {
    view.Refill();
    view.UpdateButtons();
  }
  // Reads the package, not the rows, so it shows the order that a save would see.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& element : package.Elements()) names.push_back(element->name);
    return names;
  }
  // Messages pile up over a test, so later checks either list them all or look at the last one.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const DialogCall& call : dialogs.Calls()) texts.push_back(call.text);
    return texts;
  }
  std::vector<bool> Buttons() const {
    std::vector<bool> states;
    for (int b = 0; b < kPackageButtonCount; ++b) states.push_back(view.ButtonEnabled(b));
    return states;
  }
  // A complete GVN package, then `extra` elements.
  void AddCompleteGvn() {
    // All three use the default MCU flash and GVN architecture. The save tests rely on this set
    // passing the create mode check.
    Add("fw", FIRMWARE);
    Add("fact", PARAMS_FACT);
    Add("custom", PARAMS_CUSTOM);
  }

  test::TempDir dir;
  ScriptedDialogs dialogs;
  CPackage package;
  CPackageListView view;
};

TEST_F(PackageManagerTest, OnlyAddIsEnabledOnAnEmptyPackageAndAllFiveOnceAFileAddedElements) {
  EXPECT_TRUE(view.Rows().empty());
  // The third state belongs to the add button; the other four need elements to work on.
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true, false, false}));

  dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
  // False means that the dialog stays open.
  EXPECT_FALSE(view.HandleMessage(PackageListEvent::AddPackagePressed));
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  EXPECT_FALSE(dialogs.FileRequests()[0].save);
  EXPECT_EQ(dialogs.FileRequests()[0].filter, "QOR_Package Files (*.QOR_Package)|*.QOR_Package|All Files (*.*)|*.*||");
  EXPECT_TRUE(dialogs.Calls().empty());
  ASSERT_EQ(view.Rows().size(), 5u);
  EXPECT_EQ(view.Rows()[0].texts, (std::array<std::string, 4>{"Firmware_GVN_mcu", "FIRMWARE", "GVN", "6.00 kB"}));
  // Icons are the element type plus one, which leaves icon 0 for an element without a known type.
  EXPECT_EQ(view.Rows()[0].image, FIRMWARE + 1);
  EXPECT_EQ(view.Rows()[2].image, PARAMS_CUSTOM + 1);
  EXPECT_EQ(Buttons(), (std::vector<bool>(5, true)));

  // A second file appends; a cancelled dialog changes nothing.
  dialogs.QueueFile(kSamples + "/dqe_sample.QOR_Package");
  view.OnAddPackage();
  EXPECT_EQ(view.Rows().size(), 13u);
  // The first file gave rows 0 to 4, so row 5 is the first element of the second; its 8 elements
  // bring the total to 13.
  EXPECT_EQ(view.Rows()[5].texts[0], "Firmware_DQE_mcu");
  // An empty optional stands for a cancelled file dialog.
  dialogs.QueueFile(std::nullopt);
  view.OnAddPackage();
  EXPECT_EQ(view.Rows().size(), 13u);
}

TEST_F(PackageManagerTest, AFailedAddKeepsWhatWasReadAndSaysWhy) {
  Add("first", FONT);
  Show();
  // The CRC and length match the four bytes, so the declared count is the only thing wrong with
  // the file.
  const std::string good = test::ElementText("Logo", "NV_IMAGE", "NOT_CRYPTED", "ABCD", test::CrcHex("ABCD"), 4);
  // Two declared, one present: the first is kept.
  dialogs.QueueFile(dir.Write("short.QOR_Package", "NBR_QOR_PACKAGE=0x   2;\r\n" + good));
  view.OnAddPackage();
  // Elements are appended as they are read, so the failure undoes neither the earlier element nor
  // the one just loaded.
  EXPECT_EQ(Names(), (std::vector<std::string>{"first", "Logo"}));
  EXPECT_EQ(view.Rows().size(), 2u);
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].text, std::string("Add Package had an error !\n") + ResultText(kWrongElementCount));
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
  EXPECT_EQ(dialogs.Calls()[0].caption, "");
}

TEST_F(PackageManagerTest, RowsShowNameTypeArchitectureAndSize) {
  struct Case {
    std::uint32_t size;
    const char* text;
  };
  // Below 1024 the plain number is shown; from there on it is divided by 1024 with two decimals,
  // so 1536 gives 1.50 kB. There is no larger unit: 0x180000 bytes still read as 1536.00 kB.
  for (const Case& c :
       {Case{0, "0"}, Case{1023, "1023"}, Case{1024, "1.00 kB"}, Case{1536, "1.50 kB"}, Case{0x180000, "1536.00 kB"}}) {
    CELEMENT element;
    element.name = "a<b";
    element.type = NV_IMAGE;
    element.architecture = ARCH_KIOSK;
    element.size = c.size;
    const PackageListRow row = PackageListRowFor(element);
    // The name appears in the row unescaped, unlike on the HTML page.
    EXPECT_EQ(row.texts, (std::array<std::string, 4>{"a<b", "NV_IMAGE", "KIOSK", c.text})) << c.size;
    EXPECT_EQ(row.image, NV_IMAGE + 1);
  }
  CELEMENT unknown;
  unknown.type = kNoElementType;
  EXPECT_EQ(PackageListRowFor(unknown).image, 0);
  EXPECT_EQ(PackageListRowFor(unknown).texts[2], "UNKNOWM");
}

TEST_F(PackageManagerTest, MovesAtTheEndsOfTheList) {
  for (const char* name : {"a", "b", "c"}) Add(name, FONT);
  Show();

  view.OnMoveUp();  // no selection mark: nothing
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));

  // The first argument lists the selected rows and the second is the selection mark, without which
  // a move does nothing.
  view.SetSelection({0}, 0);
  view.HandleMessage(PackageListEvent::MoveUpPressed);  // the first row stays
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(view.SelectedRows(), (std::vector<int>{0}));

  view.SetSelection({1}, 1);
  view.OnMoveUp();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a", "c"}));
  // Selection and mark follow the moved element, so the next press acts on "b" again without a new
  // selection.
  EXPECT_EQ(view.SelectedRows(), (std::vector<int>{0}));
  EXPECT_EQ(view.SelectionMark(), 0);
  EXPECT_EQ(view.Rows()[0].texts[0], "b");

  view.HandleMessage(PackageListEvent::MoveDownPressed);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(view.SelectionMark(), 1);

  // The two ends differ: moving the first row up keeps its selection, while moving the last row
  // down clears both selection and mark.
  view.SetSelection({2}, 2);
  view.OnMoveDown();  // the last row: same order, no row selected
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(view.SelectedRows().empty());
  EXPECT_EQ(view.SelectionMark(), -1);
  view.OnMoveDown();  // and nothing to move now
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PackageManagerTest, RemovingThreeRowsWithADeclinedCustomParameterRemovesTheOtherTwo) {
  Add("fw", FIRMWARE);
  Add("custom", PARAMS_CUSTOM);
  Add("font", FONT);
  Add("logo", NV_IMAGE);
  Show();
  // Row numbers refer to the list as it was before the removal. Once "fw" goes, "logo" slides from
  // row 3 to row 2, yet it must still be the one removed.
  view.SetSelection({0, 1, 3}, 3);
  dialogs.QueueAnswer(kAnswerNo);
  view.HandleMessage(PackageListEvent::RemovePressed);

  EXPECT_EQ(Names(), (std::vector<std::string>{"custom", "font"}));
  // Only the custom parameters raise a question; the other two rows go silently.
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].text, kRemoveCustomQuestion);
  EXPECT_EQ(dialogs.Calls()[0].buttons, DialogButtons::YesNo);
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Question);
  EXPECT_EQ(view.Rows().size(), 2u);
  EXPECT_TRUE(view.SelectedRows().empty());

  // Accepted, it goes; with the last row gone only "add" is left.
  view.SetSelection({0, 1}, 0);
  dialogs.QueueAnswer(kAnswerYes);
  view.OnRemove();
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true, false, false}));
}

TEST_F(PackageManagerTest, FactoryParametersOfThePrinterAreNotRemoved) {
  // The savedInPrinter flag, not the type alone, blocks removal. The refusal is an error message
  // without a question, and it does not stop the other selected rows from going.
  CELEMENT& printerFact = Add("fact", PARAMS_FACT);
  printerFact.savedInPrinter = true;
  Add("fileFact", PARAMS_FACT);  // not in a printer: may go
  Add("font", FONT);
  Show();
  view.SetSelection({0, 1, 2}, 0);
  view.OnRemove();
  EXPECT_EQ(Names(), (std::vector<std::string>{"fact"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"You are not allowed to remove the Factory Parameters"}));
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
}

TEST_F(PackageManagerTest, CreateModeSavesAPackageThatLacksOnlyItsDspFirmware) {
  Add("fw", FIRMWARE, MCU_FLASH, ARCH_DQE);
  Add("fact", PARAMS_FACT, MCU_FLASH, ARCH_DQE);
  Add("custom", PARAMS_CUSTOM, MCU_FLASH, ARCH_DQE);
  Add("fontA", FONT_A, DSP_FLASH, ARCH_DQE);
  Add("fontB", FONT_B, DSP_FLASH, ARCH_DQE);
  Show();
  // Makes sure that validation really reports a problem, so the save below exercises a tolerated
  // code and not a plain success.
  ASSERT_EQ(package.Validate(true), 0x60007u);
  const std::string path = dir.File("built.QOR_Package");
  dialogs.QueueFile(path);
  EXPECT_FALSE(view.HandleMessage(PackageListEvent::SavePressed));

  EXPECT_TRUE(dialogs.Calls().empty());
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  const FileDialogRequest request = dialogs.FileRequests()[0];
  EXPECT_TRUE(request.save);
  EXPECT_EQ(request.initialPath, "noname.QOR_Package");
  // The toolbar save passes no default extension, unlike the right-click save of a single element.
  EXPECT_EQ(request.defaultExtension, "");
  EXPECT_EQ(request.filter, kPackageListFilter);
  EXPECT_EQ(view.savedPackagePath, path);
  CPackage saved;
  // Loading the file again proves what reached the disk, including the element order.
  ASSERT_EQ(saved.Load(path), 0u);
  EXPECT_EQ(saved.Count(), 5);
  EXPECT_EQ(saved.GetAt(3)->name, "fontA");
}

TEST_F(PackageManagerTest, CreateModeRefusesTwoMcuFirmwares) {
  AddCompleteGvn();
  Add("fw2", FIRMWARE);
  Show();
  // The check runs before the file dialog opens, so no path is asked for and none is stored.
  EXPECT_FALSE(view.OnSave());
  EXPECT_EQ(Texts(), (std::vector<std::string>{" there are too many firmware "}));
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
  EXPECT_TRUE(dialogs.FileRequests().empty());
  EXPECT_EQ(view.savedPackagePath, "");
}

TEST_F(PackageManagerTest, CreateModeSaveFailureStillKeepsTheChosenPath) {
  AddCompleteGvn();
  Show();
  // The parent folder does not exist, so the write must fail after a path was chosen.
  const std::string path = dir.File("no-such-folder/x.QOR_Package");
  dialogs.QueueFile(path);
  view.OnSave();
  EXPECT_EQ(view.savedPackagePath, path);
  ASSERT_EQ(dialogs.Calls().size(), 1u);
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
  // The message joins the result text and the system's own reason.
  EXPECT_EQ(dialogs.Calls()[0].text, ResultText(kFileExists) + ": No such file or directory");
  EXPECT_EQ(package.lastResult, kFileExists);

  // A cancelled file dialog saves nothing and keeps the last path.
  dialogs.QueueFile(std::nullopt);
  view.OnSave();
  EXPECT_EQ(view.savedPackagePath, path);
}

TEST_F(PackageManagerTest, ModifyModeClosesOnMissingCustomParametersAndStaysOnMissingFirmware) {
  view.modifyMode = true;
  package.architecture = ARCH_GVN;
  Add("fw", FIRMWARE);
  Add("fact", PARAMS_FACT);
  Show();
  // In modify mode an accepted package closes the dialog, which is what true reports. Missing
  // custom parameters count as accepted here.
  EXPECT_TRUE(view.HandleMessage(PackageListEvent::SavePressed));
  EXPECT_EQ(package.lastResult, 0x60013u);
  EXPECT_TRUE(dialogs.Calls().empty());
  EXPECT_TRUE(dialogs.FileRequests().empty());  // nothing is written in modify mode

  package.RemoveAllOfType(FIRMWARE);
  Add("custom", PARAMS_CUSTOM);
  Show();
  // The same code, 0x60008, is accepted in create mode, but here it shows a message and keeps the
  // dialog open.
  EXPECT_FALSE(view.OnSave());
  EXPECT_EQ(Texts(), (std::vector<std::string>{" Missing MCU firmware."}));
  EXPECT_EQ(package.lastResult, 0x60008u);

  // The printer's architecture is kept: an element of another one is refused.
  Add("fw", FIRMWARE);
  Add("dqe", FONT, MCU_FLASH, ARCH_DQE);
  Show();
  EXPECT_FALSE(view.OnSave());
  EXPECT_EQ(package.architecture, ARCH_GVN);
  // The earlier firmware message is still in the log, so only the last entry is compared.
  EXPECT_EQ(dialogs.Calls().back().text, ResultText(0x6000B));
}

// Pins both accept lists. Modify mode is the stricter one: of the codes tried it takes only 0,
// 0x60012 and 0x60013, while 0x60007, for example, passes only in create mode.
TEST_F(PackageManagerTest, AcceptedCodesByMode) {
  for (ResultCode code : {0x60005u, 0x60006u, 0x60007u, 0x60008u, 0x6000Du, 0x60012u, 0x60013u, 0x60014u, 0x60015u})
    EXPECT_TRUE(CreateModeAccepts(code)) << std::hex << code;
  for (ResultCode code : {0x60001u, 0x60002u, 0x60003u, 0x60004u, 0x60009u, 0x6000Bu, 0x6000Cu, 0x60010u, 0x60011u})
    EXPECT_FALSE(CreateModeAccepts(code)) << std::hex << code;
  EXPECT_TRUE(CreateModeAccepts(0));
  EXPECT_TRUE(ModifyModeAccepts(0));
  EXPECT_TRUE(ModifyModeAccepts(0x60012));
  EXPECT_TRUE(ModifyModeAccepts(0x60013));
  for (ResultCode code : {0x60007u, 0x60008u, 0x60014u, 0x60015u, 0x60002u})
    EXPECT_FALSE(ModifyModeAccepts(code)) << std::hex << code;
}

TEST_F(PackageManagerTest, RightClickSavesTheMarkedElementAloneOrSaysItCannot) {
  Add("logo", NV_IMAGE, MCU_FLASH, ARCH_GVN, {9, 8, 7, 6, 5, 4, 3, 2});
  CELEMENT& empty = Add("Params_Custom_mcu", PARAMS_CUSTOM, MCU_FLASH, ARCH_GVN, {});
  empty.size = 512;  // as AddMissingParams leaves it: a size, no data
  Show();

  view.OnListRightButtonDown();  // no selection mark: nothing
  EXPECT_TRUE(dialogs.Calls().empty());
  EXPECT_TRUE(dialogs.FileRequests().empty());

  // An element with a size but no data is turned down before any file dialog appears.
  view.SetSelection({1}, 1);
  view.HandleMessage(PackageListEvent::ListRightButtonDown);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"You can not save this element"}));
  EXPECT_EQ(dialogs.Calls()[0].icon, DialogIcon::Error);
  EXPECT_TRUE(dialogs.FileRequests().empty());

  const std::string path = dir.File("logo.QOR_Package");
  dialogs.QueueFile(path);
  view.SetSelection({0}, 0);
  view.OnListRightButtonDown();
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  EXPECT_EQ(dialogs.FileRequests()[0].defaultExtension, ".QOR_Package");
  EXPECT_EQ(dialogs.FileRequests()[0].initialPath, "noname.QOR_Package");
  EXPECT_EQ(dialogs.FileRequests()[0].filter, "QOR Firmware Files(*.QOR_Package)|*.QOR_Package;|All files (*.*)|*.*||");
  // Read back, the file holds the marked element alone with its eight bytes intact.
  CPackage saved;
  ASSERT_EQ(saved.Load(path), 0u);
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetAt(0)->name, "logo");
  EXPECT_EQ(*saved.GetAt(0)->data, (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
  EXPECT_EQ(package.Count(), 2);  // the working package is unchanged
  // Saving one element does not count as saving the package, so the stored path stays empty.
  EXPECT_EQ(view.savedPackagePath, "");
}

#ifndef _WIN32
// Each save of the manager, with the disk full and with a link planted at the chosen path: the
// old file or the link's target stays as it was, and the user is told why.
TEST_F(PackageManagerTest, SavesKeepTheOldFileOnAFullDiskAndReplaceAPlantedLink) {
  AddCompleteGvn();
  Show();
  // Both save routes run through the same two situations, so they must protect an existing file
  // equally.
  struct Case {
    const char* name;
    std::function<void()> save;
  };
  const Case cases[] = {
      {"save button", [&] { view.OnSave(); }},
      {"element alone",
       [&] {
         view.SetSelection({0}, 0);
         view.OnListRightButtonDown();
       }},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("old.QOR_Package", "old package");
    // The check runs in a forked child, so its messages and used-up file choice vanish with it.
    // The parent's log is still empty afterwards, and the path has to be queued again for the
    // second save.
    EXPECT_TRUE(test::HoldsUnderFileSizeLimit([&] {
      dialogs.QueueFile(path);
      c.save();
      return Texts() == std::vector<std::string>{ResultText(kFileWriteError) + ": File too large"};
    })) << c.name;
    EXPECT_EQ(dir.Read("old.QOR_Package"), "old package") << c.name;

    const std::string target = dir.Write("target", "not a package");
    // A link cannot be created under a name that exists, so the old file goes first.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    dialogs.QueueFile(path);
    c.save();
    EXPECT_TRUE(Texts().empty()) << c.name;
    // The save must replace the link itself; writing through it would have changed the target.
    EXPECT_EQ(dir.Read("target"), "not a package") << c.name;
    CPackage saved;
    EXPECT_EQ(saved.Load(path), kSuccess) << c.name;
    // Clears the name so that the next case starts with an ordinary file.
    std::filesystem::remove(path);
  }
}
#endif

TEST_F(PackageManagerTest, LayoutOfTheDialog) {
  const PackageManagerLayout layout = LayoutPackageManager(kPackageManagerWidth, kPackageManagerHeight);
  EXPECT_EQ(layout.listArea.width, 458);
  EXPECT_EQ(layout.browser.left, 462);
  EXPECT_EQ(layout.browser.width, 458);
  EXPECT_EQ(layout.browser.height, 550);
  EXPECT_EQ(layout.list.width, 421);
  // Each button gets a slot of 550 / 5 = 110 pixels. A 32-pixel button leaves 78, half of it
  // above, so the tops are 39, 149 and so on up to 479.
  for (int i = 0; i < kPackageButtonCount; ++i) {
    const PanelRect& button = layout.buttons[static_cast<std::size_t>(i)];
    EXPECT_EQ(button.left, 426);
    EXPECT_EQ(button.width, 32);
    EXPECT_EQ(button.top, 110 * i + 39);  // centred in its fifth of the height
  }
}

// Replaces the dialog's two outward calls: navigation only records the address, and the parameter
// viewer only hands over its rows. Tests can then see what would have been shown.
class PackageManagerDialogTest : public PackageManagerTest {
 protected:
  // The base setup comes first because it installs the scripted dialogs.
  void SetUp() override {
    PackageManagerTest::SetUp();
    dlg.package = &package;
    dlg.navigate = [this](const std::string& url) { visited.push_back(url); };
    dlg.runParamEditor = [this](CParamEditorDlg& viewer) { shownRows = viewer.view.list; };
  }
  // The start page must be set first, since initialising the dialog navigates to it at once.
  // Elements are added before this call so that the dialog's list is filled with them.
  void Open(const std::string& start) {
    dlg.startPage = start;
    dlg.OnInitDialog(dir.Path());
  }
  // This only posts a message; the page appears when the test calls PumpMessages.
  void DoubleClick(int row) {
    dlg.listView.SetSelection({row}, row);
    dlg.listView.HandleMessage(PackageListEvent::ListDoubleClick);
  }

  // Has its own listView on the shared package. The inherited view is separate, so Show() does not
  // refresh this one.
  CPackageManagerDlg dlg;
  std::vector<std::string> visited;
  std::vector<ParamRow> shownRows;
};

TEST_F(PackageManagerDialogTest, OpensOnItsStartPageWithTheListFilled) {
  Add("fw", FIRMWARE);
  // Set before opening because initialisation hands the mode on to the list.
  dlg.modifyMode = true;
  Open(kModifyStartPage);
  EXPECT_EQ(dlg.appDirectory, dir.Path() + "/");
  EXPECT_EQ(dlg.webDirectory, dir.Path() + "/web/");
  EXPECT_EQ(visited, (std::vector<std::string>{dir.Path() + "/web/modify_printer_pack_page1.html"}));
  EXPECT_EQ(dlg.listView.Rows().size(), 1u);
  EXPECT_TRUE(dlg.listView.modifyMode);
  EXPECT_EQ(dlg.listView.package, &package);
  EXPECT_TRUE(dlg.listView.ButtonEnabled(kSaveButton));
}

TEST_F(PackageManagerDialogTest, ADoubleClickShowsTheFirstSelectedElementsPage) {
  Add("fw", FIRMWARE);
  Add("logo", NV_IMAGE, MCU_FLASH, ARCH_GVN, {0xAB, 0xCD, 0xEF, 0x01});
  Open(kCreateStartPage);
  dlg.listView.HandleMessage(PackageListEvent::ListDoubleClick);  // nothing selected: nothing posted
  // Zero handled messages shows that the double click without a selection was dropped in the list.
  EXPECT_EQ(dlg.PumpMessages(), 0);

  // The rows are given out of order, with the mark on row 0, and the page must be that of "fw".
  dlg.listView.SetSelection({1, 0}, 0);
  dlg.listView.OnListDoubleClick();
  EXPECT_EQ(dlg.window.Size(), 1u);
  EXPECT_EQ(dlg.PumpMessages(), 1);
  const std::string page = dir.File("temp.html");
  // The first entry is the start page, so the element's page is the second.
  ASSERT_EQ(visited.size(), 2u);
  EXPECT_EQ(visited[1], page);
  const std::string text = dir.Read("temp.html");
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\r\n"
                       "<A HREF=\"web/modify_printer_pack_page1.html\">Back to the help</A>",
                       0),
            0u);
  EXPECT_NE(text.find("<H1>fw</H1>\r\n"), std::string::npos);  // the first selected row, in CR LF lines
  DoubleClick(1);
  dlg.PumpMessages();
  // Each element's page overwrites the same temp.html, so the file now holds the second element.
  EXPECT_NE(dir.Read("temp.html").find("<TD>AB</TD>"), std::string::npos);
  EXPECT_TRUE(dialogs.Calls().empty());
}

// Three parameter elements take three paths: no data gives a message, a block of 0xFF bytes counts
// as not set, and a filled block opens the viewer.
TEST_F(PackageManagerDialogTest, ParameterElementsOpenTheViewerOnlyWithData) {
  CELEMENT& empty = Add("Params_Fact_mcu", PARAMS_FACT, MCU_FLASH, ARCH_GVN, {});
  empty.size = 512;
  const std::vector<std::uint8_t> block = test::ParamBlock({0x03, 0x12, 0x34}, 64);
  Add("Params_Custom_mcu", PARAMS_CUSTOM, MCU_FLASH, ARCH_GVN, std::vector<std::uint8_t>(64, 0xFF));
  Add("Params_Fact_2", PARAMS_FACT, MCU_FLASH, ARCH_GVN, block);
  Open(kCreateStartPage);
  // The template describes a single WORD parameter, so a successful viewer shows exactly one row.
  const std::string templateFile = dir.Write("t.template",
                                             "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_FACT\nFactory SECTION\n"
                                             "Serial WORD 0 #FFFF 0 PARAM Serial number\n");

  DoubleClick(0);
  dlg.PumpMessages();
  EXPECT_EQ(Texts(), (std::vector<std::string>{kParamsNotRetrieved}));
  EXPECT_EQ(visited.back(), dir.File("temp.html"));  // the page is shown first
  EXPECT_NE(dir.Read("temp.html").find("Buffer not available..."), std::string::npos);

  dialogs.QueueFile(templateFile);
  DoubleClick(1);
  dlg.PumpMessages();
  EXPECT_EQ(Texts().back(), kParamsNotSet);
  EXPECT_TRUE(shownRows.empty());

  // The viewer needs a template chosen by file dialog, so the answer is queued before the click.
  dialogs.QueueFile(templateFile);
  DoubleClick(2);
  dlg.PumpMessages();
  ASSERT_EQ(shownRows.size(), 1u);
  EXPECT_EQ(shownRows[0][0], "Serial");
  // The value comes from the bytes 0x12 and 0x34 of the block, high byte first.
  EXPECT_EQ(shownRows[0][2], "1234h");
  EXPECT_EQ(dialogs.FileRequests().back().defaultExtension, ".template");
}

#ifndef _WIN32
TEST_F(PackageManagerDialogTest, TheElementPageKeepsTheOldOneOnAFullDiskAndReplacesAPlantedLink) {
  Add("logo", NV_IMAGE);
  Open(kCreateStartPage);
  const std::string page = dir.Write("temp.html", "old page");
  // Runs in a forked child, so the parent's messages and visited pages stay as they were. One
  // visited entry means that only the start page was opened.
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit([&] {
    DoubleClick(0);
    dlg.PumpMessages();
    return Texts() == std::vector<std::string>{std::string(kElementPageNotWritten) + "File too large"} &&
           visited.size() == 1;  // the old page is not shown as this element's
  }));
  EXPECT_EQ(dir.Read("temp.html"), "old page");

  const std::string target = dir.Write("target", "precious");
  std::filesystem::remove(page);
  std::filesystem::create_symlink(target, page);
  DoubleClick(0);
  dlg.PumpMessages();
  EXPECT_EQ(dir.Read("target"), "precious");
  // The link is gone and an ordinary file has taken its name, which is why the target kept its
  // text.
  EXPECT_FALSE(std::filesystem::is_symlink(page));
  EXPECT_NE(dir.Read("temp.html").find("<H1>logo</H1>"), std::string::npos);
}
#endif

// The page belongs beside the program when that folder can be written to; otherwise it moves to a
// varrow folder below the user's cache directory.
TEST_F(PackageManagerDialogTest, TheElementPageGoesToTheCacheFolderWhenTheProgramFolderIsNotWritable) {
  EXPECT_EQ(ElementPagePath(dir.Path() + "/"), dir.File("temp.html"));
  const char* old = std::getenv("XDG_CACHE_HOME");
  // The text is copied before the variable changes, because the pointer from getenv may not
  // survive that. Later the pointer only tells whether the variable was set.
  const std::string saved = old ? old : "";
  test::SetEnvironment("XDG_CACHE_HOME", dir.File("cache"));
  const std::string page = ElementPagePath(dir.File("no-such-program-folder") + "/");
  EXPECT_EQ(page, dir.File("cache") + "/varrow/temp.html");
  // The test never creates this folder, so asking for the path must have done it.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("cache") + "/varrow"));

  Add("logo", NV_IMAGE);
  // Called directly because Open() would pass the writable test folder.
  dlg.OnInitDialog(dir.File("no-such-program-folder"));
  DoubleClick(0);
  dlg.PumpMessages();
  EXPECT_EQ(visited.back(), page);
  EXPECT_NE(dir.Read("cache/varrow/temp.html").find("<H1>logo</H1>"), std::string::npos);
  // The environment is shared by the whole process, so it is put back for later tests, with unset
  // kept apart from empty. The checks above are all EXPECT, so a failing one still gets here.
  if (old)
    test::SetEnvironment("XDG_CACHE_HOME", saved);
  else
    test::UnsetEnvironment("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace varrow
