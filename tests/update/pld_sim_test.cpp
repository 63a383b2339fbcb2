// The serial reflash of PLD printers against the virtual printer's loader over a PTY.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include <filesystem>

#include "platform/config.h"
#include "ports/serial_port.h"
#include "sim/printer.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"
#include "update/pld_monitor.h"

namespace varrow {
namespace {

// `count` records; the last one starts with the marker that makes the loader answer FE.
Bytes Firmware(std::size_t count) {
  Bytes file;
  for (std::size_t k = 0; k < count; ++k) {
    // Every byte of record k is k cut to 8 bits, so a lost or swapped record changes the file; the
    // fill repeats after 256 records.
    Bytes record(13, static_cast<std::uint8_t>(k));
    // The first byte is then overwritten. Firmware(3) gives 39 bytes whose records start with
    // 0x01, 0x01 and the end marker, followed by twelve bytes of 0, 1 and 2. A count of 0 gives an
    // empty file.
    record[0] = k + 1 == count ? DefaultPldSettings().lastRecordType : 0x01;
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

// The monitor is given a pointer to the port, so the port is declared before it and is destroyed
// after it.
class PldTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this function, which is why the tests call it inside
  // ASSERT_NO_FATAL_FAILURE.
  void Start(sim::Profile profile) {
    printer = std::make_unique<sim::VirtualPrinter>(profile);
    const std::string tty = printer->ServeSerial();
    ASSERT_FALSE(tty.empty()) << printer->LastError();
    PlatformConfig config;
    // The index here and the number given to SerialAddress below must be the same, or the port
    // would not reach this printer's terminal.
    config.comPaths[1] = tty;
    SetPlatformConfig(config);
    ASSERT_TRUE(port.SetAddress(SerialAddress(1, profile.baud, profile.handshake)));
    monitor.AttachPort(&port);
  }
  // The platform configuration outlives the fixture, so it is reset to keep later tests from
  // seeing the terminal of a printer that is gone.
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }
  bool HasEvent(const std::string& text) const {
    for (const auto& e : printer->Events())
      if (e.text.find(text) != std::string::npos) return true;
    return false;
  }
  // Each call replaces the same file, so a test can reflash several contents one after another.
  // The path is returned for tests that look for it in the log.
  std::string WriteFirmware(const Bytes& bytes) {
    const std::string path = dir.File("fw.p32");
    dir.Write("fw.p32", std::string(bytes.begin(), bytes.end()));
    monitor.SetFirmwarePath(path);
    return path;
  }

  test::TempDir dir;
  test::ScopedSleepScale fast{20};
  std::unique_ptr<sim::VirtualPrinter> printer;
  CSerialPort port;
  CPLDMonitor monitor;
};

TEST_F(PldTest, ReflashKeepsTheSerialNumberAndSendsBothUnlockKeys) {
  const sim::Profile profile = sim::Profile::Pld();
  ASSERT_NO_FATAL_FAILURE(Start(profile));
  const Bytes firmware = Firmware(100);
  const std::string path = WriteFirmware(firmware);
  // One unlock before the records and one after them give the count of 2 expected below.
  monitor.cryptBefore = monitor.cryptAfter = true;
  ASSERT_TRUE(monitor.Reflash()) << monitor.Log();
  EXPECT_EQ(printer->PldFirmware(), firmware);
  EXPECT_TRUE(HasEvent("line set to 115200 baud, RTS/CTS"));
  const Bytes gpt = printer->PldGpt();
  // The ten bytes at 69 to 78 hold the serial number, and the tested flag follows directly at 79.
  EXPECT_EQ(Bytes(gpt.begin() + 69, gpt.begin() + 79), profile.serialNumber);
  EXPECT_EQ(gpt[79], profile.testedFlag);
  EXPECT_EQ(printer->PldUnlockCount(), 2);
  EXPECT_EQ(monitor.Percent(), 100);
  const std::string& log = monitor.Log();
  EXPECT_NE(log.find("\r\n--- Start Reflashing the printer ---\r\n   FW File: " + path + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("   SN correctly set.\r\n"), std::string::npos);
  EXPECT_EQ(log.find(profile.pld.unlockKey.View()), std::string::npos);  // the key never reaches the log
}

TEST_F(PldTest, AZrt418IsReflashedAt57600) {
  sim::Profile profile = sim::Profile::Pld();
  // The identity must be changed before Start, which builds the printer from the profile. The
  // speed follows from this text.
  profile.identity = "PLD ZRT 418 V2";
  ASSERT_NO_FATAL_FAILURE(Start(profile));
  WriteFirmware(Firmware(10));
  ASSERT_TRUE(monitor.Reflash()) << monitor.Log();
  EXPECT_TRUE(HasEvent("line set to 57600 baud, RTS/CTS"));
  EXPECT_NE(monitor.Log().find("Considered as an ZRT418PLD so force reflash at 57600..."), std::string::npos);
}

TEST_F(PldTest, ARecordRefusedThreeTimesIsAFlashError) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Pld()));
  sim::FaultPlan faults;
  faults.refuseRecord = 5;
  // Three refusals of the same record use up the attempts, so the reflash ends although 20 records
  // were supplied.
  faults.refuseRecordTimes = 3;
  printer->SetFaults(faults);
  WriteFirmware(Firmware(20));
  EXPECT_FALSE(monitor.Reflash());
  EXPECT_EQ(monitor.LastFailure(), "Flash error");
}

// A printer that never stops talking once it has booted does not hold the reflash: what it says
// is read off for a bounded time and the firmware is written. The serial number written back
// cannot be read back through the noise, so the reflash fails naming the number it read before.
TEST_F(PldTest, ABootAnswerWithoutAnEndDoesNotHoldTheReflash) {
  const sim::Profile profile = sim::Profile::Pld();
  ASSERT_NO_FATAL_FAILURE(Start(profile));
  sim::FaultPlan faults;
  faults.endlessBoot = true;
  faults.noiseMs = 30000;
  printer->SetFaults(faults);
  const Bytes firmware = Firmware(20);
  WriteFirmware(firmware);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(monitor.Reflash());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << monitor.Log();
  EXPECT_TRUE(HasEvent("boot answer without an end"));
  EXPECT_EQ(printer->PldFirmware(), firmware);
  EXPECT_EQ(monitor.LastFailure(),
            "The firmware was written, but the printer's serial number (50 4C 44 30 31 32 33 34 35 F0) could not be "
            "written back and confirmed.")
      << monitor.Log();
  EXPECT_NE(monitor.Log().find("SN is: 50 4C 44 30 31 32 33 34 35 F0 \r\n"), std::string::npos);
}

TEST_F(PldTest, FilesThatAreNotWholeRecords) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Pld()));
  // Not a multiple of 13: refused before anything is sent.
  Bytes cut = Firmware(3);
  // 39 bytes become 38, two whole records and 12 bytes of a third.
  cut.pop_back();
  WriteFirmware(cut);
  EXPECT_FALSE(monitor.Reflash());
  EXPECT_FALSE(monitor.LastFailure().empty());
  // This has to be checked before the second reflash below, whose 52 bytes pass the length check
  // and do reach the loader.
  EXPECT_FALSE(HasEvent("loader entered"));
  EXPECT_FALSE(port.IsOpen());

  // Whole records, but none is the last: the file ends before the loader answered FE.
  Bytes noEnd(13 * 4, 0x01);
  WriteFirmware(noEnd);
  EXPECT_FALSE(monitor.Reflash());
  EXPECT_EQ(monitor.LastFailure(), "Flash error");
}

TEST_F(PldTest, WhatIsNoFirmwareFileIsRefusedBeforeThePortOpens) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Pld()));
  std::filesystem::create_directory(dir.File("folder.p32"));
  ASSERT_EQ(::mkfifo(dir.File("fifo.p32").c_str(), 0600), 0);  // would hold a blocking open for ever
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("folder.p32"), "is a directory"},
      {dir.File("fifo.p32"), "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {dir.File("none.p32"), "No such file or directory"},
  };
  for (const auto& [path, reason] : cases) {
    // The log is emptied for each case so that the reason found below comes from this path and not
    // from an earlier one.
    monitor.ClearLog();
    monitor.SetFirmwarePath(path);
    EXPECT_FALSE(monitor.Reflash()) << path;
    // The failure text is the same for all four paths; only the log tells the reasons apart.
    EXPECT_EQ(monitor.LastFailure(), "Can't open firmware File") << path;
    EXPECT_NE(monitor.Log().find(path + ": " + reason), std::string::npos) << monitor.Log();
    EXPECT_FALSE(port.IsOpen());
  }
  EXPECT_FALSE(HasEvent("loader entered"));
}

TEST(PldMonitor, LogLinesAreIndentedUnlessTheyStartWithDashes) {
  CPLDMonitor monitor;
  monitor.AppendReflashLog("--- Start Reflashing the printer ---");
  monitor.AppendReflashLog("FW File: %s", "a.p32");
  // Two spaces before the dash do not bring the indent back: the line is logged as it is, with
  // only the line end added.
  monitor.AppendReflashLog("  -x");
  EXPECT_EQ(monitor.Log(), "--- Start Reflashing the printer ---\r\n   FW File: a.p32\r\n  -x\r\n");
}

TEST(PldMonitor, ProgressTicksTwiceAtStartAndOnceAtStop) {
  // The queue is declared outside the inner block because the monitor posts to it until its
  // destruction, which ends the ticking before the count is read.
  MessageQueue window;
  {
    CPLDMonitor monitor;
    monitor.SetProgressTarget(1424, &window, 10000);
  }
  // The thread may have started before the target was set; at least the stop tick arrives.
  EXPECT_GE(window.Size(), 1u);
  // Two ticks at the start and one at the stop make 3 the upper bound.
  EXPECT_LE(window.Size(), 3u);
}

}  // namespace
}  // namespace varrow
