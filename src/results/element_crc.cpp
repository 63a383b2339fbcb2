// Element data CRCs: the shared CRC-16, spread over the cores for large buffers.
#include <algorithm>
#include <array>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "results/crc16.h"

namespace varrow {
namespace {

// The CRC state after `count` zero bytes is a linear map of the state before: 16 columns.
using CrcMatrix = std::array<std::uint16_t, 16>;

std::uint16_t Apply(const CrcMatrix& m, std::uint16_t v) {
  std::uint16_t out = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (v & (1u << bit)) out ^= m[static_cast<std::size_t>(bit)];
  return out;
}

CrcMatrix Compose(const CrcMatrix& outer, const CrcMatrix& inner) {
  CrcMatrix m{};
  for (std::size_t bit = 0; bit < 16; ++bit) m[bit] = Apply(outer, inner[bit]);
  return m;
}

// The state `crc` advanced over `count` zero bytes, by squaring the one-byte map.
std::uint16_t AdvanceOverZeros(std::uint16_t crc, std::size_t count) {
  CrcMatrix step{};
  const std::uint8_t zero = 0;
  for (std::size_t bit = 0; bit < 16; ++bit) step[bit] = Crc16(&zero, 1, static_cast<std::uint16_t>(1u << bit));
  for (; count != 0; count >>= 1) {
    if (count & 1) crc = Apply(step, crc);
    step = Compose(step, step);
  }
  return crc;
}

}  // namespace

std::uint16_t ElementDataCrc(const void* data, std::size_t length) {
  constexpr std::size_t kParallelFrom = 4u << 20;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const unsigned cores = std::min(std::thread::hardware_concurrency(), 8u);
  if (length < kParallelFrom || cores < 2) return Crc16(data, length, 0xFFFF);

  // The CRC has no final xor, so it is linear: CRC(s, A B) = CRC(CRC(s, A), zeros of |B|) ^ CRC(0, B).
  // Each core takes one slice; the slices are joined in order.
  const std::size_t slice = length / cores;
  std::array<std::uint16_t, 8> partial{};
  std::vector<std::thread> workers;
  try {
    workers.reserve(cores);
  } catch (const std::bad_alloc&) {
    return Crc16(data, length, 0xFFFF);
  }
  for (unsigned i = 1; i < cores; ++i) {
    const std::size_t from = slice * i;
    const std::size_t count = i + 1 == cores ? length - from : slice;
    try {
      workers.emplace_back([&partial, bytes, from, count, i] { partial[i] = Crc16(bytes + from, count, 0); });
    } catch (const std::system_error&) {
      partial[i] = Crc16(bytes + from, count, 0);  // no thread to be had: do it here
    }
  }
  partial[0] = Crc16(bytes, slice, 0xFFFF);
  for (std::thread& worker : workers) worker.join();
  std::uint16_t crc = partial[0];
  for (unsigned i = 1; i < cores; ++i) {
    const std::size_t count = i + 1 == cores ? length - slice * i : slice;
    crc = static_cast<std::uint16_t>(AdvanceOverZeros(crc, count) ^ partial[i]);
  }
  return crc;
}

std::uint16_t PadElementData(std::vector<std::uint8_t>& data) {
  data.resize((data.size() + 3) & ~std::size_t{3}, 0x00);
  return ElementDataCrc(data.data(), data.size());
}

}  // namespace varrow
