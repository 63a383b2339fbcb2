#pragma once
#include <cstdint>
#include <vector>

#include "results/crc16.h"

namespace varrow::test {

// A frame as a monitor sends it: CRC low first over sequence, code and payload, escaped.
inline std::vector<std::uint8_t> Frame(std::uint8_t sequence, std::uint8_t code,
                                       const std::vector<std::uint8_t>& payload = {}) {
  std::vector<std::uint8_t> body = {0, 0, sequence, code};
  body.insert(body.end(), payload.begin(), payload.end());
  const std::uint16_t crc = Crc16(body.data() + 2, body.size() - 2, 0xFFFF);
  body[0] = static_cast<std::uint8_t>(crc);
  body[1] = static_cast<std::uint8_t>(crc >> 8);
  std::vector<std::uint8_t> frame = {0xC0};
  for (std::uint8_t b : body) {
    if (b == 0xC0 || b == 0xC1 || b == 0x7D) {
      frame.push_back(0x7D);
      frame.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      frame.push_back(b);
    }
  }
  frame.push_back(0xC1);
  return frame;
}

}  // namespace varrow::test
