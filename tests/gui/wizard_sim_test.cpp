// A whole update through the wizard's window against the virtual printer on a PTY.
#include <QDir>

#include "gui_fixture.h"
#include "results/string_table.h"
#include "sim/printer.h"
#include "support/sim_serial.h"

namespace varrow {
namespace {

using test::GuiTest;
using test::WaitUntil;

// Runs the dialog, its engine and a simulated printer together. The printer has to be served, and
// the settings and options filled in, before Open, because the engine starts working from them.
class WizardSimTest : public GuiTest {
 protected:
  void SetUp() override {
    // The base class sets up first, so the sleep scale chosen on the next line is the one that
    // holds for the test.
    GuiTest::SetUp();
    SetSleepScale(10);
  }
  // COM1 of this machine is the virtual printer's PTY.
  std::string Serve(sim::VirtualPrinter& printer) { return test::ServeOnCom(printer, 1, config); }
  void Screenshot(const char* name) {
    // mkpath also succeeds when the directory is already there, so the tests can run in any order.
    QDir().mkpath(QStringLiteral(VARROW_SCREENSHOT_DIR));
    EXPECT_TRUE(wizard->grab().save(QStringLiteral(VARROW_SCREENSHOT_DIR "/") + name + ".png"));
  }
  // Searches every location, as the caller does not care where the printer stored the element.
  static bool HasElement(const sim::InspectReport& report, const std::string& name) {
    for (const auto& location : report.locations)
      for (const auto& element : location.elements)
        if (element.entry.name == name) return true;
    return false;
  }
  const std::string sample = std::string(VARROW_SAMPLES_DIR) + "/gvn_sample.QOR_Package";
};

TEST_F(WizardSimTest, FindsThePrinterAndUpdatesItWithASamplePackage) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  ASSERT_FALSE(Serve(printer).empty()) << printer.LastError();
  // The element is absent at the start, so finding it at the end proves that this update wrote it.
  ASSERT_FALSE(HasElement(printer.Inspect(), "Firmware_GVN_mcu"));
  CUpdaterDlg& dlg = Open({{"Firmware File", sample}});

  Click(kIdNext);
  Click(kIdFlash);
  ASSERT_EQ(dlg.Model().Page(), 3);
  // The worker clears the flag when the search ends. Pump then brings what it found into the
  // window, without waiting for the next regular turn.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().searchRequested.load(); }, 30000));
  dlg.Pump();
  // The printer is listed under the serial printers, in bold as the selected one.
  QTreeWidgetItem* serial = dlg.TreeView()->topLevelItem(0);
  ASSERT_NE(serial, nullptr);
  ASSERT_EQ(serial->childCount(), 1);
  QTreeWidgetItem* found = serial->child(0);
  EXPECT_TRUE(found->text(0).startsWith("COM1: ")) << found->text(0).toStdString();
  EXPECT_TRUE(found->font(0).bold());
  EXPECT_TRUE(dlg.Engine().slots[0].description.size() > 0);
  Screenshot("wizard-page-3-printer");

  QWidget* viewport = dlg.TreeView()->viewport();
  // visualItemRect gives coordinates of the viewport, so the click must go to the viewport and not
  // to the tree widget itself.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, dlg.TreeView()->visualItemRect(found).center());
  EXPECT_EQ(dlg.Engine().selectedSlot.load(), 0);

  // The number of dialogs so far is noted to show that Next adds none, without assuming that there
  // were none before.
  const std::size_t asked = dialogs.Calls().size();
  Click(kIdNext);
  ASSERT_EQ(dlg.Model().Page(), 4);
  EXPECT_EQ(dialogs.Calls().size(), asked);  // a printer answered: no question
  EXPECT_EQ(dlg.EditField()->text().toStdString(), sample);
  Click(kIdNext);
  ASSERT_EQ(dlg.Model().Page(), 5);
  Click(kIdNext);
  ASSERT_EQ(dlg.Model().Page(), 7);
  // The update uses the very port object that the search stored in the slot, compared by address.
  EXPECT_EQ(dlg.Engine().port, dlg.Engine().slots[0].port.get());
  // A picture of the progress page while the elements are programmed, when the timing allows.
  bool pictured = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // One copy is taken per turn, so the tests on it see the same values while the worker goes
        // on.
        const ProgressTexts progress = dlg.Engine().Progress();
        if (!pictured && dlg.Model().Page() == 7 && progress.showTotal && progress.progressPercent > 30) {
          dlg.Model().DrawPage();
          Screenshot("wizard-update-progress");
          pictured = true;
        }
        // The wait ends on leaving page 7 in either direction. A failed update is thus reported at
        // once by the check for page 9, with the engine's own message, instead of after the full
        // timeout.
        return dlg.Model().Page() != 7;
      },
      60000));
  ASSERT_EQ(dlg.Model().Page(), 9) << dlg.Engine().finishTitle << " " << dlg.Engine().finishDetails;
  Screenshot("wizard-update-success");
  EXPECT_TRUE(dlg.isVisible());  // an interactive run stays open on its success page
  EXPECT_EQ(static_cast<QPushButton*>(dlg.ControlWidget(kIdCancel))->text().toStdString(), LoadText(kTextFinish));

  // The success page can appear before the worker has finished with the request, so the printer is
  // inspected only once the flag is clear.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  const sim::InspectReport report = printer.Inspect();
  EXPECT_TRUE(HasElement(report, "Firmware_GVN_mcu")) << FormatReport(report);
  ASSERT_FALSE(report.locations.empty());
  EXPECT_TRUE(report.locations[0].table.crcValid);
  // Beyond the right end result, the simulated printer must have noted no breach of its protocol
  // on the way.
  EXPECT_TRUE(printer.Violations().empty());
}

TEST_F(WizardSimTest, ASilentRunUpdatesThePrinterOfItsSettingsAndCloses) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  ASSERT_FALSE(Serve(printer).empty()) << printer.LastError();
  {
    // The settings object lives in its own block and is gone before the dialog is opened on the
    // same file.
    const CIniFile settings(dir.File("Setup.ini"));
    settings.WriteString("Silent mode config", "Port type", "SERIAL");
    settings.WriteInt("Silent mode config", "Port", 1);
    settings.WriteInt("Silent mode config", "Baudrate", 38400);
    settings.WriteInt("Silent mode config", "Handshake", 1);
  }
  options.silentMode = true;
  CUpdaterDlg& dlg = Open({{"Firmware File", sample}});
  // Nobody clicks in a silent run. Open already leads to the update, which may even be over by the
  // time this line is reached, so both pages are accepted.
  EXPECT_TRUE(dlg.Model().Page() == 7 || dlg.Model().Page() == 9);
  EXPECT_FALSE(Shown(kIdTree));
  // The window closes by itself, and that is the sign of the end; a failed run would stay open and
  // time out here with its message.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }, 60000))
      << dlg.Engine().finishTitle << " " << dlg.Engine().finishDetails;
  EXPECT_EQ(dlg.Model().Page(), 9);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Closing the window does not show that the worker has finished with its request, so the printer
  // is read after this wait.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Engine().updateRequested.load(); }));
  EXPECT_TRUE(HasElement(printer.Inspect(), "Firmware_GVN_mcu"));
}

}  // namespace
}  // namespace varrow
