// Output binaries: what the parser refuses before anything is sent, and a replay to a second
// printer that gives it the flash of the first.
#include "update/replay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "monitor/monitor_link.h"
#include "platform/dialogs.h"
#include "results/crc16.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"
#include "update/loopback_printer.h"

namespace varrow {
namespace {

// One record: length byte, then the body (CRC low, CRC high, sequence, code, payload).
Bytes Record(std::uint8_t code, const Bytes& payload, std::uint8_t sequence = 7) {
  Bytes body = {0, 0, sequence, code};
  body.insert(body.end(), payload.begin(), payload.end());
  const std::uint16_t crc = Crc16(body.data() + 2, body.size() - 2, 0xFFFF);
  body[0] = static_cast<std::uint8_t>(crc);
  body[1] = static_cast<std::uint8_t>(crc >> 8);
  Bytes record = {static_cast<std::uint8_t>(body.size())};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kEraseMcu = Record(0x42, {0x00, 0x14});                                // sector 0x1400
const Bytes kBlockMcu = Record(0x44, {0x00, 0x14, 0x06, 0x00, 0x61});              // 6 bytes at 0x1400
const Bytes kNextMcu = Record(0x46, {0x02, 0x00});                                 // 2 more bytes
const Bytes kBlockDsp = Record(0x4B, {0x00, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x61});  // 2 words
const Bytes kEnd = {0x00};

ResultCode Parse(const Bytes& bytes, ReplayFile& file, std::string& problem) {
  return ParseReplayFile(bytes.data(), bytes.size(), file, problem);
}

TEST(ReplayFileTest, ReadsRecordsAndWaitsAfterErasesAndCompleteBlocks) {
  const Bytes bytes = Join({kEraseMcu,
                            kBlockMcu,
                            Record(0x61, {1, 2, 3, 4}),
                            Record(0x61, {5, 6}),
                            kNextMcu,
                            Record(0x61, {7, 8}),
                            kBlockDsp,
                            Record(0x61, {9, 10, 11, 12}),
                            kEnd});
  ReplayFile file;
  std::string problem;
  ASSERT_EQ(Parse(bytes, file, problem), 0u) << problem;
  ASSERT_EQ(file.records.size(), 8u);
  const bool waits[] = {true, false, false, true, false, true, false, true};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(file.records[i].awaitAnswer, waits[i]) << i;
  EXPECT_EQ(file.records[0].answerTimeout, 2000);
  EXPECT_EQ(file.erases, 1);
  EXPECT_EQ(file.blocks, 3);
  EXPECT_EQ(file.dataPackets, 4);
  EXPECT_EQ(file.largestData, 4);
  EXPECT_EQ(file.locations, (1 << MCU_FLASH) | (1 << DSP_FLASH));
  EXPECT_EQ(file.records[7].location, DSP_FLASH);
  // Bodies are kept as recorded, sequence number included.
  EXPECT_EQ(file.records[1].body, Bytes(kBlockMcu.begin() + 1, kBlockMcu.end()));
}

TEST(ReplayFileTest, RefusesFilesThatDoNotParse) {
  Bytes badCrc = Join({kEraseMcu, kEnd});
  badCrc[5] ^= 0x01;                                                      // a payload byte
  const Bytes dspBytes = Join({kBlockDsp, Record(0x61, {9, 10}), kEnd});  // 2 words are 4 bytes
  struct Case {
    const char* what;
    Bytes bytes;
    ResultCode code;
  } cases[] = {
      {"empty", {}, kFileEmpty},
      {"length byte past the end", Join({kEraseMcu, {0x09, 0x01, 0x02}}), kFileSizeError},
      {"no closing byte", kEraseMcu, kFileSizeError},
      {"no record at all", kEnd, kFileEmpty},
      {"bytes after the closing byte", Join({kEraseMcu, kEnd, {0xAA, 0xBB}}), kFileSizeError},
      {"body shorter than 4", Join({{0x03, 0x01, 0x02, 0x03}, kEnd}), 0x20004},
      {"wrong CRC", badCrc, 0x20006},
      {"not a flash command", Join({Record(0x41, {}), kEnd}), 0x20009},
      {"erase with a DSP address on MCU", Join({Record(0x42, {0, 0, 0, 0}), kEnd}), 0x20009},
      {"data outside a block", Join({kEraseMcu, Record(0x61, {1}), kEnd}), 0x30009},
      {"more data than announced", Join({kBlockMcu, Record(0x61, {1, 2, 3, 4, 5, 6, 7}), kEnd}), 0x30009},
      {"a command before the block is complete", Join({kBlockMcu, Record(0x61, {1, 2}), kEraseMcu, kEnd}), 0x30009},
      {"the last block short", Join({kBlockMcu, Record(0x61, {1, 2}), kEnd}), 0x30009},
      {"DSP lengths count words", dspBytes, 0x30009},
  };
  for (const Case& c : cases) {
    ReplayFile file;
    std::string problem;
    EXPECT_EQ(Parse(c.bytes, file, problem), c.code) << c.what << ": " << problem;
    EXPECT_FALSE(problem.empty()) << c.what;
    EXPECT_TRUE(file.records.empty()) << c.what;
  }
}

TEST(ReplayFileTest, AProblemSaysWhichRecord) {
  Bytes bytes = Join({kEraseMcu, kEraseMcu, kEnd});
  bytes[kEraseMcu.size() + 3] ^= 0xFF;  // the second record's sequence number
  ReplayFile file;
  std::string problem;
  ASSERT_EQ(Parse(bytes, file, problem), 0x20006u);
  EXPECT_EQ(problem.rfind("record 2 at byte 7: its CRC is 0x", 0), 0u) << problem;
}

class ReplaySimTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { SetUserDialogs(&dialogs); }
  void TearDown() override { SetUserDialogs(nullptr); }
  test::TempDir dir;
  test::ScopedSleepScale fast{10};
  ScriptedDialogs dialogs;
};

// The sample package of a profile, as an update accepts it: an update brings the MCU customer
// block only, so the kiosk sample loses its board's.
std::string UpdatablePackage(const std::string& name, const test::TempDir& dir) {
  CPackage package;
  if (package.Load(std::string(VARROW_SAMPLES_DIR) + "/" + name + "_sample.QOR_Package") != 0) return "";
  for (PackagePosition at = package.GetHeadPosition(); at;) {
    const PackagePosition here = at;
    const CELEMENT* e = package.GetNext(at);
    if (e->type == PARAMS_CUSTOM && e->location != MCU_FLASH) package.RemoveAt(here);
  }
  const std::string path = dir.File(name + ".QOR_Package");
  return package.Save(path) == 0 ? path : "";
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(ReplaySimTest, ASecondIdenticalPrinterGetsTheSameFlash) {
  const std::string name = GetParam();
  sim::Profile profile;
  ASSERT_TRUE(sim::BuiltinProfile(name, profile));
  const std::string output = dir.File(name + ".QOR_Package.bin");
  test::LoopbackPrinter first(profile), second(profile);
  ASSERT_TRUE(first.Serving() && second.Serving());
  {
    std::unique_ptr<CPort> port = first.NewPort();
    test::TestEngine run(dir.Path());
    run.engine.outputBinaryPath = output;
    const std::string package = UpdatablePackage(name, dir);
    ASSERT_FALSE(package.empty());
    ASSERT_EQ(run.Update(port.get(), package), MSG_UPDATE_SUCCEEDED) << run.engine.finishDetails;
  }
  ASSERT_NE(first.printer.Flash(MCU_FLASH), second.printer.Flash(MCU_FLASH));

  ReplayFile file;
  std::string problem;
  ASSERT_EQ(LoadReplayFile(output, file, problem), 0u) << problem;
  EXPECT_GT(file.blocks, 0);
  std::unique_ptr<CPort> port = second.NewPort();
  MonitorLink link;
  std::size_t reported = 0;
  ASSERT_EQ(
      ReplayToPrinter(link, port.get(), file, problem, [&](const ReplayProgress& p) { reported = p.recordsDone; }), 0u)
      << problem;
  EXPECT_EQ(reported, file.records.size());
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH})
    EXPECT_EQ(first.printer.Flash(location), second.printer.Flash(location)) << LocationName(location);
  EXPECT_TRUE(second.printer.Violations().empty());
  EXPECT_TRUE(second.printer.WaitForMode(sim::PrinterMode::Firmware, 5000));  // it left the monitor

  // A file that does not parse is refused before anything reaches the printer.
  Bytes broken = ReadFile(output);
  broken[broken.size() / 2] ^= 0x10;
  test::LoopbackPrinter third(profile);
  ASSERT_TRUE(third.Serving());
  EXPECT_NE(ParseReplayFile(broken.data(), broken.size(), file, problem), 0u);
  EXPECT_TRUE(third.printer.Requests().empty());
}

TEST_F(ReplaySimTest, AShortBlockWhileRecordingLeavesNoOutputBinary) {
  // The monitor programs half of a block: the update resumes from its write pointer, which a
  // replay of the recorded packets could not do.
  test::LoopbackPrinter target(sim::Profile::Gvn(), sim::FaultPlan{.shortBlock = 2});
  ASSERT_TRUE(target.Serving());
  std::unique_ptr<CPort> port = target.NewPort();
  test::TestEngine run(dir.Path());
  run.engine.outputBinaryPath = dir.File("short.QOR_Package.bin");
  ASSERT_EQ(run.Update(port.get(), UpdatablePackage("gvn", dir)), MSG_UPDATE_SUCCEEDED) << run.engine.finishDetails;
  EXPECT_FALSE(std::ifstream(run.engine.outputBinaryPath).good());
  EXPECT_TRUE(run.engine.outputBinaryFailed);  // the command line then exits 1
  EXPECT_NE(dir.Read(CUpdateEngine::kPackageLogName).find("Warning: output binary file not written"),
            std::string::npos);
  EXPECT_TRUE(target.printer.Violations().empty());
}

// A lost or spoilt answer to an erase or a program block is retried, and a block the printer
// took only half of is resumed from its write pointer, as an update does.
TEST_F(ReplaySimTest, LostAnswersAreRetriedAndShortBlocksResumed) {
  const std::string output = dir.File("gvn.QOR_Package.bin");
  test::LoopbackPrinter first(sim::Profile::Gvn());
  ASSERT_TRUE(first.Serving());
  {
    std::unique_ptr<CPort> port = first.NewPort();
    test::TestEngine run(dir.Path());
    run.engine.outputBinaryPath = output;
    ASSERT_EQ(run.Update(port.get(), UpdatablePackage("gvn", dir)), MSG_UPDATE_SUCCEEDED) << run.engine.finishDetails;
  }
  ReplayFile file;
  std::string problem;
  ASSERT_EQ(LoadReplayFile(output, file, problem), 0u) << problem;
  struct Case {
    const char* what;
    sim::FaultPlan faults;
    const char* event;
  } cases[] = {
      {"a dropped answer to the first erase", {.dropAnswer = 3}, "dropped"},
      {"a spoilt answer to a program block", {.corruptAnswer = 16}, "wrong CRC"},
      {"a short program block", {.shortBlock = 2}, "cut to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LoopbackPrinter target(sim::Profile::Gvn(), c.faults);
    ASSERT_TRUE(target.Serving());
    std::unique_ptr<CPort> port = target.NewPort();
    MonitorLink link;
    EXPECT_EQ(ReplayToPrinter(link, port.get(), file, problem), 0u) << problem;
    bool fired = false;
    for (const auto& e : target.printer.Events()) fired = fired || e.text.find(c.event) != std::string::npos;
    EXPECT_TRUE(fired);
    EXPECT_EQ(target.printer.Flash(MCU_FLASH), first.printer.Flash(MCU_FLASH));
    EXPECT_TRUE(target.printer.Violations().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ReplaySimTest, ::testing::Values("gvn", "dqe", "kiosk"));

}  // namespace
}  // namespace varrow
