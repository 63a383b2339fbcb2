#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace varrow::test {

// The same bytes for the same seed, so a failing comparison can be repeated.
inline std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 rng(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

}  // namespace varrow::test
