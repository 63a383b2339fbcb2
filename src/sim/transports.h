#pragma once
// The links of a virtual printer: a thread each, moving bytes between the OS and the Core.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/core.h"

namespace varrow::sim {

// Paces a direction of a link to a line rate of 10 bits per byte.
class Pacer {
 public:
  // How many of `wanted` bytes may move now (all of them when unthrottled).
  std::size_t Allow(std::size_t wanted, int baud);

 private:
  double credit_ = 1.0;
  std::uint64_t lastMs_ = 0;
};

// True for an IPv4 loopback address text (127.0.0.0/8).
bool IsLoopback(const std::string& address);

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Stop() = 0;
};

// Serial line over a PTY, or a USB printer-class device whose node is a PTY.
class PtyTransport : public Transport {
 public:
  struct UsbPlace {
    std::string root;  // UsbRoot
    int index = 0;     // lpN
    bool newIndexOnReturn = false;
  };
  PtyTransport(Core& core, bool usb, UsbPlace place);
  PtyTransport(Core& core, bool usb) : PtyTransport(core, usb, UsbPlace{}) {}
  ~PtyTransport() override;
  bool Start(std::string& error);
  void Stop() override;
  std::string SlavePath();
  int UsbIndex() const { return usbIndex_.load(); }
  bool UsbPresent() const { return usbPresent_.load(); }
  // The serial line's speed as last seen with no byte waiting (0 before the first look).
  int IdleSpeed() const { return idleSpeed_.load(); }

 private:
  bool OpenPty(std::string& error);
  void ClosePty();
  bool CreateUsbEntries(std::string& error);
  void RemoveUsbEntries();
  // The link thread: each turn serves the PTY and, for USB, follows the printer's restarts.
  struct Link;
  void Run();
  void ReadMaster(Link& link);
  void Serve(Link& link, short revents, int baud);
  void FollowRestarts(Link& link, std::uint64_t now);

  Core& core_;
  const bool usb_;
  UsbPlace place_;
  int master_ = -1, slave_ = -1, wake_ = -1;
  std::mutex pathMutex_;
  std::string slavePath_;
  std::atomic<int> usbIndex_{0};
  std::atomic<bool> usbPresent_{false};
  std::atomic<int> idleSpeed_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// TCP on a loopback address: one printer port, any number of connections in turn.
class TcpTransport : public Transport {
 public:
  explicit TcpTransport(Core& core) : core_(core) {}
  ~TcpTransport() override;
  int Start(const std::string& address, int port, std::string& error);  // the bound port, -1 on failure
  void Stop() override;

 private:
  void Run();
  Core& core_;
  int listen_ = -1, wake_ = -1;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// Answers the "QOR?" discovery probe, to its sender only.
class DiscoveryTransport : public Transport {
 public:
  explicit DiscoveryTransport(Core& core) : core_(core) {}
  ~DiscoveryTransport() override;
  int Start(const std::string& address, int port, std::string& error);
  void Stop() override;
  int Probes() const { return probes_.load(); }

 private:
  void Run();
  Core& core_;
  int socket_ = -1, wake_ = -1;
  std::atomic<int> probes_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace varrow::sim
