#include <gtest/gtest.h>

#include <string>

#include "ports/usb_port.h"

namespace varrow {
namespace {

// Windows names a device "USB\VID_2D37&PID_0101\A1" in any case; the port reads the ids from
// "Vid_" and "Pid_" in lower-case hex, as the Linux instances write them.
TEST(UsbInstancePath, FromTheSystemsInstanceId) {
  const struct {
    const char* id;
    const char* path;
  } cases[] = {
      {"USB\\VID_2D37&PID_0101\\GVN000123", "USB\\Vid_2d37&Pid_0101\\GVN000123"},
      {"usb\\vid_2d38&pid_0a0b\\abc", "USB\\Vid_2d38&Pid_0a0b\\abc"},
      // A printer interface of a composite device keeps its interface number.
      {"USB\\VID_2D37&PID_0101&MI_01\\6&1A2B3C&0&0001", "USB\\Vid_2d37&Pid_0101&MI_01\\6&1A2B3C&0&0001"},
      {"HID\\VID_2D37&PID_0101\\A1", ""},
      {"USB\\VID_2D37\\A1", ""},
      {"USB\\VID_2D3&PID_0101\\A1", ""},
      {"USB\\VID_2D37&PID_01G1\\A1", ""},
      {"USB\\VID_2D37&PID_0101", ""},
      {"USB\\VID_2D37&PID_0101\\", ""},
      {"USB\\VID_2D37&PID_0101\\A1\\B2", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CUsbPort::InstancePathFromId(c.id), c.path) << c.id;
}

TEST(UsbInstancePath, GivesTheIdsAndTheDevicePath) {
  const std::string path = CUsbPort::InstancePathFromId("USB\\VID_2D37&PID_0101\\GVN000123");
  EXPECT_EQ(path, CUsbPort::FormatInstancePath(0x2D37, 0x0101, "GVN000123"));
  int vendor = 0, product = 0;
  CUsbPort::ParseIds(path, vendor, product);
  EXPECT_EQ(vendor, 0x2D37);
  EXPECT_EQ(product, 0x0101);
}

}  // namespace
}  // namespace varrow
