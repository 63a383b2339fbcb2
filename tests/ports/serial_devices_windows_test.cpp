#include <gtest/gtest.h>

#include "platform/config.h"
#include "ports/serial_devices.h"

namespace varrow {
namespace {

// The table runs from COM0 to COM15 as on Linux: a key names a number's device, the others are
// Windows' own COM names; COM0 only exists where a key gives it.
TEST(SerialDevicesWindows, EachNumberIsItsKeyElseItsComName) {
  PlatformConfig config;
  config.comPaths[0] = "\\\\.\\COM9";
  config.comPaths[3] = "\\\\.\\COM12";
  SetPlatformConfig(config);
  const auto paths = ComDevicePaths();
  EXPECT_EQ(paths[0], "\\\\.\\COM9");
  EXPECT_EQ(paths[1], "\\\\.\\COM1");
  EXPECT_EQ(paths[3], "\\\\.\\COM12");
  EXPECT_EQ(paths[15], "\\\\.\\COM15");
  EXPECT_EQ(ComDevicePath(0), "\\\\.\\COM9");
  EXPECT_EQ(ComDevicePath(16), "");
  EXPECT_EQ(ComDevicePath(-1), "");
  // Whichever way a port is named, and whatever the case.
  EXPECT_EQ(ComNumberOfDevice("com15"), 15);
  EXPECT_EQ(ComNumberOfDevice("\\\\.\\COM12"), 3);
  EXPECT_EQ(ComNumberOfDevice("COM16"), 0);
  SetPlatformConfig(PlatformConfig{});
}

}  // namespace
}  // namespace varrow
