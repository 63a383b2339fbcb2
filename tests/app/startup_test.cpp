/*
 * Runs the program's start-up with made-up argument lists and checks what it leaves behind: the
 * options, the chosen settings file, the registry stamp and the installed platform configuration.
 * The first argument is the program's own path, from which the application folder and the default
 * settings file follow. Since the registry location and the platform configuration are shared by
 * the whole process, the fixture redirects the one and resets the other around each test. The
 * version, help path and default settings path are checked by direct calls.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/version.h"
#include "platform/config.h"
#include "platform/ini_store.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::TempDir;

// Every start-up stamps the registry: keep it inside the test folder.
class StartupTest : public ::testing::Test {
 protected:
  // SetupData must exist for the default settings file to be created; one test removes it again to
  // see the other outcome.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    std::filesystem::create_directories(dir.File("app/SetupData"));
  }
  // A [Platform] section read by one test would otherwise still be in force in the next.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    SetPlatformConfig(PlatformConfig{});
  }
  std::string Program() const { return dir.File("app/varrow"); }
  std::string DefaultIni() const { return dir.File("app/SetupData/Setup.ini"); }

  TempDir dir;
};

TEST_F(StartupTest, FirstStartCreatesTheDefaultSettingsWithNoFwSelection) {
  Startup s = RunStartup({Program()});
  EXPECT_EQ(s.options.appDirectory, dir.File("app/"));
  EXPECT_EQ(s.settings->Path(), DefaultIni());
  EXPECT_EQ(dir.Read("app/SetupData/Setup.ini"), "[General]\r\nNo FW Selection=0\r\n");
  EXPECT_EQ(RegistryGetString(kRegistryKeyPath, "exe path"), Program());
}

// The path stays empty and no folder is made, yet the switches on the command line still count.
TEST_F(StartupTest, WithoutSetupDataNothingIsReadOrWritten) {
  std::filesystem::remove_all(dir.File("app/SetupData"));
  Startup s = RunStartup({Program(), "-f"});
  EXPECT_EQ(s.settings->Path(), "");
  EXPECT_TRUE(s.options.printFontTest);
  EXPECT_FALSE(std::filesystem::exists(DefaultIni()));
}

// A given settings file is used as it stands: the No FW Selection key of a first start is not
// added to it.
TEST_F(StartupTest, OneIniArgumentIsTheSettingsFileWhateverItsCase) {
  std::string ini = dir.Write("mine.INI", "[General]\nIsSilent=0x1\n");
  Startup s = RunStartup({Program(), ini});
  EXPECT_EQ(s.settings->Path(), ini);
  EXPECT_TRUE(s.options.silentMode);
  EXPECT_EQ(ProfileRead(ini, "General", "No FW Selection"), std::nullopt);
  EXPECT_EQ(dir.Read("app/SetupData/Setup.ini"), "");
}

TEST_F(StartupTest, IniWithOtherArgumentsIsNotTheSettingsFile) {
  std::string ini = dir.Write("mine.ini", "[General]\nIsSilent=#1\n");
  Startup s = RunStartup({Program(), ini, "-f"});
  EXPECT_EQ(s.settings->Path(), DefaultIni());
  EXPECT_FALSE(s.options.silentMode);
}

// Neither path names an existing file, so both are stored in lower case, and the second start
// replaces the value of the first.
TEST_F(StartupTest, FirmwareArgumentIsWrittenInLowerCase) {
  Startup s = RunStartup({Program(), "-skipfwsel", "/Data/Printer.QOR_Package"});
  EXPECT_TRUE(s.options.skipFirmwareSelection);
  EXPECT_EQ(ProfileRead(DefaultIni(), "General", "Firmware File"), "/data/printer.qor_package");
  RunStartup({Program(), "/X/FW.P32"});
  EXPECT_EQ(ProfileRead(DefaultIni(), "General", "Firmware File"), "/x/fw.p32");
}

TEST_F(StartupTest, AnExistingFileIsStoredAsGiven) {
  // Names are case-sensitive here: the lower-case copy would name no file, or another one.
  struct Case {
    std::string given;
    std::string twin;  // its lower-case copy as a second file, empty when none
  } cases[] = {
      {"Pkgs/Printer.QOR_Package", ""},
      {"Both/Printer.QOR_Package", "both/printer.qor_package"},
      {"Both/FW.P32", "both/fw.p32"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Write(c.given, "given");
    // The twin shows that the given spelling is kept even where the lower-case name would also
    // open a file.
    if (!c.twin.empty()) dir.Write(c.twin, "twin");
    RunStartup({Program(), file});
    EXPECT_EQ(ProfileRead(DefaultIni(), "General", "Firmware File"), file) << c.given;
  }
}

TEST_F(StartupTest, TheRegistryStampGoesToTheRegistryFileOfTheSettings) {
  const std::string registry = dir.File("stamps/registry.ini");
  const std::string ini = dir.Write("p.ini", "[Platform]\nRegistryFile=" + registry + "\n");
  RunStartup({Program(), ini});
  EXPECT_EQ(ProfileRead(registry, kRegistryKeyPath, "exe path"), Program());
}

// The link is followed to find the folder with SetupData, while the registry stamp keeps the path
// as it was called.
TEST_F(StartupTest, StartedThroughALinkTheProgramFolderIsTheProgramsOwn) {
  // As installed: bin/varrow is a relative link to the program in its own folder.
  dir.Write("app/varrow", "program");
  std::filesystem::create_directories(dir.File("bin"));
  std::filesystem::create_symlink("../app/varrow", dir.File("bin/varrow"));
  const std::string link = dir.File("bin/varrow");
  Startup s = RunStartup({link});
  // The expected folder is made canonical too, because the temporary folder may itself lie behind
  // a link.
  const std::string appFolder = std::filesystem::canonical(dir.File("app")).string() + "/";
  EXPECT_EQ(s.options.appDirectory, appFolder);
  EXPECT_EQ(s.settings->Path(), appFolder + "SetupData/Setup.ini");
  EXPECT_EQ(RegistryGetString(kRegistryKeyPath, "exe path"), link);
}

TEST_F(StartupTest, SwitchesAreCaseSensitive) {
  Startup s = RunStartup({Program(), "-SKIPFWSEL", "-F", "-Rem_cust_param"});
  EXPECT_FALSE(s.options.skipFirmwareSelection);
  EXPECT_FALSE(s.options.printFontTest);
  EXPECT_FALSE(s.options.defaultRemoveCustomParams);
}

// A key that is present wins in either direction: 0 cancels a given switch and 1 stands in for a
// missing one. Without the keys the switches decide.
TEST_F(StartupTest, SettingsKeysOverrideTheSwitchesBothWays) {
  dir.Write("app/SetupData/Setup.ini", "[General]\nrem_cust_param=0\nrem_cust_calib=1\n");
  Startup s = RunStartup({Program(), "-rem_cust_param"});
  EXPECT_FALSE(s.options.defaultRemoveCustomParams);
  EXPECT_TRUE(s.options.defaultRemoveCustomCalib);

  dir.Write("app/SetupData/Setup.ini", "[General]\n");
  s = RunStartup({Program(), "-rem_cust_param", "-rem_cust_calib"});
  EXPECT_TRUE(s.options.defaultRemoveCustomParams);
  EXPECT_TRUE(s.options.defaultRemoveCustomCalib);
}

TEST_F(StartupTest, ThePlatformSectionOfTheChosenFileIsInstalled) {
  std::string ini = dir.Write("p.ini", "[Platform]\nCOM2=/dev/pts/42\n");
  RunStartup({Program(), ini});
  EXPECT_EQ(GetPlatformConfig().ComPath(2), "/dev/pts/42");
}

TEST(Version, FormattingRules) {
  EXPECT_EQ(FormatVersion(2, 0, 0, 0), "2.0");
  EXPECT_EQ(FormatVersion(2, 0, 0, 7), "2.0.0.7");
  EXPECT_EQ(FormatVersion(1, 4, 1, 0), "1.4.1");
  EXPECT_EQ(WindowTitle(), "Varrow " + VersionString());
}

// The extension follows the program's name: Varrow gets .chm, another name .HLP. A dot in a
// folder, as in var.d, is not taken for the start of an extension.
TEST(Version, HelpFilePath) {
  EXPECT_EQ(HelpFilePath("/opt/varrow/Varrow.exe"), "/opt/varrow/Varrow.chm");
  EXPECT_EQ(HelpFilePath("/opt/varrow/Other.exe"), "/opt/varrow/Other.HLP");
  EXPECT_EQ(HelpFilePath("/opt/var.d/Varrow"), "/opt/var.d/Varrow.chm");
}

TEST_F(StartupTest, ThePackagedProgramReadsTheSystemSettingsAndASelfContainedOneItsOwn) {
  const std::string system = dir.Write("etc/Setup.ini", "[General]\r\nIsSilent=1\r\n");
  // The packaged program's folder holds no settings: the system file is the default.
  EXPECT_EQ(DefaultSettingsPath(dir.File("app/"), system), system);
  // A folder of its own wins, and without a system file the folder's is created there.
  dir.Write("app/SetupData/Setup.ini", "");
  EXPECT_EQ(DefaultSettingsPath(dir.File("app/"), system), DefaultIni());
  EXPECT_EQ(DefaultSettingsPath(dir.File("other/"), dir.File("etc/none.ini")), dir.File("other/SetupData/Setup.ini"));
}

}  // namespace
}  // namespace varrow
