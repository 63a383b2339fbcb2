/*
 * Checks how platform settings are put together from built-in defaults, environment variables and
 * one or more ini files, and how registry values are kept in a file named by those settings.
 * Loading a configuration also makes it the current one for the whole process. The tests that load
 * or set one therefore finish by installing a default PlatformConfig, and those that change the
 * environment put it back, so that later tests start from the same state.
 */
#include "platform/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::TempDir;

TEST(PlatformConfig, DefaultsAndThePlatformSection) {
  TempDir dir;
  PlatformConfig defaults = LoadPlatformConfig(dir.File("missing.ini"));
  EXPECT_EQ(defaults.deviceRoot, "/");
  // The expected value is worked out from the environment too, so the test holds whether or not
  // the variable is set where it runs.
  EXPECT_EQ(defaults.discoveryAddress, DefaultFromEnvironment("VARROW_DISCOVERY_ADDRESS", "255.255.255.255"));
  EXPECT_EQ(defaults.ComPath(1), "");  // numbered by the device list
  EXPECT_EQ(defaults.ComPath(0), "");
  EXPECT_EQ(defaults.ComPath(16), "");

  std::string ini = dir.Write("p.ini",
                              "[Platform]\nCOM2=/dev/pts/9\nUsbRoot=/tmp/fake\nDiscoveryAddress=127.0.0.1\n"
                              "DiscoveryBind=127.0.0.2\nDiscoveryPort=0x2000\nUsbVendorId1=#abcd\n");
  // UsbRoot ends up in deviceRoot. Numbers may be written in hex as 0x2000 or with a leading #,
  // and UsbVendorId1 fills index 0, since the keys count from 1.
  PlatformConfig c = LoadPlatformConfig(ini);
  EXPECT_EQ(c.ComPath(2), "/dev/pts/9");
  EXPECT_EQ(c.ComPath(3), "");
  EXPECT_EQ(c.deviceRoot, "/tmp/fake");
  EXPECT_EQ(c.discoveryAddress, "127.0.0.1");
  EXPECT_EQ(c.discoveryBind, "127.0.0.2");
  EXPECT_EQ(c.discoveryPort, 0x2000);
  EXPECT_EQ(c.usbVendorIds[0], 0xABCD);
  // LoadPlatformConfig has replaced the current settings as well as returning them, which is why
  // they are reset below.
  EXPECT_EQ(GetPlatformConfig().deviceRoot, "/tmp/fake");
  SetPlatformConfig(PlatformConfig{});
}

TEST(PlatformConfig, LaterFilesWinKeyByKey) {
  TempDir dir;
  const std::string program = dir.Write("prog/SetupData/Setup.ini",
                                        "[Platform]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\nUsbRoot=/srv/a\n");
  const std::string user = dir.Write("user.ini", "[Platform]\nCOM2=/dev/ttyUSB0\nDeviceRoot=/srv/b\n");
  const std::string chosen = dir.Write("chosen.ini", "[Platform]\nCOM3=/dev/ttyACM0\n");
  // Files are given from weakest to strongest. COM2 is in the first two and the user file wins,
  // while COM1, found only in the program file, is kept: a later file replaces single keys, not
  // the section.
  PlatformConfig c = LoadPlatformConfig(std::vector<std::string>{program, user, chosen});
  EXPECT_EQ(c.ComPath(1), "/dev/ttyS0");
  EXPECT_EQ(c.ComPath(2), "/dev/ttyUSB0");
  EXPECT_EQ(c.ComPath(3), "/dev/ttyACM0");
  EXPECT_EQ(c.deviceRoot, "/srv/b");  // DeviceRoot and UsbRoot are the same key
  SetPlatformConfig(PlatformConfig{});

  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied before the variable changes, because the pointer from getenv may then no
  // longer be valid. From here on `saved` only tells whether the variable was set at all.
  const std::string keep = saved ? saved : "";
  test::SetEnvironment("XDG_CONFIG_HOME", dir.File("xdg"));
  // An empty last argument adds no entry. A trailing slash on the program folder, as in the second
  // call, must not double the separator in the path.
  EXPECT_EQ(PlatformSettingsFiles(dir.File("prog"), ""),
            (std::vector<std::string>{program, dir.File("xdg") + "/varrow/varrow.ini"}));
  EXPECT_EQ(PlatformSettingsFiles(dir.File("prog") + "/", chosen),
            (std::vector<std::string>{program, dir.File("xdg") + "/varrow/varrow.ini", chosen}));
  if (saved)
    test::SetEnvironment("XDG_CONFIG_HOME", keep);
  else
    test::UnsetEnvironment("XDG_CONFIG_HOME");
}

// The variable is read each time a PlatformConfig is built, so a change takes effect on the next
// one. An empty value counts as unset and gives the broadcast address again.
TEST(PlatformConfig, TheBroadcastDefaultGivesWayToTheEnvironment) {
  const char* saved = std::getenv("VARROW_DISCOVERY_ADDRESS");
  const std::string keep = saved ? saved : "";
  test::UnsetEnvironment("VARROW_DISCOVERY_ADDRESS");
  EXPECT_EQ(PlatformConfig{}.discoveryAddress, "255.255.255.255");  // only built, nothing is sent
  test::SetEnvironment("VARROW_DISCOVERY_ADDRESS", "127.0.0.9");
  EXPECT_EQ(PlatformConfig{}.discoveryAddress, "127.0.0.9");
  test::SetEnvironment("VARROW_DISCOVERY_ADDRESS", "");
  EXPECT_EQ(PlatformConfig{}.discoveryAddress, "255.255.255.255");
  if (saved)
    test::SetEnvironment("VARROW_DISCOVERY_ADDRESS", keep);
  else
    test::UnsetEnvironment("VARROW_DISCOVERY_ADDRESS");
}

TEST(Registry, StoresStringsAndDwordsPerKeyPath) {
  TempDir dir;
  PlatformConfig c;
  c.registryPath = dir.File("reg/registry.ini");
  // Has to come before the first registry call, since the current configuration says which file
  // holds the values; here it is one in the temporary folder.
  SetPlatformConfig(c);
  EXPECT_TRUE(RegistrySetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\A", "exe path", "/opt/x"));
  EXPECT_TRUE(RegistrySetDword("HKEY_LOCAL_MACHINE\\SYSTEM\\B", "ForceFifoEnable", 0));
  EXPECT_EQ(RegistryGetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\A", "exe path"), "/opt/x");
  EXPECT_EQ(RegistryGetDword("HKEY_LOCAL_MACHINE\\SYSTEM\\B", "ForceFifoEnable"), 0u);
  // Only the last part of the path differs from the key written above, so a value must be looked
  // up by its full path and not by its name alone.
  EXPECT_FALSE(RegistryGetDword("HKEY_LOCAL_MACHINE\\SYSTEM\\C", "ForceFifoEnable"));
  SetPlatformConfig(PlatformConfig{});
}

}  // namespace
}  // namespace varrow
