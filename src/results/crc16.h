#pragma once
#include <cstddef>
#include <cstdint>

namespace varrow {

// The CRC-16 used by packages, packets, tables and parameter blocks: reflected polynomial
// 0x8408, no final xor; from 0xFFFF it is CRC-16/MCRF4XX. Each user picks its start value.
std::uint16_t Crc16(const void* data, std::size_t length, std::uint16_t start = 0xFFFF);

// One byte at a time exactly as the printers compute it; the reference for tests and benchmarks.
std::uint16_t Crc16Bitwise(const void* data, std::size_t length, std::uint16_t start = 0xFFFF);

}  // namespace varrow
