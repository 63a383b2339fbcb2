// Manual mode through the wizard against the virtual printer on a PTY: the package manager opens
// on the printer's contents from the update worker, and what is left in it is programmed.
#include <QDir>
#include <QThread>
#include <algorithm>

#include "gui/package_manager_window.h"
#include "gui_fixture.h"
#include "modal_helper.h"
#include "sim/printer.h"
#include "support/sim_serial.h"

namespace varrow {
namespace {

using test::GuiTest;
using test::ModalActions;
using test::WaitUntil;

// Flattens the report in location and table order; a name held twice appears twice.
std::vector<std::string> Names(const sim::InspectReport& report) {
  std::vector<std::string> names;
  for (const auto& location : report.locations)
    for (const auto& element : location.elements) names.push_back(element.entry.name);
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Runs a whole manual update: ToManualUpdate stops just before the click on Next, so that a test
// can first register what to do with the package manager, and UpdateEnds then waits for the
// outcome.
class ManualModeSimTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Has to follow the base SetUp, which sets the scale to 1 and would overwrite this value.
    SetSleepScale(10);
  }
  // Searches, picks the printer on COM1 and turns manual mode on; the update starts on Next.
  void ToManualUpdate(sim::VirtualPrinter& printer, bool allowGetData) {
    // The printer is put on the port before the wizard is opened and searches. A failed assertion
    // in this helper returns to the test without stopping it.
    ASSERT_FALSE(test::ServeOnCom(printer, 1, config).empty()) << printer.LastError();
    CUpdaterDlg& dlg = Open();
    Click(kIdNext);
    Click(kIdFlash);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().searchRequested.load(); }, 30000));
    // The cleared flag comes from the engine; Pump lets the wizard take over the result before the
    // tree is read.
    dlg.Pump();
    QTreeWidgetItem* serial = dlg.TreeView()->topLevelItem(0);
    // The first top-level item must have exactly one child, so the click below cannot pick another
    // printer.
    ASSERT_TRUE(serial && serial->childCount() == 1);
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the tree widget itself.
    QTest::mouseClick(dlg.TreeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      dlg.TreeView()->visualItemRect(serial->child(0)).center());
    Click(kIdNext);
    ASSERT_EQ(dlg.Model().Page(), 4);
    Click(kIdManualPack);
    if (allowGetData) Click(kIdAllowGetData);
    // Checked in both cases: without the extra click the option has to be off after manual mode
    // was turned on.
    ASSERT_EQ(dlg.Model().ButtonState(kIdAllowGetData), allowGetData ? kButtonOn : kButtonOff);
  }
  bool UpdateEnds() {
    // Leaving page 7 comes first and may take a minute; the request flag then gets the default
    // five seconds. Waiting for both keeps a test from inspecting the printer while the update is
    // still marked as requested.
    return WaitUntil([&] { return wizard->Model().Page() != 7; }, 60000) &&
           WaitUntil([&] { return !wizard->Engine().updateRequested.load(); });
  }

  ModalActions modal;
};

TEST_F(ManualModeSimTest, TheRemovedElementIsLeftOutOfThePrinter) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  // Taken before the update, to show that the later absence of Logo is the result of the removal.
  const std::vector<std::string> before = Names(printer.Inspect());
  ASSERT_TRUE(Holds(before, "Logo"));
  ToManualUpdate(printer, false);

  std::vector<std::string> listed;
  std::string startPage;
  bool onGuiThread = false;
  bool editorAfterConnect = false;
  // Registered before the click on Next, because the window opens while UpdateEnds is running
  // events. The locals captured by reference are still alive then.
  const auto edited = modal.When<CPackageManagerWindow>([&](CPackageManagerWindow& window) {
    onGuiThread = QThread::currentThread() == qApp->thread();
    // Read while the editor is open, so finding the line proves that it was logged before the
    // editor appeared and not later in the update.
    editorAfterConnect = wizard->Engine().updateLog.Text().find("Allow Get data: no") != std::string::npos;
    startPage = window.Browser()->ShownFile().toStdString();
    QTableWidget& list = *window.List();
    for (int row = 0; row < list.rowCount(); ++row) listed.push_back(list.item(row, 0)->text().toStdString());
    QDir().mkpath(QStringLiteral(VARROW_SCREENSHOT_DIR));
    window.grab().save(QStringLiteral(VARROW_SCREENSHOT_DIR "/manual-mode-printer-contents.png"));
    const auto logo = std::find(listed.begin(), listed.end(), "Logo");
    // Without the element the window is still closed; otherwise the update would stay blocked
    // behind it until the wait ran out.
    if (logo == listed.end()) {
      window.reject();
      return;
    }
    // The names were collected from row 0 upwards, so the index in the vector is the row number.
    const int row = static_cast<int>(logo - listed.begin());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(row, 0)).center());
    // A press without a release is enough here: the buttons act on the press.
    QTest::mousePress(window.Button(kRemoveButton), Qt::LeftButton);
    QTest::mousePress(window.Button(kSaveButton), Qt::LeftButton);  // the printer's package fits: closes
  });
  Click(kIdNext);
  ASSERT_EQ(wizard->Model().Page(), 7);
  ASSERT_TRUE(UpdateEnds());
  // The flag turns true only after the whole action has returned, so the values captured above are
  // complete.
  ASSERT_TRUE(*edited);
  EXPECT_EQ(wizard->Model().Page(), 9) << wizard->Engine().finishTitle << " " << wizard->Engine().finishDetails;
  EXPECT_TRUE(onGuiThread);
  EXPECT_TRUE(editorAfterConnect);
  EXPECT_EQ(startPage, options.appDirectory + "web/modify_printer_pack_page1.html");
  for (const char* name : {"GVN_FW_0102", "Font_A_12x24", "Logo", "Params_Fact"})
    EXPECT_TRUE(Holds(listed, name)) << name;

  // Reads the simulated printer directly, independent of what the wizard or its package believes
  // was programmed.
  const sim::InspectReport report = printer.Inspect();
  const std::vector<std::string> after = Names(report);
  EXPECT_FALSE(Holds(after, "Logo"));
  for (const char* name : {"GVN_FW_0102", "Font_A_12x24", "Params_Fact"}) EXPECT_TRUE(Holds(after, name)) << name;
  ASSERT_FALSE(report.locations.empty());
  // Leaving out an element changes the table, so its own checksum has to match again and the
  // remaining elements must not overlap.
  EXPECT_TRUE(report.locations[0].table.crcValid);
  EXPECT_TRUE(report.locations[0].overlaps.empty());
  EXPECT_TRUE(printer.Violations().empty());
  const std::string log = wizard->Engine().updateLog.Text();
  EXPECT_NE(log.find("****************** Manual mode ******************"), std::string::npos);
  EXPECT_NE(log.find("****************** End of Manual mode ******************"), std::string::npos);
}

// Removing an element changes the package at once, so closing with Escape does not undo it and the
// update programs the shortened contents. With Get data allowed, the element's bytes are available
// to the page as well.
TEST_F(ManualModeSimTest, CancelKeepsTheEditsAndTheDataReadFirstIsShown) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  ToManualUpdate(printer, true);

  bool pageShowsData = false;
  const auto edited = modal.When<CPackageManagerWindow>([&](CPackageManagerWindow& window) {
    QTableWidget& list = *window.List();
    for (int row = 0; row < list.rowCount(); ++row) {
      if (list.item(row, 0)->text() != "Logo") continue;
      const QPoint at = list.visualItemRect(list.item(row, 0)).center();
      QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
      // The page may appear after the double-click, so events are run inside the action. A timeout
      // is not reported here but leaves the page check below false.
      WaitUntil([&] { return window.Browser()->ShownFile().endsWith("temp.html"); }, 2000);
      // The element's data was read from the printer: its dump is on the page.
      pageShowsData = window.Browser()->toPlainText().contains("$0000");
      QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mousePress(window.Button(kRemoveButton), Qt::LeftButton);
      // The removal has shifted the rows, so the loop must not go on with the old positions.
      break;
    }
    // Sent whether or not Logo was found, so the update never stays blocked behind the window.
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  Click(kIdNext);
  ASSERT_TRUE(UpdateEnds());
  ASSERT_TRUE(*edited);
  EXPECT_EQ(wizard->Model().Page(), 9) << wizard->Engine().finishTitle << " " << wizard->Engine().finishDetails;
  EXPECT_TRUE(pageShowsData);
  EXPECT_NE(wizard->Engine().updateLog.Text().find("Allow Get data: yes"), std::string::npos);
  const std::vector<std::string> after = Names(printer.Inspect());
  EXPECT_FALSE(Holds(after, "Logo"));
  EXPECT_TRUE(Holds(after, "Font_A_12x24"));
  EXPECT_TRUE(printer.Violations().empty());
}

// Taking out the custom parameters does not leave the printer without the block: the update builds
// a blank one in its place and programs that.
TEST_F(ManualModeSimTest, AnEmptiedCustomBlockIsProgrammedWithTheCrcOfItsData) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  ToManualUpdate(printer, false);

  std::string removed;
  const auto edited = modal.When<CPackageManagerWindow>([&](CPackageManagerWindow& window) {
    QTableWidget& list = *window.List();
    for (int row = 0; row < list.rowCount(); ++row) {
      // Found by its type in column 1; the name in column 0 is kept to prove later that a row
      // matched.
      if (list.item(row, 1)->text() != "PARAMS_CUSTOM") continue;
      removed = list.item(row, 0)->text().toStdString();
      QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                        list.visualItemRect(list.item(row, 0)).center());
      QTest::mousePress(window.Button(kRemoveButton), Qt::LeftButton);  // asked first; the script says yes
      break;
    }
    window.reject();
  });
  Click(kIdNext);
  ASSERT_TRUE(UpdateEnds());
  ASSERT_TRUE(*edited);
  ASSERT_FALSE(removed.empty());
  EXPECT_EQ(wizard->Model().Page(), 9) << wizard->Engine().finishTitle << " " << wizard->Engine().finishDetails;
  EXPECT_NE(wizard->Engine().updateLog.Text().find("PARAMS_CUSTOM are empty, so create an empty structure full of FF."),
            std::string::npos);

  // Read back from the printer: 512 bytes of 0xFF, and the table holds their CRC.
  const sim::InspectReport report = printer.Inspect();
  // Points into the report, which therefore has to stay alive for the checks below.
  const sim::ElementReport* custom = nullptr;
  for (const auto& location : report.locations)
    for (const auto& element : location.elements)
      if (element.entry.name == "Params_Custom_mcu") custom = &element;
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->entry.size, 512u);
  // The first value belongs to the data read back, the second is the one stored in the table.
  // Comparing both with the same number catches a blank block programmed with a stale table entry.
  EXPECT_EQ(custom->dataCrc, 0xA996);
  EXPECT_EQ(custom->entry.crc, 0xA996);
  EXPECT_TRUE(printer.Violations().empty());
}

}  // namespace
}  // namespace varrow
