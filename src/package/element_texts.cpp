/*
 * Formats numbers, checksums, flags, addresses and sizes as display text, each function on its own
 * and without shared state.
 */
#include <cstdio>
#include <string>

#include "package/element.h"

namespace varrow {

std::string NumberText(std::int64_t value) { return std::to_string(value); }

// Four digits are the minimum, not a limit: 0x2A gives "0x002A".
std::string CrcText(std::uint32_t crc) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", crc);
  return text;
}

const char* ProtectionText(std::int32_t protectedFlag) {
  switch (protectedFlag) {
    case 0:
      return "No";
    case 1:
      return "Yes";
    case -1:
      return "?";
    default:
      return "Error";
  }
}

std::string AddressText(std::int32_t address) {
  // Unsigned, so the shift brings in zeros: 0x182C gives "0000 182Ch", -1 gives "FFFF FFFFh".
  const auto value = static_cast<std::uint32_t>(address);
  char text[16];
  std::snprintf(text, sizeof text, "%04X %04Xh", value >> 16, value & 0xFFFF);
  return text;
}

const char* FlagText(bool flag) { return flag ? "YES" : "NO"; }

std::string ListSizeText(std::uint32_t size) {
  // 1023 stays "1023"; 1536 becomes "1.50 kB".
  if (size < 1024) return std::to_string(size);
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f kB", size / 1024.0);
  return text;
}

}  // namespace varrow
