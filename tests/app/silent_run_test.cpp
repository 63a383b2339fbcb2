// The unattended run: settings file, start-up, the port it names, the update, the outcome.
#include "app/silent_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/startup.h"
#include "platform/config.h"
#include "sim/printer.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

// Holds what must outlive one run: the temporary folder, the shortened sleeps and the title the
// engine ended with.
class SilentRunTest : public ::testing::Test {
 protected:
  // Start-up stamps the registry, so its folder is moved into the temporary one before a run.
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1); }
  // RunStartup installs the [Platform] section for the whole process, so the defaults go back
  // before another test starts.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    SetPlatformConfig(PlatformConfig{});
  }
  // Port=2 picks the COM2 entry of [Platform], which is where tty goes, so the two numbers must
  // stay the same.
  std::string Settings(const std::string& portType, const std::string& tty) {
    return dir.Write("silent.ini", "[General]\r\nIsSilent=1\r\nFirmware File=" + std::string(VARROW_SAMPLES_DIR) +
                                       "/gvn_sample.QOR_Package\r\n[Silent mode config]\r\nPort type=" + portType +
                                       "\r\nPort=2\r\nBaudrate=38400\r\nHandshake=1\r\n[Platform]\r\nCOM2=" + tty +
                                       "\r\nDiscoveryAddress=127.0.0.1\r\nDiscoveryBind=127.0.0.1\r\n");
  }
  // Keeps the order of an unattended run: start-up reads the settings, the engine gets its folder
  // and queue, PrepareSilentRun applies the settings, and WaitForUpdate returns the outcome
  // message. The title is copied out because the engine ends with this method.
  bool Run(const std::string& ini) {
    Startup s = RunStartup({dir.File("varrow"), ini});
    EXPECT_TRUE(s.options.silentMode);
    CUpdateEngine engine;
    engine.appDirectory = s.options.appDirectory;
    MessageQueue window;
    engine.wizardWindow = &window;
    PrepareSilentRun(engine, *s.settings);
    const bool ok = engine.WaitForUpdate(window, nullptr) == MSG_UPDATE_SUCCEEDED;
    finishTitle = engine.finishTitle;
    return ok;
  }

  test::TempDir dir;
  test::ScopedSleepScale fast{10};
  std::string finishTitle;
};

// Looks into the printer's memory instead of relying on the engine's answer alone.
TEST_F(SilentRunTest, ProgramsThePrinterOnTheComPortOfTheSettings) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const std::string tty = printer.ServeSerial();
  ASSERT_TRUE(Run(Settings("SERIAL", tty))) << finishTitle;
  const sim::InspectReport report = printer.Inspect();
  ASSERT_FALSE(report.locations.empty());
  EXPECT_TRUE(report.locations[0].table.crcValid);
  bool found = false;
  for (const auto& e : report.locations[0].elements) found = found || e.entry.name == "Firmware_GVN_mcu";
  EXPECT_TRUE(found) << FormatReport(report);
  EXPECT_TRUE(std::filesystem::exists(dir.File("GVN_Last_update.log")));
}

TEST_F(SilentRunTest, ADeadPrinterFailsToConnect) {
  // Its line is gone. (A stopped PTY's number may be handed to another test's printer at once.)
  EXPECT_FALSE(Run(Settings("SERIAL", dir.File("gone-tty"))));
  EXPECT_EQ(finishTitle, "Fail to connect...");
}

// The firmware file is not even created: the run ends on its extension.
TEST_F(SilentRunTest, AFileOfAnotherKindEndsOnTheFailurePage) {
  const std::string ini = dir.Write("odd.ini", "[General]\r\nIsSilent=1\r\nFirmware File=" + dir.File("firmware.bin") +
                                                   "\r\n[Silent mode config]\r\nPort type=SERIAL\r\nPort=2\r\n");
  EXPECT_FALSE(Run(ini));
  EXPECT_EQ(finishTitle, "Unknown firmware extension !");
}

// The port type is compared with its case, so the run fails with a title other than that of a
// failed connection.
TEST_F(SilentRunTest, APortTypeInLowerCaseLeavesNoPort) {
  EXPECT_FALSE(Run(Settings("serial", "/dev/null")));
  EXPECT_FALSE(finishTitle.empty());
  EXPECT_NE(finishTitle, "Fail to connect...");
}

}  // namespace
}  // namespace varrow
