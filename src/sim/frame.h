#pragma once
#include <cstdint>

#include "sim/entries.h"

namespace varrow::sim {

constexpr std::uint8_t kFrameStart = 0xC0, kFrameEnd = 0xC1, kEscape = 0x7D;
constexpr std::size_t kMaxBody = 259;  // CRC, sequence, code and up to 255 payload bytes

// C0, the escaped body (CRC-16 low byte first over sequence, code and payload), C1.
Bytes EncodeFrame(std::uint8_t sequence, std::uint8_t code, const std::uint8_t* payload, std::size_t length);
inline Bytes EncodeFrame(std::uint8_t sequence, std::uint8_t code, const Bytes& payload = {}) {
  return EncodeFrame(sequence, code, payload.data(), payload.size());
}

// C0, `body` escaped as it stands (no CRC is computed), C1.
Bytes FrameBody(const Bytes& body);

// Collects frames from a byte stream; bytes outside frames are skipped.
class FrameDecoder {
 public:
  // True when `byte` ended a frame; its unescaped body is then in Body().
  bool Feed(std::uint8_t byte);
  const Bytes& Body() const { return body; }
  bool Overflowed() const { return overflowed; }  // the last body was longer than kMaxBody (cut)
  void Reset();

 private:
  bool inFrame = false;
  bool escaped = false;
  bool overflowed = false;
  Bytes body;
};

struct DecodedBody {
  bool valid = false;  // at least 4 bytes and the CRC matches
  std::uint8_t sequence = 0;
  std::uint8_t code = 0;
  Bytes payload;
};
DecodedBody DecodeBody(const Bytes& body);

}  // namespace varrow::sim
