// "General"/"Verify" in the settings file makes an unattended run read the printer back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/silent_run.h"
#include "app/startup.h"
#include "platform/config.h"
#include "sim/printer.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

class SilentVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1); }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    SetPlatformConfig(PlatformConfig{});
  }
  // Runs the settings' update against a GVN printer that changes a byte after its 28th block:
  // over a serial line each block is one packet, so blocks 1 to 26 are the protected firmware's
  // 6 kB, whose data cannot be read back, and 27 to 29 the factory parameters.
  bool Run(const std::string& verifyLine) {
    sim::VirtualPrinter printer(sim::Profile::Gvn());
    sim::FaultPlan plan;
    plan.corruptAfterBlock = 28;
    printer.SetFaults(plan);
    const std::string tty = printer.ServeSerial();
    const std::string ini = dir.Write(
        "silent.ini", "[General]\r\nIsSilent=1\r\n" + verifyLine + "Firmware File=" + std::string(VARROW_SAMPLES_DIR) +
                          "/gvn_sample.QOR_Package\r\n[Silent mode config]\r\nPort type=SERIAL\r\nPort=2\r\n"
                          "Baudrate=38400\r\nHandshake=1\r\n[Platform]\r\nCOM2=" +
                          tty + "\r\n");
    Startup s = RunStartup({dir.File("varrow"), ini});
    CUpdateEngine engine;
    engine.appDirectory = s.options.appDirectory;
    MessageQueue window;
    engine.wizardWindow = &window;
    PrepareSilentRun(engine, *s.settings);
    verify = engine.verify;
    const bool ok = engine.WaitForUpdate(window, nullptr) == MSG_UPDATE_SUCCEEDED;
    finishTitle = engine.finishTitle;
    return ok;
  }

  test::TempDir dir;
  test::ScopedSleepScale fast{10};
  bool verify = false;
  std::string finishTitle;
};

TEST_F(SilentVerifyTest, VerifyOneReadsBackAndFindsTheChangedByte) {
  EXPECT_FALSE(Run("Verify=1\r\n"));
  EXPECT_TRUE(verify);
  EXPECT_EQ(finishTitle, kVerifyFailedTitle);
}

TEST_F(SilentVerifyTest, WithoutTheKeyNothingIsReadBack) {
  EXPECT_TRUE(Run("")) << finishTitle;
  EXPECT_FALSE(verify);
}

}  // namespace
}  // namespace varrow
