#pragma once
// The links of a virtual printer: a thread each, moving bytes between the OS and the Core.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/worker_thread.h"
#include "sim/core.h"

namespace varrow::sim {

// Paces a direction of a link to a line rate of 10 bits per byte.
class Pacer {
 public:
  // How many of `wanted` bytes may move now (all of them when unthrottled).
  std::size_t Allow(std::size_t wanted, int baud);

 private:
  double credit = 1.0;
  std::uint64_t lastMs = 0;
};

// True for an IPv4 loopback address text (127.0.0.0/8).
bool IsLoopback(const std::string& address);

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Stop() = 0;

 protected:
  // The link thread runs Run() until StopLink(), which wakes its poll through `wake`.
  bool StartLink(std::string& error);
  void StopLink();
  bool Stopping() const { return link.StopRequested(); }
  virtual void Run() = 0;

  int wake = -1;  // an eventfd, readable once the link is to stop

 private:
  CWorkerThread link;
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
  int UsbIndex() const { return usbIndex.load(); }
  bool UsbPresent() const { return usbPresent.load(); }
  // The serial line's speed as last seen with no byte waiting (0 before the first look).
  int IdleSpeed() const { return idleSpeed.load(); }

 private:
  bool OpenPty(std::string& error);
  void ClosePty();
  bool CreateUsbEntries(std::string& error);
  void RemoveUsbEntries();
  // The link thread: each turn serves the PTY and, for USB, follows the printer's restarts.
  struct Link;
  void Run() override;
  void ReadMaster(Link& link);
  void Serve(Link& link, short revents, int baud);
  void FollowRestarts(Link& link, std::uint64_t now);

  Core& core;
  const bool usb;
  UsbPlace place;
  int master = -1, slave = -1;
  std::mutex pathMutex;
  std::string slavePath;
  std::atomic<int> usbIndex{0};
  std::atomic<bool> usbPresent{false};
  std::atomic<int> idleSpeed{0};
};

// TCP on a loopback address: one printer port, any number of connections in turn.
class TcpTransport : public Transport {
 public:
  explicit TcpTransport(Core& core) : core(core) {}
  ~TcpTransport() override;
  int Start(const std::string& address, int port, std::string& error);  // the bound port, -1 on failure
  void Stop() override;

 private:
  void Run() override;
  Core& core;
  int listener = -1;
};

// Answers the "QOR?" discovery probe, to its sender only.
class DiscoveryTransport : public Transport {
 public:
  explicit DiscoveryTransport(Core& core) : core(core) {}
  ~DiscoveryTransport() override;
  int Start(const std::string& address, int port, std::string& error);
  void Stop() override;
  int Probes() const { return probes.load(); }

 private:
  void Run() override;
  Core& core;
  int probeSocket = -1;
  std::atomic<int> probes{0};
};

}  // namespace varrow::sim
