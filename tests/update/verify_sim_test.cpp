// Reading the printer back after an update: a sound printer passes, one that silently changes a
// byte of what it programmed fails on the element that holds it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dialogs.h"
#include "results/crc16.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"
#include "update/loopback_printer.h"

namespace varrow {
namespace {

const std::string kGvnSample = std::string(VARROW_SAMPLES_DIR) + "/gvn_sample.QOR_Package";

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserDialogs(&dialogs);
    engine.verify = true;
  }
  void TearDown() override { SetUserDialogs(nullptr); }
  std::uint32_t Update(test::LoopbackPrinter& target) {
    port = target.NewPort();
    return run.Update(port.get(), kGvnSample);
  }
  std::string Log() const { return dir.Read(CUpdateEngine::kPackageLogName); }

  test::TempDir dir;
  test::ScopedSleepScale fast{10};
  ScriptedDialogs dialogs;
  std::unique_ptr<CPort> port;  // outlives the engine, whose link may still hold it
  test::TestEngine run{dir.Path()};
  CUpdateEngine& engine = run.engine;
};

// Block 1 of the sample is the protected firmware, whose data cannot be read back; block 2 is
// readable.
constexpr sim::FaultPlan kChangesBlockTwo{.corruptAfterBlock = 2};

const VerifiedElement* Find(const std::vector<VerifiedElement>& list, const std::string& name) {
  for (const VerifiedElement& v : list)
    if (v.name == name) return &v;
  return nullptr;
}

TEST_F(VerifyTest, ASoundPrinterPassesAndProtectedElementsAreCheckedByTheirEntries) {
  test::LoopbackPrinter target(sim::Profile::Gvn());
  ASSERT_TRUE(target.Serving()) << target.printer.LastError();
  ASSERT_EQ(Update(target), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails << Log();
  EXPECT_TRUE(target.printer.WaitForMode(sim::PrinterMode::Firmware, 5000));  // it still left the monitor

  const VerifiedElement* logo = Find(engine.verifiedElements, "Logo_sample");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->check, VerifyCheck::kEntryAndData);
  EXPECT_EQ(logo->dataCrc, 0x8A5E);  // the package's CRC of its data
  const VerifiedElement* firmware = Find(engine.verifiedElements, "Firmware_GVN_mcu");
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ(firmware->check, VerifyCheck::kProtected);
  // Kept from the printer and never read: its entry is all there is to compare.
  const VerifiedElement* font = Find(engine.verifiedElements, "Font_A_12x24");
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->check, VerifyCheck::kEntryAndData);

  const std::string log = Log();
  const std::size_t verify = log.find("****************** Verify ******************\r\n");
  const std::size_t done = log.find("done...\r\n");
  ASSERT_NE(verify, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos);
  EXPECT_LT(verify, done);
  EXPECT_NE(log.find("\"Firmware_GVN_mcu\" (MCU_FLASH): entry matches; protected"), std::string::npos) << log;
  EXPECT_NE(log.find("\"Logo_sample\" (MCU_FLASH): entry and data match, data CRC=8A5Eh"), std::string::npos);
}

TEST_F(VerifyTest, AByteChangedAfterProgrammingFailsTheUpdateNamingItsElement) {
  test::LoopbackPrinter target(sim::Profile::Gvn(), kChangesBlockTwo);
  ASSERT_TRUE(target.Serving());
  ASSERT_EQ(Update(target), MSG_UPDATE_FAILED) << Log();
  EXPECT_EQ(engine.finishTitle, kVerifyFailedTitle);

  // The element whose range holds the changed byte is the one named.
  std::size_t changed = 0;
  for (const sim::SimEvent& e : target.printer.Events())
    if (e.kind == sim::EventKind::Fault) changed = std::strtoul(e.text.c_str() + e.text.find("0x"), nullptr, 16);
  ASSERT_NE(changed, 0u);
  std::string hit;
  for (const auto& location : target.printer.Inspect().locations)
    for (const auto& r : location.elements)
      if (r.entry.address <= changed && changed < r.entry.address + r.entry.size) hit = r.entry.name;
  ASSERT_FALSE(hit.empty());
  EXPECT_NE(engine.finishDetails.find("the data of \"" + hit + "\" (MCU_FLASH) differs from what was programmed"),
            std::string::npos)
      << engine.finishDetails;
  EXPECT_NE(Log().find("Error: the data of \"" + hit + "\""), std::string::npos);
  EXPECT_EQ(Log().find("done...\r\n"), std::string::npos);
  // Left in its monitor, as after a failed save, ready for another attempt.
  EXPECT_EQ(target.printer.Mode(), sim::PrinterMode::Monitor);
}

TEST_F(VerifyTest, WithoutTheOptionNothingIsReadBack) {
  test::LoopbackPrinter target(sim::Profile::Gvn(), kChangesBlockTwo);
  ASSERT_TRUE(target.Serving());
  engine.verify = false;
  ASSERT_EQ(Update(target), MSG_UPDATE_SUCCEEDED);
  EXPECT_TRUE(engine.verifiedElements.empty());
  EXPECT_EQ(Log().find("Verify"), std::string::npos);
}

TEST_F(VerifyTest, DspDataIsReadBackInWords) {
  // The DQE sample's DSP elements are all protected: a readable one is added after them, so
  // that it is the fourth program block (DSP flash is saved first).
  CPackage package;
  ASSERT_EQ(package.Load(std::string(VARROW_SAMPLES_DIR) + "/dqe_sample.QOR_Package"), 0u);
  auto data = std::make_unique<CELEMENT>();
  data->name = "Dsp_data";
  data->type = DATA;
  data->location = DSP_FLASH;
  data->architecture = ARCH_DQE;
  data->encryption = NOT_CRYPTED;
  data->data.emplace(3000);
  for (std::size_t i = 0; i < data->data->size(); ++i) (*data->data)[i] = static_cast<std::uint8_t>(i * 7 + 1);
  data->size = 3000;
  data->crc = ElementDataCrc(data->data->data(), 3000);
  package.AddTail(std::move(data));
  const std::string file = dir.File("dqe_plus.QOR_Package");
  ASSERT_EQ(package.Save(file), 0u);

  test::LoopbackPrinter sound(sim::Profile::Dqe());
  ASSERT_TRUE(sound.Serving());
  port = sound.NewPort();
  ASSERT_EQ(run.Update(port.get(), file), MSG_UPDATE_SUCCEEDED) << engine.finishDetails;
  const VerifiedElement* checked = Find(engine.verifiedElements, "Dsp_data");
  ASSERT_NE(checked, nullptr);
  EXPECT_EQ(checked->check, VerifyCheck::kEntryAndData);

  test::LoopbackPrinter faulty(sim::Profile::Dqe(), sim::FaultPlan{.corruptAfterBlock = 4});
  ASSERT_TRUE(faulty.Serving());
  std::unique_ptr<CPort> faultyPort = faulty.NewPort();
  ASSERT_EQ(run.Update(faultyPort.get(), file), MSG_UPDATE_FAILED);
  EXPECT_EQ(engine.finishDetails.rfind("the data of \"Dsp_data\" (DSP_FLASH) differs from what was programmed", 0), 0u)
      << engine.finishDetails;
  port = std::move(faultyPort);  // the engine's link still holds it: it must outlive the engine
}

}  // namespace
}  // namespace varrow
