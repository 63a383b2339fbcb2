#include "ports/serial_devices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ports/port_fixtures.h"
#include "ports/serial_port.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::FakeSerialTree;
using test::PtyPair;
using test::TempDir;

// A machine whose serial devices are a fake tree; no "COMn" key is set unless a test sets one.
class SerialDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config.deviceRoot = dir.File("root");
    config.registryPath = dir.File("registry.ini");
    config.discoveryAddress = config.discoveryBind = "127.0.0.1";
    SetPlatformConfig(config);
    for (const PtyPair& pty : ptys) ASSERT_TRUE(pty.Ok());
  }
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }

  static const SerialDevice* Find(const std::vector<SerialDevice>& devices, const std::string& name) {
    for (const SerialDevice& device : devices)
      if (device.name == name) return &device;
    return nullptr;
  }
  int ComOf(const std::string& name) {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    const SerialDevice* device = Find(devices, name);
    return device ? device->comNumber : -1;
  }

  TempDir dir;
  PlatformConfig config;
  FakeSerialTree tree{dir.File("root")};
  PtyPair ptys[4];
};

TEST_F(SerialDevicesTest, RealUartsAndAdaptersAreListedAndPlaceholdersAreNot) {
  tree.AddUart(0, true, ptys[0].SlavePath());
  tree.AddUart(1, false, ptys[1].SlavePath());
  tree.AddUsbAdapter("ttyUSB0", "1-2", "usb-FTDI_FT232R_USB_UART_A10K-if00-port0", ptys[2].SlavePath());
  const std::vector<SerialDevice> devices = ListSerialDevices();
  ASSERT_EQ(devices.size(), 2u);  // no ttyS1 (type 0), no tty0 (no device link)
  EXPECT_EQ(devices[0].name, "ttyS0");
  EXPECT_EQ(devices[0].comNumber, 1);
  EXPECT_EQ(devices[0].driver, "serial8250");
  EXPECT_EQ(devices[0].vendorId, 0);
  const SerialDevice& adapter = devices[1];
  EXPECT_EQ(adapter.name, "ttyUSB0");
  EXPECT_EQ(adapter.node, tree.Node("ttyUSB0"));
  EXPECT_EQ(adapter.comNumber, 3);
  EXPECT_EQ(adapter.driver, "ftdi_sio");
  EXPECT_EQ(adapter.vendorId, 0x0403);
  EXPECT_EQ(adapter.productId, 0x6001);
  EXPECT_EQ(adapter.product, "FT232R USB UART");

  EXPECT_EQ(adapter.byId, "usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
  EXPECT_EQ(adapter.usbPath, "1-2:1.0");
  EXPECT_EQ(adapter.stableName, adapter.byId);

  EXPECT_EQ(ComDevicePath(1), tree.Node("ttyS0"));
  EXPECT_EQ(ComDevicePath(2), "");
  EXPECT_EQ(ComDevicePath(3), tree.Node("ttyUSB0"));
  EXPECT_EQ(ComNumberOfDevice(tree.Node("ttyUSB0")), 3);
  EXPECT_EQ(ComNumberOfDevice(dir.File("root/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0")), 3);
  EXPECT_EQ(ComNumberOfDevice(dir.File("nothing")), 0);

  PortEntry entries[4];
  ASSERT_EQ(CSerialPort().Enumerate(entries, 4, false), 2);
  EXPECT_EQ(entries[0].name, "COM1");
  EXPECT_EQ(entries[1].name, "COM3");

  // An attribute is read up to the kernel's page, whatever a tree under another root holds.
  tree.AddUsbAdapter("ttyUSB1", "1-3", "usb-long", ptys[3].SlavePath(), "0403", "6001",
                     std::string(1 << 20, 'x'));
  const std::vector<SerialDevice> again = ListSerialDevices();
  const SerialDevice* longName = Find(again, "ttyUSB1");
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(longName->product, std::string(4096, 'x'));
}

TEST_F(SerialDevicesTest, AnAdapterKeepsItsNumberWhenPluggedInAgain) {
  tree.AddUsbAdapter("ttyUSB0", "1-2", "usb-A", ptys[0].SlavePath());
  tree.AddUsbAdapter("ttyUSB1", "1-3", "", ptys[1].SlavePath());  // no serial number: named by its bus path
  EXPECT_EQ(ComOf("ttyUSB0"), 3);
  EXPECT_EQ(ComOf("ttyUSB1"), 4);
  tree.Remove("ttyUSB0");
  EXPECT_EQ(ComOf("ttyUSB0"), -1);
  EXPECT_EQ(ComOf("ttyUSB1"), 4);
  // A newcomer does not get the number of the adapter that is away.
  tree.AddUsbAdapter("ttyUSB2", "1-4", "usb-C", ptys[2].SlavePath());
  EXPECT_EQ(ComOf("ttyUSB2"), 5);
  // Back under another node name, in another socket.
  tree.AddUsbAdapter("ttyUSB3", "1-5", "usb-A", ptys[3].SlavePath());
  EXPECT_EQ(ComOf("ttyUSB3"), 3);
  EXPECT_EQ(ComDevicePath(3), tree.Node("ttyUSB3"));
}

TEST_F(SerialDevicesTest, ACommandedNumberWins) {
  tree.AddUart(0, true, ptys[0].SlavePath());
  tree.AddUsbAdapter("ttyUSB0", "1-2", "usb-A", ptys[1].SlavePath());
  config.comPaths[1] = ptys[2].SlavePath();     // COM1 is elsewhere: ttyS0 is numbered as the rest
  config.comPaths[6] = tree.Node("ttyUSB0");  // the adapter is COM6
  SetPlatformConfig(config);
  EXPECT_EQ(ComOf("ttyUSB0"), 6);
  EXPECT_EQ(ComOf("ttyS0"), 3);
  EXPECT_EQ(ComDevicePath(1), ptys[2].SlavePath());
  EXPECT_EQ(ComDevicePath(6), tree.Node("ttyUSB0"));
}

// The adapter is inside the printer: it goes while the printer restarts and comes back under
// another node.
TEST_F(SerialDevicesTest, APortWaitsForItsAdapterToComeBack) {
  tree.AddUsbAdapter("ttyUSB0", "1-2", "usb-PRINTER_GVN000123-if00-port0", ptys[0].SlavePath());
  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(3, 115200, SerialAddress::kNoHandshake)));
  ASSERT_TRUE(port.Open());
  EXPECT_EQ(port.WaitForReattach(1000), kSuccess);  // it never left
  EXPECT_TRUE(port.Close());

  tree.Remove("ttyUSB0");
  EXPECT_EQ(port.WaitForReattach(100), kPortDidNotReturn);
  std::thread plug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tree.AddUsbAdapter("ttyUSB1", "1-2", "usb-PRINTER_GVN000123-if00-port0", ptys[1].SlavePath());
  });
  EXPECT_EQ(port.WaitForReattach(10000), kSuccess);
  plug.join();
  EXPECT_EQ(port.DevicePath(), tree.Node("ttyUSB1"));
  EXPECT_TRUE(port.Open());
  EXPECT_TRUE(port.Close());
}

}  // namespace
}  // namespace varrow
