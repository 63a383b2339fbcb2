/*
 * Finds the serial devices in sysfs and gives them COM numbers. Present collects each device with
 * its driver, USB details and stable name, and ListSerialDevices then numbers them in passes:
 * configured paths, built-in UARTs, remembered numbers, new numbers. The order of the passes
 * decides who wins a number. The path lookups build on that list, with configured paths taking
 * precedence. Because a new number is written to the registry, even a lookup can change what is
 * stored there.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"
#include "ports/serial_devices.h"
#include "ports/sysfs_linux.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;

// Where the numbers given to devices are remembered: "COMn" = the device's stable name.
const char kNumbersKey[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
// COM1 and COM2 are left to ttyS0 and ttyS1, even when those are absent.
constexpr int kFirstFreeNumber = 3;

fs::path Root() { return fs::path(GetPlatformConfig().deviceRoot); }

// "ttyS12" -> ("ttyS", 12): names sort by their prefix, then by their number.
std::pair<std::string, long> SortKey(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  // A name without digits gets -1 and so sorts before the numbered names with the same prefix.
  const long number = digits < name.size() ? std::strtol(name.c_str() + digits, nullptr, 10) : -1;
  return {name.substr(0, digits), number};
}

// k of "ttyS<k>", or -1 for any other name.
int UartIndex(const std::string& name) {
  const auto [prefix, number] = SortKey(name);
  // The upper bound also keeps the conversion from long to int within range.
  return prefix == "ttyS" && number >= 0 && number < 1000 ? static_cast<int>(number) : -1;
}

std::string ByIdName(const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& link : fs::directory_iterator(Root() / "dev/serial/by-id", ec)) {
    std::error_code linkError;
    // The links point to paths such as "../../ttyUSB0", so only the last component is compared. An
    // unreadable link yields an empty name, which matches no device.
    if (fs::read_symlink(link.path(), linkError).filename() == name) return link.path().filename().string();
  }
  return "";
}

void DescribeUsb(SerialDevice& device, const fs::path& deviceFolder) {
  const fs::path usb = UsbDeviceAbove(deviceFolder);
  if (usb.empty()) return;
  unsigned vendor = 0, product = 0;
  // The ids are set as a pair: if one cannot be read, both stay 0.
  if (ReadHexId(usb / "idVendor", vendor) && ReadHexId(usb / "idProduct", product)) {
    device.vendorId = static_cast<int>(vendor);
    device.productId = static_cast<int>(product);
  }
  ReadAttribute(usb / "product", device.product);
  // The interface below the USB device tells the adapter's ports apart; the bus path stays when
  // the same adapter is plugged into the same socket again.
  fs::path below = deviceFolder;
  while (!below.empty() && below.parent_path() != usb && below != below.root_path()) below = below.parent_path();
  // With the USB device at .../1-2 and the port at .../1-2/1-2:1.0/ttyUSB0, the climb stops at
  // "1-2:1.0". If it finds no folder directly below the USB device, the device's own name serves.
  device.usbPath = below.parent_path() == usb ? below.filename().string() : usb.filename().string();
}

// The devices the system has, without their numbers.
std::vector<SerialDevice> Present() {
  std::vector<SerialDevice> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(Root() / "sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    std::error_code linkError;
    if (!fs::is_symlink(entry.path() / "device", linkError)) continue;  // virtual terminals, ptmx, console
    std::string type;
    // The 8250 driver keeps placeholder ports without a UART behind them; their type is 0.
    if (UartIndex(name) >= 0 && (!ReadAttribute(entry.path() / "type", type) || type == "0")) continue;
    SerialDevice device;
    device.name = name;
    device.node = (Root() / "dev" / name).string();
    // The link is resolved to the real folder because the search for the USB device and its
    // interface climbs through parent folders, which the path under sys/class/tty does not have.
    const fs::path deviceFolder = fs::canonical(entry.path() / "device", linkError);
    if (!linkError) {
      std::error_code driverError;
      device.driver = fs::read_symlink(deviceFolder / "driver", driverError).filename().string();
      DescribeUsb(device, deviceFolder);
    }
    device.byId = ByIdName(name);
    device.stableName = !device.byId.empty() ? device.byId : !device.usbPath.empty() ? device.usbPath : name;
    found.push_back(device);
  }
  // Sorting by number puts ttyS2 before ttyS10. The order also matters for numbering, since new
  // devices take free numbers in this sequence.
  std::sort(found.begin(), found.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return SortKey(a.name) < SortKey(b.name); });
  return found;
}

// The same file under two names (the filesystem library refuses to compare device nodes).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first{}, second{};
  // An empty path, as from a COM number without a key, or one that cannot be examined matches
  // nothing.
  if (a.empty() || b.empty() || stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  // stat follows symbolic links, so a by-id link and the node it points to count as the same file.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices() {
  const PlatformConfig config = GetPlatformConfig();
  std::vector<SerialDevice> devices = Present();
  std::array<bool, PlatformConfig::kComCount> taken{};
  // A configured number is reserved even while its device is away, so the later passes cannot hand
  // it out.
  for (int n = 0; n < PlatformConfig::kComCount; ++n) taken[static_cast<std::size_t>(n)] = !config.ComPath(n).empty();
  auto give = [&](SerialDevice& device, int number) {
    device.comNumber = number;
    taken[static_cast<std::size_t>(number)] = true;
  };
  // First pass: a device named by a configured path gets that number, the lowest one if several
  // name it.
  for (SerialDevice& device : devices)
    for (int n = 0; n < PlatformConfig::kComCount && device.comNumber == 0; ++n)
      if (SameFile(config.ComPath(n), device.node)) device.comNumber = n;
  for (SerialDevice& device : devices) {
    // UartIndex gives -1 for other names, which becomes 0 here and fails the test below. ttyS0
    // becomes 1, unless that number is configured for something else.
    const int number = UartIndex(device.name) + 1;
    if (device.comNumber == 0 && number > 0 && number < PlatformConfig::kComCount &&
        !taken[static_cast<std::size_t>(number)])
      give(device, number);
  }
  std::array<std::string, PlatformConfig::kComCount> remembered;
  for (int n = kFirstFreeNumber; n < PlatformConfig::kComCount; ++n)
    remembered[static_cast<std::size_t>(n)] = RegistryGetString(kNumbersKey, "COM" + std::to_string(n)).value_or("");
  // Last passes, for devices still without a number. A device first looks for a number remembered
  // under its stable name, and only then for a new one, or it would change numbers when plugged in
  // again.
  for (SerialDevice& device : devices) {
    if (device.comNumber != 0) continue;
    for (int n = kFirstFreeNumber; n < PlatformConfig::kComCount && device.comNumber == 0; ++n)
      if (remembered[static_cast<std::size_t>(n)] == device.stableName && !taken[static_cast<std::size_t>(n)])
        give(device, n);
    for (int n = kFirstFreeNumber; n < PlatformConfig::kComCount && device.comNumber == 0; ++n) {
      // A number remembered for an absent device is passed over: if COM3 is remembered for an
      // unplugged adapter and COM4 is free, a new one gets COM4. When none is left, the device
      // keeps 0.
      if (taken[static_cast<std::size_t>(n)] || !remembered[static_cast<std::size_t>(n)].empty()) continue;
      give(device, n);
      remembered[static_cast<std::size_t>(n)] = device.stableName;
      RegistrySetString(kNumbersKey, "COM" + std::to_string(n), device.stableName);
    }
  }
  return devices;
}

std::array<std::string, PlatformConfig::kComCount> ComDevicePaths() {
  const PlatformConfig config = GetPlatformConfig();
  std::array<std::string, PlatformConfig::kComCount> paths;
  for (int n = 0; n < PlatformConfig::kComCount; ++n) paths[static_cast<std::size_t>(n)] = config.ComPath(n);
  // Fills only the numbers without a configured path. Devices with number 0 got none and are left
  // out.
  for (const SerialDevice& device : ListSerialDevices())
    if (device.comNumber > 0 && paths[static_cast<std::size_t>(device.comNumber)].empty())
      paths[static_cast<std::size_t>(device.comNumber)] = device.node;
  return paths;
}

std::string ComDevicePath(int number) {
  if (number < 0 || number >= PlatformConfig::kComCount) return "";
  // A key of its own needs no look at the devices.
  if (std::string path = GetPlatformConfig().ComPath(number); !path.empty()) return path;
  return ComDevicePaths()[static_cast<std::size_t>(number)];
}

int ComNumberOfDevice(const std::string& path) {
  const auto paths = ComDevicePaths();
  // Starts at 1 because 0 is the answer for no match. Comparing files rather than names lets a
  // by-id link find its number.
  for (int n = 1; n < PlatformConfig::kComCount; ++n)
    if (SameFile(paths[static_cast<std::size_t>(n)], path)) return n;
  return 0;
}

}  // namespace varrow
