#include "results/crc16.h"

#include <array>
#include <cstring>

namespace varrow {
namespace {

constexpr std::uint16_t StepByte(std::uint16_t crc, std::uint8_t byte) {
  std::uint8_t a = static_cast<std::uint8_t>(byte ^ (crc & 0xFF));
  a = static_cast<std::uint8_t>(a ^ (a << 4));
  return static_cast<std::uint16_t>(((a << 8) | (crc >> 8)) ^ (a >> 4) ^ (a << 3));
}

// Slicing by 8: table k gives the effect of a byte followed by k zero bytes.
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned b = 0; b < 256; ++b) t[0][b] = StepByte(0, static_cast<std::uint8_t>(b));
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned b = 0; b < 256; ++b)
      t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint16_t Crc16Bitwise(const void* data, std::size_t length, std::uint16_t start) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint16_t crc = start;
  for (std::size_t i = 0; i < length; ++i) crc = StepByte(crc, p[i]);
  return crc;
}

std::uint16_t Crc16(const void* data, std::size_t length, std::uint16_t start) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = start;
  auto eight = [&crc](const std::uint8_t* q) {
    const std::uint32_t lo = (q[0] | (q[1] << 8)) ^ crc;
    crc = kTables[7][lo & 0xFF] ^ kTables[6][lo >> 8] ^ kTables[5][q[2]] ^ kTables[4][q[3]] ^ kTables[3][q[4]] ^
          kTables[2][q[5]] ^ kTables[1][q[6]] ^ kTables[0][q[7]];
  };
  // The tables stay in the cache; the data of a large buffer comes from memory, so each cache
  // line is asked for a few lines ahead.
  constexpr std::size_t kLine = 64, kAhead = 8 * kLine;
  while (length >= kAhead + kLine) {
    __builtin_prefetch(p + kAhead);
    for (std::size_t i = 0; i < kLine; i += 8) eight(p + i);
    p += kLine;
    length -= kLine;
  }
  for (; length >= 8; p += 8, length -= 8) eight(p);
  while (length--) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
  return static_cast<std::uint16_t>(crc);
}

}  // namespace varrow
