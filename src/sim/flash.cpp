/*
 * Models flash memory as a byte array under a list of sectors, and supplies such lists for the MCU
 * map and a table of DSP chips. A SimFlash takes its size from its sector list and starts fully
 * erased. Addresses and counts are in units and become byte offsets only where the data is
 * touched. Erasing, programming and reading check neither the range nor reserved sectors, so
 * callers must ask InRange or Usable first.
 */
#include "sim/flash.h"

#include <algorithm>

namespace varrow::sim {
namespace {

// The four small sectors add up to one big one, so 31 big sectors give 32 * 32768 = 1048576 words,
// the 2^21 bytes of a chip with size exponent 21.
std::vector<std::uint32_t> TopBoot(int big) {
  std::vector<std::uint32_t> s(static_cast<std::size_t>(big), 32768);
  s.insert(s.end(), {16384, 4096, 4096, 8192});
  return s;
}
std::vector<std::uint32_t> BottomBoot(int big) {
  std::vector<std::uint32_t> s = {8192, 4096, 4096, 16384};
  s.insert(s.end(), static_cast<std::size_t>(big), 32768);
  return s;
}

const std::vector<DspChip>& Chips() {
  static const std::vector<DspChip> chips = {
      {"AMD", "AM29LV160DT", 0x01, 0xC4, 21, TopBoot(31)}, {"AMD", "AM29LV160DB", 0x01, 0x49, 21, BottomBoot(31)},
      {"AMD", "AM29LV400BT", 0x01, 0xB9, 19, TopBoot(7)},  {"AMD", "AM29LV400BB", 0x01, 0xBA, 19, BottomBoot(7)},
      {"AMD", "AM29LV800BT", 0x01, 0xDA, 20, TopBoot(15)}, {"AMD", "AM29LV800BB", 0x01, 0x5B, 20, BottomBoot(15)},
      {"ST", "M29W160DT", 0x20, 0xC4, 21, TopBoot(31)},    {"ST", "M29W160DB", 0x20, 0x49, 21, BottomBoot(31)},
      {"ST", "M29W800DB", 0x20, 0x5B, 20, BottomBoot(15)},
  };
  return chips;
}

}  // namespace

std::vector<Sector> McuSectorMap() {
  std::vector<Sector> map;
  std::uint32_t at = 0;
  // Each size must land the next start exactly on a case that needs it: 0x1080 + 0x180 = 0x1200,
  // three steps of 0x200 reach 0x1800, and 0x182C + 0x1D4 = 0x1A00 is back on the 0x200 grid.
  while (at < 0x10000) {
    Sector s;
    s.start = at;
    switch (at) {
      case 0x0000:
        s.size = 0x1080, s.usable = false;
        break;
      case 0x1080:
        s.size = 0x180;
        break;
      case 0x1800:
        s.size = 0x2C, s.usable = false;
        break;
      case 0x182C:
        s.size = 0x1D4;
        break;
      case 0xDC00:
        s.size = 0x2400, s.usable = false;
        break;
      default:
        s.size = 0x200;
        break;
    }
    map.push_back(s);
    at += s.size;
  }
  return map;
}

const DspChip* FindDspChip(const std::string& name) {
  for (const DspChip& c : Chips())
    if (name == c.name) return &c;
  return nullptr;
}

// Both ids are needed: device 0xC4 is the AM29LV160DT under manufacturer 0x01 but the M29W160DT
// under 0x20.
const DspChip* FindDspChip(std::uint8_t manufacturerId, std::uint8_t deviceId) {
  for (const DspChip& c : Chips())
    if (c.manufacturerId == manufacturerId && c.deviceId == deviceId) return &c;
  return nullptr;
}

std::vector<std::string> DspChipNames() {
  std::vector<std::string> names;
  for (const DspChip& c : Chips()) names.push_back(c.name);
  return names;
}

SimFlash::SimFlash(int at, std::vector<Sector> map, int bytesPerUnit)
    : location(at), unitBytes(bytesPerUnit), sectors(std::move(map)) {
  for (const Sector& s : sectors) sizeUnits = std::max(sizeUnits, s.start + s.size);
  data.assign(static_cast<std::size_t>(sizeUnits) * static_cast<std::size_t>(unitBytes), 0xFF);
}

// Needs the sectors sorted by start. For unit 0x1900 of the MCU map the first later start is
// 0x1A00, and one step back gives the sector at 0x182C.
int SimFlash::SectorOf(std::uint32_t unit) const {
  auto it = std::upper_bound(sectors.begin(), sectors.end(), unit,
                             [](std::uint32_t u, const Sector& s) { return u < s.start; });
  if (it == sectors.begin()) return -1;
  --it;
  if (unit >= it->start + it->size) return -1;
  return static_cast<int>(it - sectors.begin());
}

bool SimFlash::Usable(std::uint32_t unit, std::uint32_t count) const {
  if (!InRange(unit, count)) return false;
  // Returns early because unit + count - 1 would name the unit before the range, or wrap around at
  // unit 0.
  if (count == 0) return true;
  int first = SectorOf(unit), last = SectorOf(unit + count - 1);
  for (int k = first; k <= last; ++k)
    if (!sectors[static_cast<std::size_t>(k)].usable) return false;
  return true;
}

bool SimFlash::IsErased(std::uint32_t unit, std::uint32_t count) const {
  const std::size_t from = static_cast<std::size_t>(unit) * unitBytes;
  const std::size_t to = from + static_cast<std::size_t>(count) * unitBytes;
  return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0xFF; });
}

void SimFlash::EraseSector(int index) {
  const Sector& s = sectors[static_cast<std::size_t>(index)];
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(s.start) * unitBytes,
              static_cast<std::size_t>(s.size) * unitBytes, 0xFF);
}

bool SimFlash::ProgramUnit(std::uint32_t unit, const std::uint8_t* bytes) {
  std::uint8_t* cell = data.data() + static_cast<std::size_t>(unit) * unitBytes;
  bool erased = true;
  for (int i = 0; i < unitBytes; ++i) {
    if (cell[i] != 0xFF) erased = false;
    // Programming can only turn 1 bits into 0: 0x3C written over 0xF0 leaves 0x30. The loop goes
    // on after a byte that was not erased, so the whole unit changes even when the result is
    // false.
    cell[i] &= bytes[i];
  }
  return erased;
}

Bytes SimFlash::Read(std::uint32_t unit, std::uint32_t count) const {
  const std::size_t from = static_cast<std::size_t>(unit) * unitBytes;
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + static_cast<std::size_t>(count) * unitBytes));
}

}  // namespace varrow::sim
