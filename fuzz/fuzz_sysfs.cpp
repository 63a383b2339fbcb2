// The sysfs attribute texts of USB printers and serial adapters, as an arbitrary device may report
// them, in a fake device tree under a temporary UsbRoot. The input holds texts separated by zero
// bytes: a printer's idVendor, idProduct and serial, a second printer's, then an adapter's
// idVendor, idProduct and product, and a UART's type. A missing text leaves its file out.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config.h"
#include "ports/port_fixtures.h"
#include "ports/serial_devices.h"
#include "ports/sysfs_linux.h"
#include "ports/usb_port.h"
#include "scratch_path.h"

namespace {

namespace fs = std::filesystem;

std::string Root() {
  static const std::string root = varrow::fuzz::ScratchPath("sysfs");
  return root;
}

// Writes `text` as it stands (no line end added), or removes the file when there is no text.
void Put(const fs::path& file, const std::vector<std::string>& texts, std::size_t index) {
  std::error_code ec;
  if (index >= texts.size()) {
    fs::remove(file, ec);
    return;
  }
  std::ofstream(file, std::ios::binary) << texts[index];
}

void CheckUsb() {
  using varrow::CUsbPort;
  const int count = CUsbPort::DeviceCount();
  for (int i = 0; i < count; ++i) {
    std::string instance, path, name;
    if (!CUsbPort::DevicePath(i, path, &instance)) continue;
    int vendor = -1, product = -1;
    CUsbPort::ParseIds(path, vendor, product);
    if (CUsbPort::DeviceName(i, name) && CUsbPort::FindByName(name) < 0) __builtin_trap();  // its own name finds it
  }
  varrow::PortEntry entries[4];
  CUsbPort port;
  if (port.Enumerate(entries, 4, false) > 4) __builtin_trap();
  for (int i = 0; i < count && i < 4; ++i) port.IsSupportedDevice(i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varrow::PlatformConfig config = varrow::test::IsolatedConfig(Root());
  config.deviceRoot = Root();
  varrow::SetPlatformConfig(config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty() && texts.size() < 10) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    texts.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }

  std::error_code ec;
  fs::remove_all(Root(), ec);
  fs::create_directories(Root(), ec);
  {
    varrow::test::FakeUsbTree usb(Root());
    usb.Add(0, "0", "0", "x", "/dev/null");
    usb.Add(1, "0", "0", "x", "/dev/null", "1-9.4");
    const fs::path first = fs::path(Root()) / "sys/devices/usb1/1-1",
                   second = fs::path(Root()) / "sys/devices/usb1/1-9.4";
    Put(first / "idVendor", texts, 0);
    Put(first / "idProduct", texts, 1);
    Put(first / "serial", texts, 2);
    Put(second / "idVendor", texts, 3);
    Put(second / "idProduct", texts, 4);
    Put(second / "serial", texts, 5);
  }
  {
    varrow::test::FakeSerialTree serial(Root());
    serial.AddUsbAdapter("ttyUSB0", "1-2", "usb-adapter", "/dev/null");
    serial.AddUart(0, true, "/dev/null");
    const fs::path adapter = fs::path(Root()) / "sys/devices/pci0/usb1/1-2";
    Put(adapter / "idVendor", texts, 6);
    Put(adapter / "idProduct", texts, 7);
    Put(adapter / "product", texts, 8);
    Put(fs::path(Root()) / "sys/devices/platform/serial8250/tty/ttyS0/type", texts, 9);
  }

  for (const std::string& text : texts) {
    std::ofstream(fs::path(Root()) / "attribute", std::ios::binary) << text;
    std::string line;
    unsigned id = 0;
    if (varrow::ReadAttribute(fs::path(Root()) / "attribute", line) && line.size() > text.size()) __builtin_trap();
    if (varrow::ReadHexId(fs::path(Root()) / "attribute", id) && id > 0xFFFF) __builtin_trap();
  }
  CheckUsb();
  for (const varrow::SerialDevice& device : varrow::ListSerialDevices())
    if (device.comNumber < 0 || device.comNumber > varrow::PlatformConfig::kComCount) __builtin_trap();
  varrow::ComDevicePaths();
  return 0;
}
