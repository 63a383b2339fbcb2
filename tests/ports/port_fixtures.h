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
#include "support/pty_pair.h"

namespace varrow::test {

// A configuration in which no COM number reaches a real device, no USB tree exists and the
// discovery stays on loopback; tests then point the parts they use at their own fixtures.
inline PlatformConfig IsolatedConfig(const std::string& folder) {
  PlatformConfig config;
  for (int n = 0; n < PlatformConfig::kComCount; ++n)
    config.comPaths[static_cast<std::size_t>(n)] = folder + "/no-such-tty" + std::to_string(n);
  config.usbRoot = folder + "/no-usb-root";
  config.discoveryAddress = "127.0.0.1";
  config.discoveryBind = "127.0.0.1";
  config.registryPath = folder + "/registry.ini";
  return config;
}

// A far end on the master side of a PTY. The handler sees each chunk that arrives together with
// the line speed the slave is set to at that moment, and returns what to answer.
class PtyPeer {
 public:
  using Handler = std::function<Bytes(const Bytes& chunk, int speed)>;

  PtyPeer(const PtyPair& pty, Handler handler) : pty_(pty), handler_(std::move(handler)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyPeer() {
    stop_ = true;
    thread_.join();
  }

  // Every chunk heard, with its speed.
  std::vector<std::pair<Bytes, int>> Heard() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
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
    while (!stop_) {
      pollfd p{pty_.Master(), POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      Bytes chunk(buffer, buffer + n);
      const int speed = GetLineSpeed(pty_.Slave());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.emplace_back(chunk, speed);
      }
      const Bytes reply = handler_(chunk, speed);
      if (!reply.empty()) pty_.Send(reply);
    }
  }

  const PtyPair& pty_;
  Handler handler_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<Bytes, int>> heard_;
  std::thread thread_;
};

// A USB tree laid out as Linux shows it under a root folder:
//   sys/devices/usb1/<bus>/{idVendor,idProduct,serial}   the USB device
//   sys/devices/usb1/<bus>/<bus>:1.0/usbmisc/lpN/device -> ../../../<bus>:1.0   (the interface)
//   sys/class/usbmisc/lpN -> ../../devices/usb1/<bus>/<bus>:1.0/usbmisc/lpN
//   dev/usb/lpN -> the device node (a PTY slave in tests)
class FakeUsbTree {
 public:
  explicit FakeUsbTree(std::string root) : root_(std::move(root)) {}

  // An empty serial leaves the serial file out, as for devices that have none.
  void Add(int lp, const std::string& vendor, const std::string& product, const std::string& serial,
           const std::string& node, const std::string& bus = "") {
    namespace fs = std::filesystem;
    const std::string busName = bus.empty() ? "1-" + std::to_string(lp + 1) : bus;
    const std::string lpName = "lp" + std::to_string(lp);
    const fs::path device = fs::path(root_) / "sys/devices/usb1" / busName;
    const fs::path classFolder = device / (busName + ":1.0") / "usbmisc" / lpName;
    fs::create_directories(classFolder);
    WriteFile(device / "idVendor", vendor + "\n");
    WriteFile(device / "idProduct", product + "\n");
    if (!serial.empty()) WriteFile(device / "serial", serial + "\n");
    fs::create_symlink("../../../" + busName + ":1.0", classFolder / "device");
    fs::create_directories(fs::path(root_) / "dev/usb");
    fs::create_symlink(node, fs::path(root_) / "dev/usb" / lpName);
    // The class entry comes last: the instance appears only once it is complete.
    fs::create_directories(fs::path(root_) / "sys/class/usbmisc");
    fs::create_symlink("../../devices/usb1/" + busName + "/" + busName + ":1.0/usbmisc/" + lpName,
                       fs::path(root_) / "sys/class/usbmisc" / lpName);
    buses_[lp] = busName;
  }

  void Remove(int lp) {
    namespace fs = std::filesystem;
    const std::string lpName = "lp" + std::to_string(lp);
    fs::remove(fs::path(root_) / "sys/class/usbmisc" / lpName);
    fs::remove(fs::path(root_) / "dev/usb" / lpName);
    fs::remove_all(fs::path(root_) / "sys/devices/usb1" / buses_[lp]);
  }

 private:
  static void WriteFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

  std::string root_;
  std::map<int, std::string> buses_;
};

// A UDP port number that is free on loopback just now.
inline int FreeUdpPort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace varrow::test
