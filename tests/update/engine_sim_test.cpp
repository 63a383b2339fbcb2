// Whole package updates through the update engine's worker against the virtual printer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/config.h"
#include "platform/dialogs.h"
#include "ports/serial_port.h"
#include "ports/usb_port.h"
#include "results/crc16.h"
#include "sim/printer.h"
#include "support/fake_port.h"
#include "support/file_size_limit.h"
#include "support/environment.h"
#include "support/sleep_scale.h"
#include "update/engine_fixture.h"

namespace varrow {
namespace {

using test::FirstOfType;
using test::kGvnSample;
using test::ReadFile;
using test::Sections;
using EngineTest = test::EngineFixture;

TEST_F(EngineTest, UsePortEmptiesTheTableAndMakesThePortTheSelectedFirstSlot) {
  // A filled and selected slot 3 shows that UsePort clears the other slots and moves the
  // selection, not just that it fills slot 0.
  engine.slots[3].port = std::make_unique<CSerialPort>();
  engine.slots[3].kind = PortType::Serial;
  engine.selectedSlot = 3;
  auto port = std::make_unique<CUsbPort>();
  // Kept for the comparison below, because the unique_ptr is given away.
  CPort* given = port.get();
  engine.UsePort(std::move(port), PortType::Usb, "USB1");
  EXPECT_EQ(engine.selectedSlot.load(), 0);
  EXPECT_EQ(engine.port, given);
  EXPECT_EQ(engine.slots[0].kind, PortType::Usb);
  EXPECT_EQ(engine.slots[0].portName, "USB1");
  EXPECT_FALSE(engine.slots[3].port);
  engine.UsePort(nullptr, PortType::Usb);  // no port: nothing to reach
  EXPECT_EQ(engine.slots[0].kind, PortType::None);
  EXPECT_EQ(engine.port, nullptr);
}

TEST_F(EngineTest, WaitForUpdateEndsAtItsTimeOutWhenNoUpdateEnds) {
  // Nothing was requested, so no message comes: the call returns 0 after 50 ms.
  EXPECT_EQ(engine.WaitForUpdate(window, nullptr, 50), 0u);
  // A time-out of 0 asks without waiting, and no update is running.
  EXPECT_TRUE(engine.WaitUntilUpdateOver(0));
}

TEST_F(EngineTest, TheFontTestPageWaitsFor51AttemptsToBeAnswered) {
  // Hides the fixture's scale of 10 percent, since up to 52 attempts are waited for; the old scale
  // returns when the test ends.
  test::ScopedSleepScale fast(1);
  const Bytes probe = {0x1B, 0x76, 0x1D, 0x49, 0x43, 0x18, 0x18};
  struct Case {
    int answeredAttempt;
    int attempts;
    bool printed;
  } cases[] = {{1, 1, true}, {51, 51, true}, {52, 52, false}};
  // Both sides of the limit: an answer to probe 51 still prints, so there are 51 + 1 = 52 writes.
  // For an answer to probe 52 there are 52 writes too, but all are probes and no page follows.
  for (const Case& c : cases) {
    auto port = std::make_unique<test::FakePort>();
    test::FakePort* fake = port.get();
    // Empty answers for the attempts before the one that gets 0x06: 50 of them in the second case.
    for (int k = 1; k < c.answeredAttempt; ++k) fake->AnswerNextWrite({});
    fake->AnswerNextWrite({0x06});
    engine.UsePort(std::move(port), PortType::Ethernet);
    engine.PrintFontTest();
    EXPECT_EQ(fake->opens, c.attempts) << c.answeredAttempt;
    ASSERT_EQ(fake->writes.size(), static_cast<std::size_t>(c.attempts + (c.printed ? 1 : 0))) << c.answeredAttempt;
    for (int k = 0; k < c.attempts; ++k) EXPECT_EQ(fake->writes[static_cast<std::size_t>(k)], probe);
    // Without fonts the page is its two closing line feeds.
    if (c.printed) {
      EXPECT_EQ(fake->writes.back(), (Bytes{0x0A, 0x0A})) << c.answeredAttempt;
    }
  }
}

TEST_F(EngineTest, PackageUpdateOverTcpKeepsTheCalibration) {
  // Kept beside the printer, because its calibration is what the printer must still hold at the
  // end.
  const sim::Profile profile = sim::Profile::Gvn();
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  const std::string output = dir.File("out.QOR_Package.bin");
  engine.outputBinaryPath = output;
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails << Log();
  // True: the package's custom element must be found in the printer too, though its data is
  // compared separately below.
  ExpectProgrammed(kGvnSample, true);
  EXPECT_TRUE(printer->WaitForMode(sim::PrinterMode::Firmware, 5000));  // it left the monitor

  // Settings from the package, calibration from the printer.
  const sim::InspectReport report = printer->Inspect();
  ASSERT_TRUE(report.hasCustom);
  EXPECT_TRUE(report.custom.crcValid);
  CPackage package;
  ASSERT_EQ(package.Load(kGvnSample), 0u);
  Bytes settings, calibration;
  // The package's own calibration is split off as well but not compared; the printer's must win.
  Sections(*FirstOfType(package, PARAMS_CUSTOM)->data, settings, calibration);
  EXPECT_EQ(report.custom.params.settings, settings);
  EXPECT_EQ(report.custom.params.calibration, profile.custom.params.calibration);

  // The log, in order.
  const std::string log = Log();
  // Each search starts where the last match began, so a line that exists only earlier in the log
  // counts as missing.
  std::size_t at = 0;
  for (const char* line :
       {"Starting to update GVN type printer: ", "Connecting to monitor\r\n", "# MONITOR # Connecting...\r\n",
        "AsyncUpdateAll\r\n", "# MONITOR # Update file entry of KIOSK_FLASH\r\n", "****************** Package mode",
        "Loading file: ", "    - File has firmware: yes\r\n", "    - File has param custom: yes\r\n",
        "Validating new custom param\r\n", "Copying opto parameters\r\n", "AddPackageInTail\r\n",
        "****************** Before Flash Package dump ******************\r\n", "Updating the printer\r\n",
        "# MONITOR # Saving MCU_FLASH AddressAttribution \r\n", "done...\r\n"}) {
    const std::size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << "missing or out of order: " << line;
    at = next;
  }
  EXPECT_EQ(engine.lastLogPath, dir.File(CUpdateEngine::kPackageLogName));

  // The output binary: length-prefixed packet bodies with good CRCs, then one 0x00.
  const Bytes bin = ReadFile(output);
  ASSERT_GT(bin.size(), 1u);
  std::size_t records = 0, i = 0;
  // A record is a length byte and that many body bytes. The body starts with its CRC, low byte
  // first, over the rest: length 6 means a CRC over 4 bytes and a step of 7 to the next record.
  while (i < bin.size() && bin[i] != 0) {
    const std::size_t length = bin[i];
    // These two stop the test before a bad length makes the CRC read outside the file or wrap its
    // size.
    ASSERT_GE(length, 4u);
    ASSERT_LE(i + 1 + length, bin.size());
    const std::uint8_t* body = bin.data() + i + 1;
    EXPECT_EQ(body[0] | (body[1] << 8), Crc16(body + 2, length - 2, 0xFFFF));
    i += 1 + length;
    ++records;
  }
  // The loop ended at a zero length, which must be the very last byte: nothing follows the
  // terminator.
  EXPECT_EQ(i, bin.size() - 1);
  EXPECT_GT(records, 10u);
}

TEST_F(EngineTest, RemovingTheCalibrationEmptiesIt) {
  printer = std::make_unique<sim::VirtualPrinter>(sim::Profile::Gvn());
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  // Set before Update, as the worker uses it during the run. The same update without it keeps the
  // calibration.
  engine.removeCustomCalib = true;
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishDetails;
  const sim::InspectReport report = printer->Inspect();
  ASSERT_TRUE(report.hasCustom);
  EXPECT_TRUE(report.custom.params.calibration.empty());
  // The length byte counts itself, so 1 is an empty section.
  EXPECT_EQ(report.custom.calibrationLength, 1);
}

TEST_F(EngineTest, UpdateOverAPty) {
  const sim::Profile profile = sim::Profile::Gvn();
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  const std::string tty = printer->ServeSerial();
  ASSERT_FALSE(tty.empty());
  PlatformConfig config;
  // The number 2 has to match the SerialAddress below: it is how the port finds the PTY.
  config.comPaths[2] = tty;
  SetPlatformConfig(config);
  auto port = std::make_unique<CSerialPort>();
  // Speed and handshake come from the profile, so both ends agree.
  ASSERT_TRUE(port->SetAddress(SerialAddress(2, profile.baud, profile.handshake)));
  engine.UsePort(std::move(port), PortType::Serial);
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  ExpectProgrammed(kGvnSample, true);
}

TEST_F(EngineTest, UpdateOverTheUsbDevice) {
  // Stands in for the system's device folder: the printer puts its device there, and deviceRoot
  // makes the port look there.
  test::TempDir root;
  printer = std::make_unique<sim::VirtualPrinter>(sim::Profile::Gvn());
  ASSERT_TRUE(printer->ServeUsb(root.Path(), 0, true));
  PlatformConfig config;
  config.deviceRoot = root.Path();
  SetPlatformConfig(config);
  auto port = std::make_unique<CUsbPort>();
  ASSERT_TRUE(port->SetAddress(UsbAddress(1)));
  engine.UsePort(std::move(port), PortType::Usb);
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  ExpectProgrammed(kGvnSample, true);
}

TEST_F(EngineTest, APrinterThatNeverAnswers) {
  printer = std::make_unique<sim::VirtualPrinter>(sim::Profile::Gvn());
  sim::FaultPlan silent;
  silent.silent = true;
  // Set before the printer is served, so that even the first connection attempt gets no answer.
  printer->SetFaults(silent);
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_FAILED);
  EXPECT_EQ(engine.finishTitle, "Fail to connect...");
  // One string for three lines, so nothing may be logged between them.
  EXPECT_NE(Log().find("Connecting to monitor\r\n# MONITOR # Initializing...\r\n# MONITOR # Connecting...\r\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Error: Fail to connect...\r\n"), std::string::npos);
}

TEST_F(EngineTest, TwoCustomParameterElementsFailBeforeAnythingIsWritten) {
  printer = std::make_unique<sim::VirtualPrinter>(sim::Profile::Gvn());
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  CPackage package;
  ASSERT_EQ(package.Load(kGvnSample), 0u);
  package.AddCopy(FirstOfType(package, PARAMS_CUSTOM));
  const std::string twice = dir.File("twice.QOR_Package");
  ASSERT_EQ(package.Save(twice), 0u);
  // Taken before the update: an equal flash afterwards shows that the package was refused before
  // the first write to it.
  const Bytes before = printer->Flash(MCU_FLASH);
  ASSERT_EQ(Update(twice), MSG_UPDATE_FAILED);
  EXPECT_EQ(engine.finishTitle, "Error...");
  EXPECT_EQ(engine.finishDetails, "Your package contains more than one custom parameter element!");
  EXPECT_EQ(printer->Flash(MCU_FLASH), before);
}

TEST_F(EngineTest, AFileThatDoesNotLoadIsAFailure) {
  printer = std::make_unique<sim::VirtualPrinter>(sim::Profile::Gvn());
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  const std::string broken = dir.Write("broken.QOR_Package", "NBR_QOR_PACKAGE=0x   2;\r\nNAME=x;\r\n");
  // The printer is reachable here, so an unchanged flash is due to the file and not to a failed
  // connection.
  const Bytes before = printer->Flash(MCU_FLASH);
  ASSERT_EQ(Update(broken), MSG_UPDATE_FAILED);
  EXPECT_EQ(engine.finishTitle, "Programming Error...");
  // Finding the text at position 0 is a test for a prefix; the error code after it is left open.
  EXPECT_EQ(engine.finishDetails.rfind("The file \"" + broken + "\" is not valid...\n(Error Code=", 0), 0u)
      << engine.finishDetails;
  EXPECT_EQ(printer->Flash(MCU_FLASH), before);
}

TEST_F(EngineTest, NoPortEndsOnTheFailurePage) {
  // No printer is made in this test: the update has to end with a message even when there is
  // nothing to connect to.
  engine.port = nullptr;
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_FAILED);
  EXPECT_EQ(engine.finishTitle, "No printer port...");
  EXPECT_EQ(engine.finishDetails, "No printer is selected.");
  // An unattended run names the settings that should have given one.
  engine.silentMode = true;
  // The same engine runs again, so the details must be replaced by those of this run.
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_FAILED);
  EXPECT_NE(engine.finishDetails.find("\"Silent mode config\"/\"Port type\""), std::string::npos);
}

TEST_F(EngineTest, TheLogReplacesAPlantedLink) {
  engine.port = nullptr;  // fails at once, and writes its log
  const std::string log = dir.File(CUpdateEngine::kPackageLogName);
  const std::string target = dir.Write("target", "precious");
  // The link sits at the log's own path. Writing through it would overwrite the target; the log
  // must take the link's place as a regular file.
  std::filesystem::create_symlink(target, log);
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_FAILED);
  EXPECT_EQ(dir.Read("target"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(log));
  EXPECT_EQ(engine.lastLogPath, log);
  // Read through the log's path, this shows that the new log was really written and the link not
  // merely removed.
  EXPECT_NE(dir.Read(CUpdateEngine::kPackageLogName).find("no printer port"), std::string::npos);
}

// Without an engine: the child of a fork has only the forking thread.
TEST(UpdateLogFile, AFullDiskKeepsTheOldLog) {
  test::TempDir dir;
  const std::string log = dir.Write("GVN_Last_update.log", "old log");
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit([&] {
    // Judged inside the lambda, because a forked child's variables do not reach the test; just the
    // verdict comes back.
    int error = 0;
    return !SaveLogFile(log, std::string(4096, 'x'), &error) && error == EFBIG;
  }));
  // The failed save must leave the earlier content whole, neither cut short nor partly replaced.
  EXPECT_EQ(dir.Read("GVN_Last_update.log"), "old log");
}

TEST_F(EngineTest, ALogThatTheProgramFolderRefusesGoesToTheStateFolder) {
  engine.port = nullptr;
  engine.appDirectory = dir.File("not-writable") + "/";  // missing: refused for root too
  {
    // The inner block ends this setting before the second half of the test makes its own.
    test::ScopedEnv state("XDG_STATE_HOME", dir.File("state").c_str());
    ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_FAILED);
    EXPECT_EQ(engine.lastLogPath, dir.File("state") + "/varrow/" + CUpdateEngine::kPackageLogName);
    // A log saved in the second place is no problem to report, though the first place failed.
    EXPECT_TRUE(engine.lastLogProblem.empty());
    EXPECT_NE(dir.Read("state/varrow/GVN_Last_update.log").find("no printer port"), std::string::npos);
  }
  dir.Write("target", "");
  test::ScopedEnv state("XDG_STATE_HOME", dir.File("target").c_str());  // a file: no folder can be made there
  // Both places fail now. The update still ends with its usual message, and the lost log shows
  // only in lastLogProblem.
  ASSERT_EQ(Update(kGvnSample), MSG_UPDATE_FAILED);
  EXPECT_TRUE(engine.lastLogPath.empty());
  // The first place's reason comes first, then "; " and what follows for the second place, which
  // is not compared.
  EXPECT_EQ(engine.lastLogProblem.rfind(dir.File("not-writable/GVN_Last_update.log: No such file or directory; "), 0), 0u)
      << engine.lastLogProblem;
}

TEST_F(EngineTest, UnknownExtensionsRunNothing) {
  engine.firmwarePath = dir.File("firmware");
  // Called directly and not through the worker, so the empty queue can be checked at once without
  // waiting for a message that must not come.
  engine.runUpdate();
  EXPECT_EQ(window.Size(), 0u);
  EXPECT_TRUE(engine.lastLogPath.empty());
}

}  // namespace
}  // namespace varrow

namespace varrow {
namespace {

// Does without the fixture so that nothing runs between the engine's construction and the update
// except setting its fields.
TEST(EngineStart, AnUpdateRightAfterConstructionConnects) {
  test::TempDir dir;
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0);
  CEthernetPort port;
  port.SetAddress(EthernetAddress(tcp, "127.0.0.1"));
  MessageQueue window;
  // Declared after the port and the window, which it holds as plain pointers, so it is destroyed
  // before them.
  CUpdateEngine engine;  // its command thread may not run yet
  engine.wizardWindow = &window;
  engine.appDirectory = dir.Path() + "/";
  engine.port = &port;
  engine.firmwarePath = kGvnSample;
  // Runs on this thread and returns when the update is over, so its messages are already queued
  // for the loop below.
  engine.runUpdate();
  std::uint32_t end = 0;
  // Take(0) does not wait: the loop empties the queue, passes over progress messages and keeps the
  // last end message. An end of 0 would mean that none came.
  while (auto message = window.Take(0))
    if (message->message == MSG_UPDATE_SUCCEEDED || message->message == MSG_UPDATE_FAILED) end = message->message;
  EXPECT_EQ(end, MSG_UPDATE_SUCCEEDED) << engine.finishTitle;
}

}  // namespace
}  // namespace varrow
