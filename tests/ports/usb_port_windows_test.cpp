#include <gtest/gtest.h>

#include "ports/usb_port.h"

namespace varrow {
namespace {

// The test prefix has no USB printer: the system's list is read and found empty.
TEST(UsbPortWindows, WithoutAPrinterNothingIsListedAndNothingOpens) {
  CUsbPort usb;
  PortEntry entries[2];
  EXPECT_EQ(usb.Enumerate(entries, 2, false), 0);
  EXPECT_EQ(CUsbPort::DeviceCount(), 0);
  ASSERT_TRUE(usb.SetAddress(UsbAddress(1)));
  EXPECT_FALSE(usb.Open());
  EXPECT_EQ(usb.lastResult, kPortOpenFailed);
  EXPECT_FALSE(usb.IsPresent());
  EXPECT_EQ(usb.Write(reinterpret_cast<const std::uint8_t*>("x"), 1), 0);
  EXPECT_EQ(usb.lastResult, kPortClosed);
}

}  // namespace
}  // namespace varrow
