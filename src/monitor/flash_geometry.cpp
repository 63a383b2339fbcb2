/*
 * Supplies the sector maps that ReadGeometry hands out: a computed one for MCU and KIOSK flash,
 * and one looked up by chip ids for DSP flash when the monitor's answer lacks the sectors.
 * SectorStart turns either into addresses by adding up sizes, so the order of the sectors matters.
 */
#include "monitor/flash_geometry.h"

#include <vector>

namespace varrow {

std::uint32_t FlashGeometry::SectorStart(int sector) const {
  std::uint32_t start = 0;
  for (int k = 0; k < sector && k < kMaxSectors; ++k) start += sectorSizes[k];
  return start;
}

void BuildMcuMap(FlashGeometry& g, std::uint8_t version) {
  g = FlashGeometry{};
  g.sizeExponent = 0xFF;
  g.tableSector = 1;
  int count = 0;
  for (std::uint32_t start = 0; start < 0x10000 && count < FlashGeometry::kMaxSectors; ++count) {
    std::uint32_t size = 0x200, state = 0;
    // The labels match only if the sizes before them add up exactly: 0x1080 + 0x180 + 3 * 0x200
    // gives 0x1800, and 0x2C + 0x1D4 returns to the 0x200 grid. Changing one size makes later
    // cases miss.
    switch (start) {
      case 0x0000:
        size = 0x1080, state = 1;
        break;
      case 0x1080:
        size = 0x180;
        break;
      case 0x1800:
        size = 0x2C, state = 1;
        break;
      case 0x182C:
        size = 0x1D4;
        break;
      case 0xDC00:
        size = 0x2400, state = 1;
        break;
      default:
        break;
    }
    g.sectorSizes[count] = static_cast<std::uint16_t>(size);
    g.sectorStates[count] = state;
    start += size;
  }
  g.sectorCount = static_cast<std::uint8_t>(count);
  int unusable = 0;
  if (version == 2)
    unusable = 4;
  else if (version >= 6 && version <= 0x80)
    unusable = 31;
  // State 1 marks sectors as unusable, counted from the top. In the full map, 4 covers the one at
  // 0xDC00 and three of 0x200 below it, so usable space ends at 0xD600.
  for (int k = count - unusable; k < count; ++k) g.sectorStates[k] = 1;
}

namespace {

struct Chip {
  std::uint8_t manufacturer, device, sizeExponent;
  bool topBoot;    // the small sectors at the top of the flash
  int bigSectors;  // sectors of 32768 words
};

// The four small sectors together make 32768 words, one more big sector: 31 + 1 of them are 2^20
// words, or 2^21 bytes, which gives the exponent 21.
constexpr Chip kChips[] = {
    {0x01, 0xC4, 21, true, 31},  {0x01, 0x49, 21, false, 31}, {0x01, 0xB9, 19, true, 7},  {0x01, 0xBA, 19, false, 7},
    {0x01, 0xDA, 20, true, 15},  {0x01, 0x5B, 20, false, 15}, {0x20, 0xC4, 21, true, 31}, {0x20, 0x49, 21, false, 31},
    {0x20, 0x5B, 20, false, 15}, {0x00, 0x00, 0, false, 0},  // end of table
};

}  // namespace

bool LookUpDspChip(std::uint8_t manufacturerId, std::uint8_t deviceId, FlashGeometry& g) {
  for (const Chip& chip : kChips) {
    if (chip.manufacturer == 0 && chip.device == 0) break;
    if (chip.manufacturer != manufacturerId || chip.device != deviceId) continue;
    std::vector<std::uint16_t> sizes;
    const std::uint16_t boot[] = {8192, 4096, 4096, 16384};
    if (chip.topBoot) {
      sizes.assign(static_cast<std::size_t>(chip.bigSectors), 32768);
      sizes.insert(sizes.end(), {16384, 4096, 4096, 8192});
    } else {
      sizes.assign(std::begin(boot), std::end(boot));
      sizes.insert(sizes.end(), static_cast<std::size_t>(chip.bigSectors), 32768);
    }
    g.manufacturerId = manufacturerId;
    g.deviceId = deviceId;
    g.sizeExponent = chip.sizeExponent;
    g.sectorCount = static_cast<std::uint8_t>(sizes.size());
    g.tableSector = 0;
    g.extra[0] = g.extra[1] = 0;
    // Entries past the last sector are zeroed too, so nothing from an earlier map stays in g.
    for (std::size_t k = 0; k < FlashGeometry::kMaxSectors; ++k) {
      g.sectorSizes[k] = k < sizes.size() ? sizes[k] : 0;
      g.sectorStates[k] = 0;
    }
    return true;
  }
  return false;
}

}  // namespace varrow
