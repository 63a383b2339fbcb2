#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/entries.h"

namespace varrow::sim {

struct Sector {
  std::uint32_t start = 0;  // units
  std::uint32_t size = 0;   // units
  bool usable = true;       // false: the monitor's own or reserved memory, never erased or programmed
};

// The built-in sector map of MCU_FLASH and KIOSK_FLASH (bytes).
std::vector<Sector> McuSectorMap();

// One chip of the DSP chip table; sector sizes in 16-bit words from address 0.
struct DspChip {
  const char* maker;
  const char* name;
  std::uint8_t manufacturerId;
  std::uint8_t deviceId;
  std::uint8_t sizeExponent;  // log2 of the size in bytes
  std::vector<std::uint32_t> sectorWords;
};
const DspChip* FindDspChip(const std::string& name);
const DspChip* FindDspChip(std::uint8_t manufacturerId, std::uint8_t deviceId);
std::vector<std::string> DspChipNames();

// One flash memory: erased bytes are 0xFF, erase works per sector, programming only clears bits.
class SimFlash {
 public:
  SimFlash() = default;
  SimFlash(int location, std::vector<Sector> sectors, int unitBytes);

  int Location() const { return location; }
  int UnitBytes() const { return unitBytes; }
  std::uint32_t SizeUnits() const { return sizeUnits; }
  const std::vector<Sector>& Sectors() const { return sectors; }
  // Index of the sector holding `unit`, -1 past the end.
  int SectorOf(std::uint32_t unit) const;
  bool InRange(std::uint64_t unit, std::uint64_t count) const { return unit + count <= sizeUnits; }
  // All units of [unit, unit + count) are usable (no reserved sector touched).
  bool Usable(std::uint32_t unit, std::uint32_t count) const;
  bool IsErased(std::uint32_t unit, std::uint32_t count) const;
  void EraseSector(int index);
  // Programs one unit; false (and the unit ANDed as the cells do) when it was not erased.
  bool ProgramUnit(std::uint32_t unit, const std::uint8_t* bytes);
  Bytes Read(std::uint32_t unit, std::uint32_t count) const;
  // Direct access for start contents, faults and saved states.
  Bytes& Data() { return data; }
  const Bytes& Data() const { return data; }

 private:
  int location = -1;
  int unitBytes = 1;
  std::uint32_t sizeUnits = 0;
  std::vector<Sector> sectors;
  Bytes data;
};

}  // namespace varrow::sim
