#pragma once
// A minimal client of our own for the tests: raw byte links and monitor requests, written from
// the protocol rather than from the sim's or the tool's code.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varrow::simtest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t TestCrc(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t a = static_cast<std::uint8_t>(p[i] ^ (crc & 0xFF));
    a = static_cast<std::uint8_t>(a ^ (a << 4));
    crc = static_cast<std::uint16_t>(((a << 8) | (crc >> 8)) ^ (a >> 4) ^ (a << 3));
  }
  return crc;
}

inline Bytes Escape(const Bytes& body) {
  Bytes f = {0xC0};
  for (std::uint8_t b : body) {
    if (b == 0xC0 || b == 0xC1 || b == 0x7D) {
      f.push_back(0x7D);
      f.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      f.push_back(b);
    }
  }
  f.push_back(0xC1);
  return f;
}

inline Bytes Request(std::uint8_t seq, std::uint8_t code, const Bytes& payload = {}) {
  Bytes body = {0, 0, seq, code};
  body.insert(body.end(), payload.begin(), payload.end());
  const std::uint16_t crc = TestCrc(body.data() + 2, body.size() - 2);
  body[0] = static_cast<std::uint8_t>(crc);
  body[1] = static_cast<std::uint8_t>(crc >> 8);
  return Escape(body);
}

inline Bytes Le16(unsigned v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes Le32(unsigned v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A byte link: a PTY slave (set raw at a speed) or a TCP connection.
class Link {
 public:
  Link() = default;
  ~Link() { Close(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool OpenTty(const std::string& path, speed_t speed) {
    Close();
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    // Input only: flushing the output of a PTY slave drops bytes the printer has not read yet.
    tcflush(fd, TCIFLUSH);
    return true;
  }
  // A USB node: opened as it is, as the printer-class port does.
  bool OpenNode(const std::string& path) {
    Close();
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0;
  }
  bool OpenTcp(const std::string& host, int port) {
    Close();
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  bool IsOpen() const { return fd >= 0; }
  int Fd() const { return fd; }

  bool Send(const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
      } else {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
      }
    }
    return true;
  }
  // One byte within `ms`, or -1 (time-out or closed).
  int ReadByte(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::uint8_t b;
      ssize_t n = read(fd, &b, 1);
      if (n == 1) return b;
      if (n == 0) return -1;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
      if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) return -1;
    }
  }
  // Everything that arrives until `ms` pass without a byte.
  Bytes ReadQuiet(int ms) {
    Bytes out;
    for (int b; (b = ReadByte(ms)) >= 0;) out.push_back(static_cast<std::uint8_t>(b));
    return out;
  }
  // An answer that is due: a generous wait for its first byte (the printer's thread may be slow
  // to run on a loaded machine), then the rest until the line is quiet.
  Bytes ReadReply(int quietMs, int firstMs = 5000) {
    const int first = ReadByte(firstMs);
    if (first < 0) return {};
    Bytes out{static_cast<std::uint8_t>(first)};
    Bytes rest = ReadQuiet(quietMs);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
  Bytes ReadN(std::size_t n, int ms) {
    Bytes out;
    while (out.size() < n) {
      int b = ReadByte(ms);
      if (b < 0) break;
      out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
  }
  std::string ReadText(int ms) {
    std::string s;
    for (int b; (b = ReadByte(ms)) > 0;) s += static_cast<char>(b);
    return s;
  }

 private:
  int fd = -1;
};

struct Answer {
  bool ok = false;  // a frame with a good CRC arrived
  std::uint8_t seq = 0;
  std::uint8_t code = 0;
  Bytes payload;
};

// Reads one answer frame: skips to C0, unescapes up to C1, checks the CRC.
inline Answer ReadAnswer(Link& link, int ms = 1000) {
  Answer a;
  int b;
  do {
    b = link.ReadByte(ms);
    if (b < 0) return a;
  } while (b != 0xC0);
  Bytes body;
  bool esc = false;
  for (;;) {
    b = link.ReadByte(ms);
    if (b < 0 || b == 0xC0) return a;
    if (b == 0xC1) break;
    if (esc) {
      body.push_back(static_cast<std::uint8_t>(b ^ 0x20));
      esc = false;
    } else if (b == 0x7D) {
      esc = true;
    } else {
      body.push_back(static_cast<std::uint8_t>(b));
    }
  }
  if (body.size() < 4) return a;
  a.seq = body[2];
  a.code = body[3];
  a.payload.assign(body.begin() + 4, body.end());
  a.ok = TestCrc(body.data() + 2, body.size() - 2) == static_cast<std::uint16_t>(body[0] | body[1] << 8);
  return a;
}

// Monitor requests over a link, counting our own sequence numbers.
class MonitorClient {
 public:
  explicit MonitorClient(Link& link) : link(link) {}
  Answer Call(std::uint8_t code, const Bytes& payload = {}, int ms = 1000) {
    link.Send(Request(seq++, code, payload));
    return ReadAnswer(link, ms);
  }
  void Send(std::uint8_t code, const Bytes& payload = {}) { link.Send(Request(seq++, code, payload)); }
  Answer Next(int ms = 1000) { return ReadAnswer(link, ms); }
  // Program first block at `address` with `data` in packets of `packet` bytes; one answer.
  Answer Program(std::uint8_t code, const Bytes& addressField, const Bytes& data, std::size_t units, std::size_t packet,
                 std::uint8_t dataCode = 0x61) {
    Send(code, Cat({addressField, Le16(static_cast<unsigned>(units)), Bytes{dataCode}}));
    SendData(data, packet, dataCode);
    return Next(2000);
  }
  void SendData(const Bytes& data, std::size_t packet, std::uint8_t dataCode = 0x61) {
    for (std::size_t at = 0; at < data.size(); at += packet)
      Send(dataCode, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + packet))));
  }
  // Reads `units` from a location with its read code, collecting the answers.
  Bytes Read(std::uint8_t code, const Bytes& addressField, unsigned units, std::size_t unitBytes,
             bool* allOk = nullptr) {
    Send(code, Cat({addressField, Le16(units)}));
    Bytes out;
    bool ok = true;
    while (out.size() < units * unitBytes) {
      Answer a = Next(2000);
      if (!a.ok || a.code == 0xFF) {
        ok = false;
        break;
      }
      out.insert(out.end(), a.payload.begin(), a.payload.end());
    }
    if (allOk) *allOk = ok;
    return out;
  }

 private:
  Link& link;
  std::uint8_t seq = 0;
};

}  // namespace varrow::simtest
