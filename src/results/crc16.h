#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varrow {

// The CRC-16 used by packages, packets, tables and parameter blocks: reflected polynomial
// 0x8408, no final xor; from 0xFFFF it is CRC-16/MCRF4XX. Each user picks its start value.
std::uint16_t Crc16(const void* data, std::size_t length, std::uint16_t start = 0xFFFF);

// One byte at a time exactly as the printers compute it; the reference for tests and benchmarks.
std::uint16_t Crc16Bitwise(const void* data, std::size_t length, std::uint16_t start = 0xFFFF);

// The CRC from 0xFFFF over element data; large buffers are shared out among the cores.
std::uint16_t ElementDataCrc(const void* data, std::size_t length);

// Element data as the loaders take it: zero-padded to whole 4-byte words. Returns the CRC over
// the padded bytes, the one that the element's table entry and header carry.
std::uint16_t PadElementData(std::vector<std::uint8_t>& data);

}  // namespace varrow
