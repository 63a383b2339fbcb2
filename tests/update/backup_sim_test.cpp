// Backups: what a printer gives back becomes a package that a later update programs into a
// second, blank printer.
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "results/crc16.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"
#include "update/backup.h"
#include "update/loopback_printer.h"

namespace varrow {
namespace {

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserDialogs(&dialogs); }
  void TearDown() override { SetUserDialogs(nullptr); }
  BackupOutcome Backup(test::LoopbackPrinter& source, const std::string& path) {
    port = source.NewPort();
    return BackupPrinter(generator, port.get(), path, [this] { WaitForGenerator(generator, nullptr); });
  }

  test::TempDir dir;
  test::ScopedSleepScale fast{10};
  ScriptedDialogs dialogs;
  std::unique_ptr<CPort> port;  // outlives the generator's link
  CommandGenerator generator;
};

const sim::ElementReport* InPrinter(const sim::InspectReport& report, const std::string& name, int location) {
  for (const auto& l : report.locations)
    if (l.location == location)
      for (const auto& e : l.elements)
        if (e.entry.name == name) return &e;
  return nullptr;
}

class BackupProfileTest : public BackupTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BackupProfileTest, SavesWhatCanBeReadAndListsWhatIsProtected) {
  sim::Profile profile;
  ASSERT_TRUE(sim::BuiltinProfile(GetParam(), profile));
  test::LoopbackPrinter source(profile);
  ASSERT_TRUE(source.Serving());
  const std::string path = dir.File("backup.QOR_Package");
  const BackupOutcome outcome = Backup(source, path);
  ASSERT_EQ(outcome.result, 0u) << outcome.problem;
  EXPECT_TRUE(source.printer.WaitForMode(sim::PrinterMode::Firmware, 5000));  // it left the monitor

  // Firmware and fonts carry the protected bit: listed, left out.
  const sim::InspectReport report = source.printer.Inspect();
  std::size_t protectedCount = 0, total = 0;
  for (const auto& l : report.locations)
    for (const auto& e : l.elements) {
      ++total;
      if (!e.entry.protectedBit) continue;
      ++protectedCount;
      bool listed = false;
      for (const BackupElement& b : outcome.leftOut) listed = listed || b.name == e.entry.name;
      EXPECT_TRUE(listed) << e.entry.name;
    }
  EXPECT_GT(protectedCount, 0u);
  EXPECT_EQ(outcome.leftOut.size(), protectedCount);
  EXPECT_EQ(outcome.saved.size(), total - protectedCount);

  // The package loads as an update loads it: every CRC checked, the data as the flash holds it.
  CPackage package;
  ASSERT_EQ(package.Load(path), 0u);
  ASSERT_EQ(package.Count(), static_cast<int>(outcome.saved.size()));
  for (const auto& e : package.Elements()) {
    EXPECT_EQ(e->architecture, static_cast<int>(profile.architecture)) << e->name;
    EXPECT_EQ(e->encryption, NOT_CRYPTED);
    const sim::ElementReport* there = InPrinter(report, e->name, e->location);
    ASSERT_NE(there, nullptr) << e->name;
    ASSERT_TRUE(e->HasData());
    EXPECT_EQ(Crc16(e->data->data(), e->data->size(), 0xFFFF), there->dataCrc) << e->name;
    EXPECT_EQ(e->crc, there->dataCrc) << e->name;
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BackupProfileTest, ::testing::Values("gvn", "dqe", "kiosk"));

TEST_F(BackupTest, ABackupRestoresTheReadableContentsIntoABlankPrinter) {
  // A GVN printer whose firmware was written without the protected bit, so that the backup
  // holds all an update needs; its font stays protected and is left out.
  sim::Profile profile = sim::Profile::Gvn();
  for (sim::ElementPlan& e : profile.elements)
    if (e.type == sim::kTypeFirmware) e.protectedFlag = 0;
  test::LoopbackPrinter source(profile);
  test::LoopbackPrinter blank(test::BlankProfile(sim::Profile::Gvn()));
  ASSERT_TRUE(source.Serving() && blank.Serving());
  const std::string path = dir.File("backup.QOR_Package");
  const BackupOutcome outcome = Backup(source, path);
  ASSERT_EQ(outcome.result, 0u) << outcome.problem;
  ASSERT_EQ(outcome.leftOut.size(), 1u);
  EXPECT_EQ(outcome.leftOut[0].name, "Font_A_12x24");

  std::unique_ptr<CPort> blankPort = blank.NewPort();
  test::TestEngine run(dir.Path());
  ASSERT_EQ(run.Update(blankPort.get(), path), MSG_UPDATE_SUCCEEDED) << run.engine.finishDetails;

  const sim::InspectReport from = source.printer.Inspect(), to = blank.printer.Inspect();
  EXPECT_TRUE(to.violations.empty());
  for (const BackupElement& b : outcome.saved) {
    const sim::ElementReport* there = InPrinter(to, b.name, b.location);
    ASSERT_NE(there, nullptr) << b.name;
    if (b.type == PARAMS_CUSTOM) continue;  // the calibration is the printer's own, below
    EXPECT_EQ(there->dataCrc, InPrinter(from, b.name, b.location)->dataCrc) << b.name;
  }
  EXPECT_EQ(InPrinter(to, "Font_A_12x24", MCU_FLASH), nullptr);
  // The customer settings come over; a printer without calibration of its own keeps none.
  ASSERT_TRUE(to.hasCustom);
  EXPECT_EQ(to.custom.params.settings, profile.custom.params.settings);
  EXPECT_TRUE(to.custom.params.calibration.empty());
}

TEST_F(BackupTest, APrinterThatCannotBeReachedWritesNothing) {
  test::LoopbackPrinter source(sim::Profile::Gvn());
  ASSERT_TRUE(source.Serving());
  source.printer.Stop();
  const std::string path = dir.File("none.QOR_Package");
  const BackupOutcome outcome = Backup(source, path);
  EXPECT_NE(outcome.result, 0u);
  EXPECT_EQ(outcome.problem, "Fail to connect...");
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(BackupTest, ATableThatCannotBeReadWritesNothing) {
  test::LoopbackPrinter source(sim::Profile::Gvn());
  ASSERT_TRUE(source.Serving());
  const Bytes mcu = source.printer.Flash(MCU_FLASH);
  const std::size_t entry = 0x1080 + 32 + 12;  // a name byte of the first element entry
  ASSERT_TRUE(source.printer.PokeFlash(MCU_FLASH, entry, {static_cast<std::uint8_t>(mcu[entry] ^ 0x01)}));
  const std::string path = dir.File("none.QOR_Package");
  const BackupOutcome outcome = Backup(source, path);
  EXPECT_EQ(outcome.result, 0x30011u);
  EXPECT_EQ(outcome.problem, "the file-entry table of MCU_FLASH cannot be read: the File Entry is corrupted.");
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_TRUE(source.printer.WaitForMode(sim::PrinterMode::Firmware, 5000));
}

}  // namespace
}  // namespace varrow
