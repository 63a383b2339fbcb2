#pragma once
#include <cstdint>

#include "package/element_types.h"

namespace varrow {

// DSP flash counts 16-bit words; the others bytes.
inline bool IsWordAddressed(int location) { return location == DSP_FLASH; }

// Sector layout of one flash location.
struct FlashGeometry {
  static constexpr int kMaxSectors = 512;
  std::uint8_t manufacturerId = 0;
  std::uint8_t deviceId = 0;
  std::uint8_t sizeExponent = 0;
  std::uint8_t sectorCount = 0;
  std::uint8_t tableSector = 0;
  std::uint8_t extra[2] = {0, 0};
  std::uint16_t sectorSizes[kMaxSectors] = {};   // bytes, or words on DSP flash
  std::uint32_t sectorStates[kMaxSectors] = {};  // 1 = not usable, 0 = free

  // Start of sector k (the sum of the sizes before it); k may equal sectorCount (the end).
  std::uint32_t SectorStart(int sector) const;
  std::uint32_t TotalUnits() const { return SectorStart(sectorCount); }
};

// The built-in MCU and KIOSK map, with the unusable top sectors of some monitor versions.
void BuildMcuMap(FlashGeometry& geometry, std::uint8_t monitorVersion);

// The DSP layout for a chip id pair from the chip table; false for an unknown pair.
bool LookUpDspChip(std::uint8_t manufacturerId, std::uint8_t deviceId, FlashGeometry& geometry);

}  // namespace varrow
