// CRC-16 throughput: ours (slicing by 8) against the bitwise rule and a one-table bytewise loop.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "results/crc16.h"

namespace {

// Each benchmark fills a buffer before its timed loop, then checksums the whole buffer once per
// iteration from 0xFFFF. The fixed seed gives equal sizes equal bytes, so the rates are
// comparable.
std::vector<std::uint8_t> Data(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

const std::array<std::uint16_t, 256>& OneTable() {
  // Entry b is the bitwise CRC of the single byte b from a zero start, so the table follows the
  // same polynomial as the library. It is built once, at the first call.
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = varrow::Crc16Bitwise(&b, 1, 0);
    return t;
  }();
  return table;
}

// Steps one byte at a time: with crc 0xFFFF and byte 0x01 the index is 0xFE, and the new crc is
// 0x00FF ^ t[0xFE]. With n == 0, crc comes back unchanged.
std::uint16_t Crc16OneTable(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
  const auto& t = OneTable();
  while (n--) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[(crc ^ *p++) & 0xFF]);
  return crc;
}

void BM_Crc16Sliced(benchmark::State& state) {
  auto data = Data(static_cast<std::size_t>(state.range(0)));
  // DoNotOptimize keeps the otherwise unused result alive, so the call cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(varrow::Crc16(data.data(), data.size(), 0xFFFF));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc16OneTable(benchmark::State& state) {
  auto data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Crc16OneTable(data.data(), data.size(), 0xFFFF));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc16Bitwise(benchmark::State& state) {
  auto data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(varrow::Crc16Bitwise(data.data(), data.size(), 0xFFFF));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Sizes are 1 MiB and 64 MiB; only the 1 MiB run has counterparts below.
BENCHMARK(BM_Crc16Sliced)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_Crc16OneTable)->Arg(1 << 20);
BENCHMARK(BM_Crc16Bitwise)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
