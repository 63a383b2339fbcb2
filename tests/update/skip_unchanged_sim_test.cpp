// Updates that leave alone what the printer already holds, against the virtual printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/printer.h"
#include "support/element_builder.h"
#include "update/engine_fixture.h"

namespace varrow {
namespace {

using test::kGvnSample;

// Where an erase or a first program block went, from the request's first payload bytes.
struct Touch {
  int location;
  std::uint32_t address;  // units
};

std::vector<Touch> ErasesAndProgramBlocks(const std::vector<sim::MonitorRequest>& requests, std::size_t from) {
  std::vector<Touch> touches;
  for (std::size_t i = from; i < requests.size(); ++i) {
    const sim::MonitorRequest& r = requests[i];
    const std::vector<std::uint8_t>& h = r.head;
    if ((r.code == 0x42 || r.code == 0x44 || r.code == 0x4E || r.code == 0x50) && h.size() >= 2)
      touches.push_back({r.code < 0x4E ? MCU_FLASH : KIOSK_FLASH, static_cast<std::uint32_t>(h[0] | h[1] << 8)});
    if ((r.code == 0x49 || r.code == 0x4B) && h.size() >= 4)
      touches.push_back({DSP_FLASH, static_cast<std::uint32_t>(h[0] | h[1] << 8 | h[2] << 16 | h[3] << 24)});
  }
  return touches;
}

std::vector<std::uint32_t> ReadsAt(const std::vector<sim::MonitorRequest>& requests, std::uint8_t code) {
  std::vector<std::uint32_t> addresses;
  for (const sim::MonitorRequest& r : requests)
    if (r.code == code && r.head.size() >= 2)
      addresses.push_back(static_cast<std::uint32_t>(r.head[0] | r.head[1] << 8));
  return addresses;
}

class SkipTest : public test::EngineFixture {
 protected:
  void Start(const sim::Profile& profile) {
    printer = std::make_unique<sim::VirtualPrinter>(profile);
    ASSERT_NO_FATAL_FAILURE(ServeTcp());
  }
  // The printer's entry of the element of that name at that location.
  sim::ElementReport Entry(const std::string& name, int location) const {
    for (const auto& l : printer->Inspect().locations)
      for (const auto& e : l.elements)
        if (l.location == location && e.entry.name == name) return e;
    ADD_FAILURE() << name << " is not in the printer";
    return {};
  }
  std::vector<std::string> Skipped() const {
    std::vector<std::string> names;
    for (const SkippedElement& s : engine.skippedElements) names.push_back(s.name);
    return names;
  }
  bool WasSkipped(const std::string& name) const {
    const std::vector<std::string> names = Skipped();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // An update with the option; the requests it made start at `requestsBefore`.
  std::uint32_t UpdateSkipping(const std::string& file) {
    requestsBefore = printer->Requests().size();
    engine.skipUnchanged = true;
    return Update(file);
  }
  // No erase and no program block of the last update fell inside an element it skipped.
  void ExpectSkippedUntouched() {
    const std::vector<Touch> touches = ErasesAndProgramBlocks(printer->Requests(), requestsBefore);
    ASSERT_FALSE(touches.empty());  // the table at least is written again
    for (const SkippedElement& s : engine.skippedElements) {
      const sim::ElementReport kept = Entry(s.name, s.location);
      const std::uint32_t units = s.location == DSP_FLASH ? kept.entry.size / 2 : kept.entry.size;
      for (const Touch& t : touches)
        if (t.location == s.location) {
          EXPECT_FALSE(t.address >= kept.entry.address && t.address < kept.entry.address + units)
              << s.name << " was erased or programmed at " << t.address;
        }
    }
  }
  // Changes one byte of an element's data in the printer's flash.
  void FlipByte(const std::string& name, std::uint32_t offset) {
    const sim::ElementReport e = Entry(name, MCU_FLASH);
    const Bytes byte = printer->ReadFlash(MCU_FLASH, e.entry.address + offset, 1);
    ASSERT_EQ(byte.size(), 1u);
    ASSERT_TRUE(printer->PokeFlash(MCU_FLASH, e.entry.address + offset, {static_cast<std::uint8_t>(byte[0] ^ 0x01)}));
  }
  std::string Package(CPackage& package, const std::string& name) {
    const std::string path = dir.File(name);
    EXPECT_EQ(package.Save(path), 0u);
    return path;
  }

  std::size_t requestsBefore = 0;
};

TEST_F(SkipTest, TheSecondUpdateLeavesWhatIsThereAndTheFlashStaysRight) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  EXPECT_TRUE(engine.skippedElements.empty());
  const sim::ElementReport firmware = Entry("Firmware_GVN_mcu", MCU_FLASH);

  ASSERT_EQ(UpdateSkipping(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  EXPECT_TRUE(WasSkipped("Firmware_GVN_mcu")) << Log();
  EXPECT_TRUE(WasSkipped("Params_Fact_mcu")) << Log();
  EXPECT_TRUE(WasSkipped("Params_Custom_mcu")) << Log();  // the merge gave what the printer holds
  EXPECT_NE(Log().find("Skipped, unchanged in the printer: Params_Fact_mcu (MCU_FLASH)\r\n"), std::string::npos);
  ExpectSkippedUntouched();
  // Its entry is the one it had.
  const sim::ElementReport after = Entry("Firmware_GVN_mcu", MCU_FLASH);
  EXPECT_EQ(after.entry.address, firmware.entry.address);
  EXPECT_EQ(after.entry.version, firmware.entry.version);
  EXPECT_EQ(after.dataCrc, firmware.dataCrc);
  printer->Stop();
  ExpectProgrammed(kGvnSample, true);
}

TEST_F(SkipTest, AChangedByteInThePrintersDataIsProgrammedAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  ASSERT_NO_FATAL_FAILURE(FlipByte("Logo_sample", 100));

  ASSERT_EQ(UpdateSkipping(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  EXPECT_FALSE(WasSkipped("Logo_sample"));
  EXPECT_TRUE(WasSkipped("Params_Fact_mcu"));
  EXPECT_NE(Log().find("Logo_sample (MCU_FLASH): its data reads back with CRC"), std::string::npos) << Log();
  ExpectSkippedUntouched();
  printer->Stop();
  ExpectProgrammed(kGvnSample, true);
}

// The monitor gives no protected data back (the firmware is protected by default), so a
// protected element's entry is all there is to go by: its data is not even read.
TEST_F(SkipTest, AProtectedElementIsJudgedByItsEntryAlone) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  const sim::ElementReport firmware = Entry("Firmware_GVN_mcu", MCU_FLASH);
  ASSERT_TRUE(firmware.entry.protectedBit);
  ASSERT_NO_FATAL_FAILURE(FlipByte("Firmware_GVN_mcu", 100));

  ASSERT_EQ(UpdateSkipping(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  ASSERT_TRUE(WasSkipped("Firmware_GVN_mcu")) << Log();
  for (const SkippedElement& s : engine.skippedElements)
    EXPECT_EQ(s.dataChecked, s.name != "Firmware_GVN_mcu") << s.name;
  EXPECT_NE(Log().find("Firmware_GVN_mcu (MCU_FLASH), protected: judged by its table entry"), std::string::npos);
  const std::vector<sim::MonitorRequest> requests = printer->Requests();
  for (std::uint32_t at : ReadsAt({requests.begin() + static_cast<long>(requestsBefore), requests.end()}, 0x45))
    EXPECT_FALSE(at >= firmware.entry.address && at < firmware.entry.address + firmware.entry.size) << "read at " << at;
  ExpectSkippedUntouched();
  const sim::ElementReport after = Entry("Firmware_GVN_mcu", MCU_FLASH);
  EXPECT_TRUE(after.entry.protectedBit);
  EXPECT_NE(after.dataCrc, firmware.dataCrc);  // the changed byte is still there
}

// A larger font A, which takes the old one's place ahead of font B, moves font B down: font B, unchanged, is programmed
// where the layout now puts it rather than kept where it was.
TEST_F(SkipTest, AnUnchangedElementThatTheLayoutMovesIsProgrammed) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Dqe()));
  const std::string dqe = std::string(VARROW_SAMPLES_DIR) + "/dqe_sample.QOR_Package";
  ASSERT_EQ(Update(dqe), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  const sim::ElementReport fontB = Entry("Font_B_9x17", DSP_FLASH);

  CPackage bigger;
  ASSERT_EQ(bigger.Load(dqe), 0u);
  bigger.RemoveAllOfType(FONT_A);
  bigger.AddTail(test::MakeElement("Font_A_big", FONT_A, DSP_FLASH, ARCH_DQE, Bytes(0x14000, 0x5A)));
  const std::string path = Package(bigger, "bigger.QOR_Package");

  ASSERT_EQ(UpdateSkipping(path), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  EXPECT_FALSE(WasSkipped("Font_B_9x17"));
  EXPECT_TRUE(WasSkipped("Firmware_DQE_mcu")) << Log();
  EXPECT_NE(Log().find("Font_B_9x17 (DSP_FLASH): unchanged, but the new layout moves it"), std::string::npos) << Log();
  EXPECT_NE(Entry("Font_B_9x17", DSP_FLASH).entry.address, fontB.entry.address);
  ExpectSkippedUntouched();
  printer->Stop();
  ExpectProgrammed(path, true);
}

// Faults in an update that skips all of the package but the logo, whose block is the first one
// written: the update heals and the calibration stays the printer's own.
TEST_F(SkipTest, AFaultWhileSkippingKeepsTheCalibration) {
  test::ScopedSleepScale faster{1};
  const struct {
    const char* name;
    sim::FaultPlan plan;
  } cases[] = {
      {"link cut in the logo's block",
       [] {
         sim::FaultPlan f;
         f.dropLinkAfterData = 1;
         return f;
       }()},
      {"short block",
       [] {
         sim::FaultPlan f;
         f.shortBlock = 1;
         return f;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::Profile profile = sim::Profile::Gvn();
    ASSERT_NO_FATAL_FAILURE(Start(profile));
    engine.skipUnchanged = false;
    ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
    printer->SetFaults(c.plan);
    ASSERT_NO_FATAL_FAILURE(FlipByte("Logo_sample", 10));
    const std::uint32_t message = UpdateSkipping(kGvnSample);
    EXPECT_TRUE(WasSkipped("Params_Custom_mcu")) << Log();
    EXPECT_FALSE(WasSkipped("Logo_sample")) << Log();
    EXPECT_EQ(message, MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails << Log();
    printer->Stop();
    const sim::InspectReport report = printer->Inspect();
    ASSERT_TRUE(report.hasCustom);
    EXPECT_TRUE(report.custom.crcValid);
    EXPECT_EQ(report.custom.params.calibration, profile.custom.params.calibration);
    ExpectProgrammed(kGvnSample, true);
  }
}

// The output binary is a whole recording: with one asked for, nothing is skipped.
TEST_F(SkipTest, NothingIsSkippedWhileAnOutputBinaryRecords) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  engine.outputBinaryPath = dir.File("out.QOR_Package.bin");
  ASSERT_EQ(UpdateSkipping(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  EXPECT_TRUE(engine.skippedElements.empty());
  EXPECT_NE(Log().find("Skip unchanged: off, the output binary records the whole update"), std::string::npos);
  EXPECT_GT(test::ReadFile(engine.outputBinaryPath).size(), 6000u);  // the firmware was recorded
}

}  // namespace
}  // namespace varrow
