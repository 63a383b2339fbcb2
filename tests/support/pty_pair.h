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
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    slavePath = name;
    MakeRaw(master);
    MakeRaw(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master >= 0 && slave >= 0; }
  int Master() const { return master; }
  int Slave() const { return slave; }
  const std::string& SlavePath() const { return slavePath; }

  // Writes every byte on the master side; false when the line would not take them within a second.
  bool Send(const std::vector<std::uint8_t>& bytes) const {
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (done < bytes.size()) {
      const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd p{master, POLLOUT, 0};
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
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) {
        got.insert(got.end(), chunk, chunk + n);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master, POLLIN, 0};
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

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

}  // namespace varrow::test
