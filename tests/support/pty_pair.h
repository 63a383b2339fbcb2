#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varrow::test {

// A pseudo-terminal pair: the slave stands in for a device (a serial port, a usblp node), the
// master is the far end that a test scripts. Both sides start raw. The pair keeps its own slave
// descriptor open, so the master never sees a hang-up when the code under test closes the device.
class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    slavePath_ = name;
    MakeRaw(master_);
    MakeRaw(slave_);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Master() const { return master_; }
  int Slave() const { return slave_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Writes every byte on the master side; false when the line would not take them within a second.
  bool Send(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 10);
    }
    return true;
  }
  bool Send(const std::string& text) const { return Send(std::vector<std::uint8_t>(text.begin(), text.end())); }

  // What reaches the master within timeoutMs; returns early once `count` bytes are in.
  std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs) const {
    std::vector<std::uint8_t> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
      std::uint8_t chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) {
        got.insert(got.end(), chunk, chunk + n);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count() < 10 ? left.count() : 10));
    }
    return got;
  }

 private:
  static void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace varrow::test
