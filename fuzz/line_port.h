#pragma once
// A port whose line holds fixed bytes: what is written is taken and dropped, reads serve the line
// and time out at its end. A purge leaves the line as it is (it stands for what arrives after).
#include <cstdint>
#include <functional>

#include "ports/port.h"
#include "support/monitor_frame.h"

namespace varrow::fuzz {

// A port with nothing behind its opening, closing and flushing: they succeed at once.
class QuietPort : public CPort {
 public:
  bool Open() override {
    opened = true;
    SetResult(0);
    return true;
  }
  bool Close() override {
    opened = false;
    SetResult(0);
    return true;
  }
  bool Flush() override {
    SetResult(0);
    return true;
  }
  bool PurgeOutput() override { return true; }
};

class LinePort : public QuietPort {
 public:
  int Write(const std::uint8_t*, int length) override {
    SetResult(0);
    return length;
  }
  bool PurgeInput() override { return true; }
  int InputCount() override { return static_cast<int>(line.size() - next); }
  std::uint8_t ReadByte() override {
    if (next >= line.size()) {
      Ended();
      return 0;
    }
    SetResult(0);
    return line[next++];
  }
  int Read(std::uint8_t* buffer, int length) override {
    int n = 0;
    while (n < length && next < line.size()) buffer[n++] = line[next++];
    if (n == 0 && length > 0) {
      Ended();
      return 0;
    }
    SetResult(0);
    return n;
  }
  bool Exhausted() const { return next >= line.size(); }

  Bytes line;
  std::size_t next = 0;
  // Called on each read past the end: a caller may abort there, since nothing more will come
  // and retries would only wait.
  std::function<void()> onEnd;

 private:
  void Ended() {
    SetResult(kPortReadTimeout);
    if (onEnd) onEnd();
  }
};

// One escaped frame of sequence 0 answering the identity query; `extended`: a monitor of the 0x8x
// kind (16-byte identity).
inline Bytes IdentityFrame(bool extended) {
  if (extended)
    return test::Frame(
        0, 0x00, {0x85, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x0B, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x02});
  return test::Frame(0, 0x00, {0x05, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00});
}

}  // namespace varrow::fuzz
