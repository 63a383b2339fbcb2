#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/config.h"
#include "ports/line_speed.h"
#include "ports/port.h"
#include "support/isolated_config.h"
#include "support/pty_pair.h"
#include "support/test_socket.h"

namespace varrow::test {

// A far end on the master side of a PTY. The handler sees each chunk that arrives together with
// the line speed the slave is set to at that moment, and returns what to answer.
class PtyPeer {
 public:
  using Handler = std::function<Bytes(const Bytes& chunk, int speed)>;

  PtyPeer(const PtyPair& pty, Handler handler) : pty(pty), handler(std::move(handler)) {
    thread = std::thread([this] { Run(); });
  }
  ~PtyPeer() {
    stop = true;
    thread.join();
  }

  // Every chunk heard, with its speed.
  std::vector<std::pair<Bytes, int>> Heard() const {
    std::lock_guard<std::mutex> lock(mutex);
    return heard;
  }
  Bytes HeardBytes() const {
    Bytes all;
    for (const auto& [chunk, speed] : Heard()) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
  }
  // Waits up to timeoutMs until `count` bytes were heard.
  bool WaitForBytes(std::size_t count, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (HeardBytes().size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  void Run() {
    while (!stop) {
      pollfd p{pty.Master(), POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = read(pty.Master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      Bytes chunk(buffer, buffer + n);
      const int speed = GetLineSpeed(pty.Slave());
      {
        std::lock_guard<std::mutex> lock(mutex);
        heard.emplace_back(chunk, speed);
      }
      const Bytes reply = handler(chunk, speed);
      if (!reply.empty()) pty.Send(reply);
    }
  }

  const PtyPair& pty;
  Handler handler;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::vector<std::pair<Bytes, int>> heard;
  std::thread thread;
};

// A USB tree laid out as Linux shows it under a root folder:
//   sys/devices/usb1/<bus>/{idVendor,idProduct,serial}   the USB device
//   sys/devices/usb1/<bus>/<bus>:1.0/usbmisc/lpN/device -> ../../../<bus>:1.0   (the interface)
//   sys/class/usbmisc/lpN -> ../../devices/usb1/<bus>/<bus>:1.0/usbmisc/lpN
//   dev/usb/lpN -> the device node (a PTY slave in tests)
class FakeUsbTree {
 public:
  explicit FakeUsbTree(std::string root) : root(std::move(root)) {}

  // An empty serial leaves the serial file out, as for devices that have none.
  void Add(int lp, const std::string& vendor, const std::string& product, const std::string& serial,
           const std::string& node, const std::string& bus = "") {
    namespace fs = std::filesystem;
    const std::string busName = bus.empty() ? "1-" + std::to_string(lp + 1) : bus;
    const std::string lpName = "lp" + std::to_string(lp);
    const fs::path device = fs::path(root) / "sys/devices/usb1" / busName;
    const fs::path classFolder = device / (busName + ":1.0") / "usbmisc" / lpName;
    fs::create_directories(classFolder);
    WriteFile(device / "idVendor", vendor + "\n");
    WriteFile(device / "idProduct", product + "\n");
    if (!serial.empty()) WriteFile(device / "serial", serial + "\n");
    fs::create_symlink("../../../" + busName + ":1.0", classFolder / "device");
    fs::create_directories(fs::path(root) / "dev/usb");
    fs::create_symlink(node, fs::path(root) / "dev/usb" / lpName);
    // The class entry comes last: the instance appears only once it is complete.
    fs::create_directories(fs::path(root) / "sys/class/usbmisc");
    fs::create_symlink("../../devices/usb1/" + busName + "/" + busName + ":1.0/usbmisc/" + lpName,
                       fs::path(root) / "sys/class/usbmisc" / lpName);
    buses[lp] = busName;
  }

  void Remove(int lp) {
    namespace fs = std::filesystem;
    const std::string lpName = "lp" + std::to_string(lp);
    fs::remove(fs::path(root) / "sys/class/usbmisc" / lpName);
    fs::remove(fs::path(root) / "dev/usb" / lpName);
    fs::remove_all(fs::path(root) / "sys/devices/usb1" / buses[lp]);
  }

 private:
  static void WriteFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

  std::string root;
  std::map<int, std::string> buses;
};

// Serial devices laid out as Linux shows them under a root folder:
//   sys/devices/pci0/usb1/<bus>/{idVendor,idProduct,product}            a USB adapter
//   .../<bus>/<bus>:1.0/<name>/driver -> sys/bus/usb-serial/drivers/<driver>
//   .../<bus>/<bus>:1.0/<name>/tty/<name>/device -> ../../../<name>
//   sys/devices/platform/serial8250/tty/ttyS<k>/{type,device}           a UART or a placeholder
//   sys/class/tty/<name> -> the tty folder; sys/class/tty/tty0 has no device link
//   dev/<name> -> the node (a PTY slave in tests); dev/serial/by-id/<id> -> ../../<name>
class FakeSerialTree {
 public:
  explicit FakeSerialTree(std::string rootFolder) : root(std::move(rootFolder)) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(root) / "sys/class/tty");
    fs::create_directories(fs::path(root) / "sys/devices/virtual/tty/tty0");
    fs::create_symlink("../../devices/virtual/tty/tty0", fs::path(root) / "sys/class/tty/tty0");
  }

  // An empty byId leaves the by-id link out, as udev does for adapters without a serial number.
  void AddUsbAdapter(const std::string& name, const std::string& bus, const std::string& byId, const std::string& node,
                     const std::string& vendor = "0403", const std::string& product = "6001",
                     const std::string& productText = "FT232R USB UART", const std::string& driver = "ftdi_sio") {
    namespace fs = std::filesystem;
    const fs::path usb = fs::path(root) / "sys/devices/pci0/usb1" / bus;
    const fs::path port = usb / (bus + ":1.0") / name;
    fs::create_directories(port / "tty" / name);
    WriteFile(usb / "idVendor", vendor + "\n");
    WriteFile(usb / "idProduct", product + "\n");
    WriteFile(usb / "product", productText + "\n");
    const fs::path drivers = fs::path(root) / "sys/bus/usb-serial/drivers" / driver;
    fs::create_directories(drivers);
    fs::create_symlink(drivers, port / "driver");
    fs::create_symlink("../../../" + name, port / "tty" / name / "device");
    AddNode(name, node, byId);
    fs::create_symlink("../../devices/pci0/usb1/" + bus + "/" + bus + ":1.0/" + name + "/tty/" + name,
                       fs::path(root) / "sys/class/tty" / name);
    folders[name] = usb;
  }

  // ttyS<k>; a placeholder has type 0 and no UART behind it.
  void AddUart(int k, bool real, const std::string& node) {
    namespace fs = std::filesystem;
    const std::string name = "ttyS" + std::to_string(k);
    const fs::path platform = fs::path(root) / "sys/devices/platform/serial8250";
    const fs::path tty = platform / "tty" / name;
    fs::create_directories(tty);
    WriteFile(tty / "type", real ? "4\n" : "0\n");
    fs::create_symlink("../../../serial8250", tty / "device");
    const fs::path driver = fs::path(root) / "sys/bus/platform/drivers/serial8250";
    fs::create_directories(driver);
    if (!fs::is_symlink(platform / "driver")) fs::create_symlink(driver, platform / "driver");
    AddNode(name, node, "");
    fs::create_symlink("../../devices/platform/serial8250/tty/" + name, fs::path(root) / "sys/class/tty" / name);
  }

  // Unplugged: the class entry, the nodes and the device folders go.
  void Remove(const std::string& name) {
    namespace fs = std::filesystem;
    fs::remove(fs::path(root) / "sys/class/tty" / name);
    fs::remove(fs::path(root) / "dev" / name);
    std::error_code ec;
    for (const auto& link : fs::directory_iterator(fs::path(root) / "dev/serial/by-id", ec))
      if (fs::read_symlink(link.path()).filename() == name) fs::remove(link.path());
    if (folders.count(name)) fs::remove_all(folders[name]);
  }

  std::string Node(const std::string& name) const { return root + "/dev/" + name; }

 private:
  void AddNode(const std::string& name, const std::string& node, const std::string& byId) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(root) / "dev/serial/by-id");
    fs::create_symlink(node, fs::path(root) / "dev" / name);
    if (!byId.empty()) fs::create_symlink("../../" + name, fs::path(root) / "dev/serial/by-id" / byId);
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

  std::string root;
  std::map<std::string, std::filesystem::path> folders;
};

}  // namespace varrow::test
