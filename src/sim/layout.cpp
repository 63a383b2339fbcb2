/*
 * Builds the flash contents a printer starts with from its profile. BuildStartFlash gathers the
 * elements, then for the MCU, DSP and kiosk flash the printer has it sets aside the table's
 * sectors, places the elements, writes their data and last the table that lists them. One free
 * flag per sector is passed through these steps, so that neither two elements nor an element and
 * the table share a sector. A failing step returns false with its reason in error.
 */
#include "sim/layout.h"

#include <algorithm>

#include "results/crc16.h"

namespace varrow::sim {
namespace {

// wanted.address doubles as the placement mark: negative means still to be placed, which is how
// the second pass of PlaceElements finds its work. The data and the table entry go by address.
struct Placed {
  ElementPlan wanted;
  std::uint32_t address = 0;
  std::uint16_t crc = 0;
};

// The tool's view of which sectors it may use: reserved sectors, and on MCU/KIOSK the last
// sectors that some monitor versions keep for themselves.
std::vector<bool> FreeSectors(const Profile& profile, const SimFlash& flash) {
  const auto& sectors = flash.Sectors();
  std::vector<bool> free(sectors.size());
  for (std::size_t k = 0; k < sectors.size(); ++k) free[k] = sectors[k].usable;
  if (flash.Location() != kDsp) {
    std::size_t reserved = 0;
    if (profile.monitorVersion == 2) reserved = 4;
    if (profile.monitorVersion >= 6 && profile.monitorVersion <= 0x80) reserved = 31;
    // The MCU map has 105 sectors, so version 2 loses everything from 0xD600 up and versions 6 to
    // 0x80 everything from 0xA000 up. The min keeps the unsigned subtraction from wrapping on a
    // shorter map.
    for (std::size_t k = sectors.size() - std::min(reserved, sectors.size()); k < sectors.size(); ++k) free[k] = false;
  }
  return free;
}

// Signed and 64 bits wide, so that -1 for no fixed address cannot be mistaken for a flash address.
// All three addresses are sector starts in the MCU map.
std::int64_t FixedAddress(int type, int location) {
  if (location != kMcu && location != kKiosk) return -1;
  if (type == kTypeFirmware) return 0x182C;
  if (type == kTypeParamsFact) return 0x1600;
  if (type == kTypeParamsCustom) return 0x1400;
  return -1;
}

bool Occupy(const SimFlash& flash, std::vector<bool>& free, std::uint32_t address, std::uint32_t units,
            const std::string& name, std::string& error) {
  if (units == 0) return true;
  if (!flash.InRange(address, units)) {
    error = "element \"" + name + "\" does not fit in " + LocationName(flash.Location());
    return false;
  }
  int first = flash.SectorOf(address), last = flash.SectorOf(address + units - 1);
  if (first == 0) {
    error = "element \"" + name + "\" would start in sector 0 of " + LocationName(flash.Location());
    return false;
  }
  // Nothing is marked until the whole range has been checked, so a refusal leaves the free flags
  // as they were.
  for (int k = first; k <= last; ++k) {
    if (!free[static_cast<std::size_t>(k)]) {
      error = "element \"" + name + "\" overlaps reserved or occupied sectors of " + LocationName(flash.Location());
      return false;
    }
  }
  for (int k = first; k <= last; ++k) free[static_cast<std::size_t>(k)] = false;
  return true;
}

// As high in the flash as it fits, beginning at a sector start, never in sector 0.
bool PlaceHigh(const SimFlash& flash, std::vector<bool>& free, std::uint32_t units, std::uint32_t& address) {
  const auto& sectors = flash.Sectors();
  int e = static_cast<int>(sectors.size()) - 1;
  while (e >= 1) {
    const std::uint32_t end = sectors[static_cast<std::size_t>(e)].start + sectors[static_cast<std::size_t>(e)].size;
    if (units > end) return false;
    // The element begins at the start of the sector holding end - units. For 40000 words in an
    // empty AM29LV160DB, end is 0x100000 and end - units falls in the sector at 0xF0000, which
    // becomes the address.
    int s = flash.SectorOf(end - units);
    if (s <= 0) return false;
    int k = e;
    while (k >= s && free[static_cast<std::size_t>(k)]) --k;
    if (k < s) {
      address = sectors[static_cast<std::size_t>(s)].start;
      for (int j = s; j <= e; ++j) free[static_cast<std::size_t>(j)] = false;
      return true;
    }
    // Sector k is taken, so any run across it would fail too; the next try ends just below it.
    e = k - 1;
  }
  return false;
}

}  // namespace

SimFlash MakeFlash(const Profile& profile, int location) {
  if (location != kDsp) return SimFlash(location, McuSectorMap(), 1);
  const DspChip* chip = FindDspChip(profile.dspChip);
  if (!chip) chip = FindDspChip("AM29LV160DB");
  std::vector<Sector> sectors;
  std::uint32_t at = 0;
  for (std::uint32_t words : chip->sectorWords) {
    sectors.push_back(Sector{at, words, true});
    at += words;
  }
  return SimFlash(kDsp, std::move(sectors), 2);
}

std::uint32_t TableStart(const Profile& profile, const SimFlash& flash) {
  const auto& sectors = flash.Sectors();
  // Sector 1 of the MCU and kiosk map starts at 0x1080. A DSP without full geometry has its table
  // at address 0.
  std::size_t k = 1;
  if (flash.Location() == kDsp) k = profile.dspFullGeometry ? static_cast<std::size_t>(profile.dspTableSector) : 0;
  return k < sectors.size() ? sectors[k].start : 0;
}

namespace {

// The profile's elements and its custom parameter block, each in a location the printer has.
bool ElementsToPlace(const Profile& profile, std::vector<ElementPlan>& all, std::string& error) {
  all = profile.elements;
  if (profile.custom.present) {
    ElementPlan c;
    c.location = profile.custom.location;
    c.name = profile.custom.name;
    c.type = kTypeParamsCustom;
    c.version = profile.custom.version;
    c.protectedFlag = profile.custom.protectedFlag;
    if (!BuildCustomParams(profile.custom.params, profile.custom.size, c.data)) {
      error = "custom parameters do not fit in " + std::to_string(profile.custom.size) + " bytes";
      return false;
    }
    all.push_back(std::move(c));
  }
  for (const ElementPlan& e : all) {
    // Without this check such an element would be left out silently, because flash is built only
    // for locations the printer has.
    if (!profile.HasLocation(e.location)) {
      error = "element \"" + e.name + "\" is in " + LocationName(e.location) + ", which the printer does not have";
      return false;
    }
  }
  return true;
}

// Given or fixed addresses first, then the rest from the top down, as the tool does.
bool PlaceElements(const SimFlash& flash, std::vector<bool>& free, std::vector<Placed>& placed, std::string& error) {
  const int location = flash.Location();
  for (Placed& p : placed) {
    std::int64_t at = p.wanted.address >= 0 ? p.wanted.address : FixedAddress(p.wanted.type, location);
    if (at < 0) continue;
    p.address = static_cast<std::uint32_t>(at);
    p.wanted.address = at;
    const std::uint32_t units = static_cast<std::uint32_t>(p.wanted.data.size()) / flash.UnitBytes();
    if (!Occupy(flash, free, p.address, units, p.wanted.name, error)) return false;
  }
  for (Placed& p : placed) {
    if (p.wanted.address >= 0) continue;
    const std::uint32_t units = static_cast<std::uint32_t>(p.wanted.data.size()) / flash.UnitBytes();
    // An empty element takes no sector and keeps address 0 in its table entry.
    if (units == 0) continue;
    if (!PlaceHigh(flash, free, units, p.address)) {
      error = "no room for element \"" + p.wanted.name + "\" in " + LocationName(location);
      return false;
    }
    p.wanted.address = p.address;
  }
  return true;
}

// The placed elements' data into the flash, and their table entries.
std::vector<TableEntry> WriteElements(const Profile& profile, SimFlash& flash, const std::vector<Placed>& placed) {
  std::vector<TableEntry> entries;
  for (const Placed& p : placed) {
    std::copy(p.wanted.data.begin(), p.wanted.data.end(),
              flash.Data().begin() + static_cast<std::ptrdiff_t>(p.address) * flash.UnitBytes());
    TableEntry t;
    t.type = p.wanted.type;
    // A negative flag takes the type's default, 1 protects and other values do not. With monitor
    // version 1 or lower the bit stays clear either way.
    const bool protect =
        p.wanted.protectedFlag < 0 ? TypeAt(p.wanted.type).protectedByDefault : p.wanted.protectedFlag == 1;
    t.protectedBit = protect && profile.monitorVersion > 1;
    t.crc = p.crc;
    t.address = p.address;
    t.size = static_cast<std::uint32_t>(p.wanted.data.size());
    t.version = static_cast<std::uint16_t>(p.wanted.version);
    t.name = p.wanted.name;
    entries.push_back(std::move(t));
  }
  return entries;
}

// One location's flash: its table sectors kept free, its elements placed and written, the table.
bool BuildLocationFlash(const Profile& profile, int location, const std::vector<ElementPlan>& all, SimFlash& flash,
                        std::string& error) {
  // Has to come before TableStart, which answers 0 for a sector number past the end and would put
  // the table there unnoticed.
  if (location == kDsp && profile.dspFullGeometry &&
      static_cast<std::size_t>(profile.dspTableSector) >= flash.Sectors().size()) {
    error = "DSP table sector " + std::to_string(profile.dspTableSector) + " is past the chip's sectors";
    return false;
  }
  std::vector<bool> free = FreeSectors(profile, flash);
  const std::uint32_t tableStart = TableStart(profile, flash);
  const int tableFirst = flash.SectorOf(tableStart);
  const int tableLast = flash.SectorOf(tableStart + TableUnits(location) - 1);
  // Taken before any element is placed. A short table of 896 bytes at 0x1080 covers sectors 1 and
  // 2 and ends right below 0x1400, the fixed address of the custom parameters.
  for (int k = tableFirst; k <= tableLast; ++k) free[static_cast<std::size_t>(k)] = false;

  std::vector<Placed> placed;
  for (const ElementPlan& e : all) {
    if (e.location != location) continue;
    Placed p{e, 0, 0};
    // Runs before placement because the sector search and the table entry both go by the data size
    // as this call leaves it.
    p.crc = PadElementData(p.wanted.data);
    placed.push_back(std::move(p));
  }
  if (!PlaceElements(flash, free, placed, error)) return false;
  const std::vector<TableEntry> entries = WriteElements(profile, flash, placed);
  Bytes table;
  if (!BuildTable(entries, LongTable(location), tableStart, table)) {
    error = std::string("too many elements for the table of ") + LocationName(location);
    return false;
  }
  std::copy(table.begin(), table.end(),
            flash.Data().begin() + static_cast<std::ptrdiff_t>(tableStart) * flash.UnitBytes());
  return true;
}

}  // namespace

bool BuildStartFlash(const Profile& profile, FlashSet& flashes, std::string& error) {
  // Cleared first so that no earlier flash remains. After a failure, locations finished before it
  // keep their new flash, so callers must go by the result.
  for (auto& f : flashes) f.reset();
  if (!FindDspChip(profile.dspChip)) {
    error = "unknown DSP chip \"" + profile.dspChip + "\"";
    return false;
  }
  std::vector<ElementPlan> all;
  if (!ElementsToPlace(profile, all, error)) return false;
  for (int location : {kMcu, kDsp, kKiosk}) {
    if (!profile.HasLocation(location)) continue;
    SimFlash flash = MakeFlash(profile, location);
    if (!BuildLocationFlash(profile, location, all, flash, error)) return false;
    flashes[static_cast<std::size_t>(location)] = std::move(flash);
  }
  return true;
}

}  // namespace varrow::sim
