#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/crc16.h"

namespace varrow::test {

// A parameter block: CRC and length (high byte first) in front of `sections`, then 0xFF up to
// `padTo` bytes.
inline std::vector<std::uint8_t> ParamBlock(const std::vector<std::uint8_t>& sections, std::size_t padTo = 0) {
  std::vector<std::uint8_t> block(4);
  block.insert(block.end(), sections.begin(), sections.end());
  const std::size_t length = block.size();
  const std::uint16_t crc = Crc16(block.data() + 4, length - 4, 0xFFFF);
  block[0] = static_cast<std::uint8_t>(crc >> 8);
  block[1] = static_cast<std::uint8_t>(crc);
  block[2] = static_cast<std::uint8_t>(length >> 8);
  block[3] = static_cast<std::uint8_t>(length);
  if (block.size() < padTo) block.resize(padTo, 0xFF);
  return block;
}

}  // namespace varrow::test
