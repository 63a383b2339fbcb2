/*
 * Keeps the printer package and the flash of the connected printer in step, one location at a
 * time. Reading fetches the sector geometry, checks the table's INDEX and checksum, then turns the
 * entries into package elements. Saving gives new elements free sectors, erases and programs them,
 * and writes the table last, so that it describes data already in flash. The steps share the
 * cached geometries and the elements' savedInPrinter flag, which tells placing, programming and
 * table building what is left to do. Flash addresses count units, words on DSP flash and bytes
 * elsewhere, while element sizes are in bytes.
 */
#include "monitor/flash_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "monitor/monitor_codes.h"
#include "platform/dialogs.h"
#include "results/crc16.h"

namespace varrow {
namespace {

constexpr int kSaveAttempts = 5;
constexpr int kShortBlockLimit = 10;
// The INDEX and the end entry take two slots of a table: 896 / 32 = 28 slots leave 26 for
// elements, and 4096 / 64 = 64 slots leave 62.
constexpr int kMaxShortEntries = 26;
constexpr int kMaxLongEntries = 62;

bool IsShortTable(int location) { return location == MCU_FLASH || location == KIOSK_FLASH; }

std::size_t TableBytes(int location) { return IsShortTable(location) ? kShortTableBytes : kLongTableBytes; }
int SlotSize(int location) { return IsShortTable(location) ? kShortSlot : kLongSlot; }

// The location is set after the parse, even a failed one, so the element carries the location that
// was read whatever its slot holds.
ResultCode ReadEntry(CELEMENT& element, const std::uint8_t* slot, int location) {
  ResultCode r = IsShortTable(location) ? element.ReadMcuEntry(slot) : element.ReadDspEntry(slot);
  element.location = location;
  return r;
}

ResultCode WriteEntry(CELEMENT& element, std::uint8_t* slot, int location) {
  return IsShortTable(location) ? element.WriteMcuEntry(slot) : element.WriteDspEntry(slot);
}

std::uint8_t* SlotAt(std::vector<std::uint8_t>& table, int index, int slot) {
  return table.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(slot);
}

}  // namespace

// Which sectors of one location are taken while its new elements are placed.
class CSectorOccupancy {
 public:
  CSectorOccupancy(const CFlashLayout& layout, int location)
      : layout(layout), location(location), g(layout.Geometry(location)), count(g.sectorCount) {}

  bool Allocate() {
    try {
      occupied.assign(static_cast<std::size_t>(count) + 1, false);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // An address past the end gives `count`, which IsFree refuses and Mark stops short of. If
  // SectorOf fails, k stays 0, so the location must be present and its geometry known beforehand.
  int SectorAt(std::uint32_t address) const {
    int k = 0;
    layout.SectorOf(location, address, k);
    return k;
  }
  // The range test comes first because it guards both array accesses. A sector the geometry calls
  // unusable is never free, even when no element covers it.
  bool IsFree(int k) const {
    return k >= 0 && k < count && !occupied[static_cast<std::size_t>(k)] && g.sectorStates[k] == 0;
  }
  // Both ends are inclusive and are clipped to the real sectors, so a span that runs past the end
  // of the flash marks only the part that exists.
  void Mark(int first, int last) {
    for (int k = std::max(first, 0); k <= last && k < count; ++k) occupied[static_cast<std::size_t>(k)] = true;
  }

  const CFlashLayout& layout;
  const int location;
  const FlashGeometry& g;
  const int count;

 private:
  std::vector<bool> occupied;
};

CFlashLayout::CFlashLayout(MonitorLink& monitorLink, CPackage& printerPackage, LayoutCounters& progress,
                           StatusSink status)
    : link(monitorLink), package(printerPackage), counters(progress), setStatus(std::move(status)) {
  Forget();
}

void CFlashLayout::Forget() {
  ForgetGeometries();
  for (ResultCode& r : tableResults) r = kTableNotUpToDate;
  for (bool& erased : tableErased) erased = false;
}

void CFlashLayout::ForgetGeometries() {
  for (bool& known : geometryKnown) known = false;
}

// Bit n of the link's flags stands for location n. The range test must precede the shift and also
// protects callers that index arrays with the location afterwards.
bool CFlashLayout::LocationPresent(int location) const {
  return location >= 0 && location < kLocationCount && ((link.LocationFlags() >> location) & 1) != 0;
}

// Converts a byte size to flash units: 4096 bytes are 2048 units on DSP flash and 4096 elsewhere.
std::uint32_t CFlashLayout::UnitsOf(const CELEMENT& element, int location) const {
  return IsWordAddressed(location) ? element.size / 2 : element.size;
}

std::uint32_t CFlashLayout::TableStart(int location) const {
  return geometries[location].SectorStart(geometries[location].tableSector);
}

// The geometry is fetched once and kept until it is forgotten. A failed fetch leaves it unknown,
// so the next call asks the printer again.
ResultCode CFlashLayout::ObtainGeometry(int location) {
  if (geometryKnown[location]) return 0;
  ResultCode r = link.ReadGeometry(location, geometries[location]);
  if (r == 0) geometryKnown[location] = true;
  return r;
}

ResultCode CFlashLayout::SectorStart(int location, int sector, std::uint32_t& address) const {
  if (!LocationPresent(location)) return kLocationNotPresent;
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  if (sector < 0 || sector > geometries[location].sectorCount) return kSectorNotAllocated;
  address = geometries[location].SectorStart(sector);
  return 0;
}

// Walks up from sector 0 and stops at the first sector whose end lies above the address. With
// sizes 0x4000 and 0x2000, address 0x5000 gives sector 1, while 0x6000 gives 2, the sector count,
// with result 0; callers must test for that value.
ResultCode CFlashLayout::SectorOf(int location, std::uint32_t address, int& sector) const {
  if (!LocationPresent(location)) return kLocationNotPresent;
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  const FlashGeometry& g = geometries[location];
  std::uint32_t start = 0;
  sector = 0;
  while (sector < g.sectorCount && address >= start + g.sectorSizes[sector]) start += g.sectorSizes[sector++];
  return 0;
}

// The flags are reset even without an output array, because CustomParamsErased is also valid for a
// save that records nothing.
void CFlashLayout::StartRecording() {
  outputDropped = false;
  customErased = false;
  link.captureIncomplete = false;
  if (!outputArray) return;
  outputArray->clear();
  link.capture = outputArray;
}

void CFlashLayout::DropRecording() {
  // What was recorded no longer tells the whole story; later sectors are checked again.
  outputDropped = outputArray != nullptr;
  // Later packets are no longer captured, but the bytes already in the output array stay there.
  // RecordingIncomplete then tells the caller not to rely on them.
  link.capture = nullptr;
}

// ---- Reading the entry table ----------------------------------------------------------------

ResultCode CFlashLayout::ReadEntryTable(int location) {
  const ResultCode r = ReadTable(location);
  // A location outside the array comes back from ReadTable as an error and must not be used as an
  // index here.
  if (location >= 0 && location < kLocationCount) tableResults[location] = r;
  return r;
}

ResultCode CFlashLayout::ReadTable(int location) {
  if (location != MCU_FLASH && location != KIOSK_FLASH && location != DSP_FLASH) return kWrongFlashType;
  if (!LocationPresent(location)) return kLocationNotPresent;
  if (ResultCode r = ObtainGeometry(location); r != 0) return r;
  const std::size_t tableBytes = TableBytes(location);
  const int slot = SlotSize(location);
  std::vector<std::uint8_t> table(tableBytes, 0xFF);
  const std::uint32_t units =
      IsWordAddressed(location) ? static_cast<std::uint32_t>(tableBytes / 2) : static_cast<std::uint32_t>(tableBytes);
  // Cleared before the read, so a failed read cannot leave the answer of an earlier one standing.
  tableErased[location] = false;
  if (ResultCode r = link.ReadFlash(location, TableStart(location), units, table.data(), 0); r != 0) return r;
  // Decided before the INDEX is checked: a blank table fails with kFirstEntryNotIndex, and this
  // flag is what tells it from a damaged one.
  tableErased[location] = std::all_of(table.begin(), table.end(), [](std::uint8_t b) { return b == 0xFF; });

  CELEMENT index;
  if (ReadEntry(index, table.data(), location) != 0 || index.type != INDEX) return kFirstEntryNotIndex;
  // The INDEX's own slot is not part of its size. A short table therefore allows at most 896 - 32
  // = 864 bytes, which is 27 entries; the bound also keeps the checksum inside the buffer.
  const std::size_t maxBytes = tableBytes - static_cast<std::size_t>(slot);
  if (index.size > maxBytes) return kEntrySizeWrong;
  const int count = static_cast<int>(index.size) / slot;
  const std::size_t entryBytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(slot);
  // The checksum covers the entries after the INDEX, not the INDEX itself or the end entry. It is
  // compared before ReadTableEntries drops the location's old elements, so a corrupted table
  // leaves the package as it was.
  if (Crc16(table.data() + slot, entryBytes, 0xFFFF) != (index.crc & 0xFFFF)) return kEntryCorrupted;
  return ReadTableEntries(location, table, count);
}

// The `count` entries after the INDEX replace the location's elements; then the end entry.
ResultCode CFlashLayout::ReadTableEntries(int location, const std::vector<std::uint8_t>& table, int count) {
  const int slot = SlotSize(location);
  // Until its end entry is found the location is not read.
  package.tableRead[location] = false;
  package.RemoveByLocation(location);
  // A size is only believed within the location's flash: its data is read into memory later.
  const std::uint64_t flashBytes =
      static_cast<std::uint64_t>(geometries[location].TotalUnits()) * (IsWordAddressed(location) ? 2u : 1u);
  // Slot 0 is the INDEX, so entry i sits in slot i.
  for (int i = 1; i <= count; ++i) {
    auto element = std::make_unique<CELEMENT>();
    ReadEntry(*element, table.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(slot), location);
    // One impossible size discredits the whole table: the elements added so far are removed too,
    // and the location stays unread.
    if (element->size > flashBytes) {
      package.RemoveByLocation(location);
      return kEntryOutOfRange;
    }
    // These elements came from the printer, so a later save neither moves nor programs them;
    // MarkSavedElements only reserves their sectors.
    element->savedInPrinter = true;
    element->headerUpToDate = true;
    element->architecture = link.Family();
    package.AddTail(std::move(element));
  }
  // A full table has no room left for its end entry: that is a missing end entry, not a read
  // past the table.
  const std::size_t endSlot = static_cast<std::size_t>(count + 1) * static_cast<std::size_t>(slot);
  // With 27 entries in a short table the end slot would begin at 28 * 32 = 896, the table's size,
  // so the bounds test fails before the slot is read. The elements stay in the package, but
  // tableRead stays false.
  CELEMENT end;
  if (endSlot + static_cast<std::size_t>(slot) > table.size() || ReadEntry(end, table.data() + endSlot, location) != 0 ||
      end.type != UNKNOWN_FILE)
    return kEntryEndNotFound;
  package.tableRead[location] = true;
  package.layoutValid[location] = true;
  return 0;
}

// ---- Placing the new elements ---------------------------------------------------------------

ResultCode CFlashLayout::AddressAttribution(int location) {
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  if (!LocationPresent(location)) return kLocationNotPresent;
  // The order matters: saved elements cannot move, fixed ones have a single possible place, and
  // the free ones take what remains. Placing free elements earlier could use up a sector that a
  // fixed address needs.
  CSectorOccupancy sectors(*this, location);
  if (!sectors.Allocate()) return kNoMemory;
  if (ResultCode r = MarkSavedElements(sectors); r != 0) return r;
  if (ResultCode r = PlaceFixedElements(sectors); r != 0) return r;
  return PlaceFreeElements(sectors);
}

// The table's own sectors and those of the elements already in the printer are taken.
ResultCode CFlashLayout::MarkSavedElements(CSectorOccupancy& sectors) {
  const int location = sectors.location;
  const std::uint32_t tableStart = TableStart(location);
  sectors.Mark(sectors.g.tableSector, sectors.SectorAt(tableStart + 895));
  for (int i = 0; i < package.Count(); ++i) {
    const CELEMENT* e = package.GetAt(i);
    if (e->location != location || !e->savedInPrinter) continue;
    // Without an address its sectors cannot be reserved, and a new element might be placed over
    // its data.
    if (e->address == -1) return kSavedWithoutAddress;
    const std::uint32_t units = UnitsOf(*e, location);
    // An empty element covers no sector, and units - 1 would wrap around for it.
    if (units != 0)
      sectors.Mark(sectors.SectorAt(static_cast<std::uint32_t>(e->address)),
                   sectors.SectorAt(static_cast<std::uint32_t>(e->address) + units - 1));
  }
  return 0;
}

// New elements with an address of their own (or a fixed one for their type) go there, when free.
ResultCode CFlashLayout::PlaceFixedElements(CSectorOccupancy& sectors) {
  const int location = sectors.location;
  for (int i = 0; i < package.Count(); ++i) {
    CELEMENT* e = package.GetAt(i);
    if (e->location != location || e->savedInPrinter || !IsTableContent(e->type)) continue;
    const std::int32_t fixed = FixedAddress(e->type, location);
    const std::uint32_t units = UnitsOf(*e, location);
    // An element without any address is left to PlaceFreeElements. An empty one is skipped as
    // well, since it needs no sectors.
    if ((e->address == -1 && fixed == -1) || units == 0) continue;
    if (e->address == -1) e->address = fixed;
    // Summed in 64 bits, so a large address plus the size cannot wrap around to a low sector. A
    // span beyond the flash gets `sectors.count` as its last sector and is refused below.
    const std::uint64_t lastUnit = static_cast<std::uint64_t>(static_cast<std::uint32_t>(e->address)) + units - 1;
    const int first = sectors.SectorAt(static_cast<std::uint32_t>(e->address));
    const int last =
        lastUnit >= sectors.g.TotalUnits() ? sectors.count : sectors.SectorAt(static_cast<std::uint32_t>(lastUnit));
    if (first == 0 || last >= sectors.count) return kNotEnoughPlace;
    // The whole span must be free before any of it is marked. Elements placed earlier in this loop
    // count as taken, so two new elements with overlapping addresses are refused here.
    for (int k = first; k <= last; ++k)
      if (!sectors.IsFree(k)) return kFixedAddressTaken;
    package.layoutValid[location] = false;
    sectors.Mark(first, last);
  }
  return 0;
}

// The rest is placed as high as it fits, beginning at a sector start; sector 0 is never given out.
ResultCode CFlashLayout::PlaceFreeElements(CSectorOccupancy& sectors) {
  const int location = sectors.location;
  const FlashGeometry& g = sectors.g;
  for (int i = 0; i < package.Count(); ++i) {
    CELEMENT* e = package.GetAt(i);
    if (e->location != location || e->savedInPrinter || !IsTableContent(e->type) || e->address != -1) continue;
    const std::uint32_t units = UnitsOf(*e, location);
    if (units == 0) {
      // Address 0 only stands for "placed": SaveData would refuse -1, and it programs nothing for
      // an empty element.
      e->address = 0;
      continue;
    }
    int top = sectors.count - 1;
    // Tries the highest span first and moves below whatever blocks it. With eight sectors of
    // 0x2000 units, 0x3000 units end at 0x10000 and reach down to 0xD000, so sectors 6 and 7 are
    // tried. If 6 is taken, top becomes 5 and sectors 4 and 5 are next. Since top falls each
    // round, the search ends.
    for (;;) {
      const std::uint32_t end = g.SectorStart(top + 1);
      // When top has dropped to -1, end is 0 and less than any remaining size, so the search stops
      // here.
      if (top >= sectors.count || end < units) return kNotEnoughPlace;
      const int s = sectors.SectorAt(end - units);
      if (s == 0) return kNotEnoughPlace;
      int k = top;
      while (k >= s && sectors.IsFree(k)) --k;
      if (k >= s) {
        top = k - 1;
        continue;
      }
      // The element starts at the beginning of its lowest sector and any slack lies above it.
      // Whole sectors are reserved because erasing works by sector and would destroy a neighbour
      // sharing one.
      e->address = static_cast<std::int32_t>(g.SectorStart(s));
      package.layoutValid[location] = false;
      sectors.Mark(s, top);
      break;
    }
  }
  return 0;
}

// Counts the location's elements of every type, saved or not, because BuildEntryTable writes an
// entry for each.
ResultCode CFlashLayout::CheckEntryRoom(int location) const {
  const int maxEntries = IsShortTable(location) ? kMaxShortEntries : kMaxLongEntries;
  int entries = 0;
  for (int i = 0; i < package.Count(); ++i)
    if (package.GetAt(i)->location == location) ++entries;
  return entries > maxEntries ? kTooManyEntries : 0;
}

// ---- Saving the data ------------------------------------------------------------------------

ResultCode CFlashLayout::SaveData(int location) {
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  if (!LocationPresent(location)) return kLocationNotPresent;
  const int count = package.Count();
  counters.elementsTotal = count;
  counters.elementsDone = 0;
  for (int i = 0; i < count; ++i, ++counters.elementsDone) {
    CELEMENT* e = package.GetAt(i);
    if (e->location != location || e->savedInPrinter || !IsTableContent(e->type)) continue;
    if (e->address == -1) return kAddressNotAllocated;
    // There is nothing to program, but the element must still count as saved, or BuildEntryTable
    // would refuse the table.
    if (!e->HasData() || UnitsOf(*e, location) == 0) {
      e->savedInPrinter = true;
      continue;
    }
    const std::size_t unitBytes = IsWordAddressed(location) ? 2 : 1;
    if (e->data->size() < UnitsOf(*e, location) * unitBytes) return kFileSizeMismatch;  // never program past the buffer
    // The first failure ends the save. Elements finished before it keep savedInPrinter, so a
    // repeated call does not program them again.
    if (ResultCode r = SaveElement(*e, location); r != 0) return r;
  }
  return 0;
}

// Erases the sectors the element covers; while nothing is recorded, a sector already blank over
// the element's span is left alone.
ResultCode CFlashLayout::EraseElementSectors(const CELEMENT& e, int location) {
  const FlashGeometry& g = geometries[location];
  const std::uint32_t address = static_cast<std::uint32_t>(e.address);
  const std::uint32_t elementEnd = address + UnitsOf(e, location);
  int first = 0, last = 0;
  SectorOf(location, address, first);
  SectorOf(location, elementEnd - 1, last);
  // This is one less than the number of sectors, so unitsDone, which starts at 0, equals the total
  // while the last sector is being handled.
  counters.unitsTotal = last - first;
  ResultCode r = 0;
  for (int k = first; k <= last && r == 0; ++k) {
    counters.unitsDone = k - first;
    const std::uint32_t start = g.SectorStart(k);
    // A sector skipped as blank would leave no erase in the recording, although the flash it is
    // replayed on may hold data there.
    if (outputArray && !outputDropped) {
      r = link.EraseSector(location, start);
    } else {
      // In the last sector only the part up to the element's end has to be blank; what lies beyond
      // it does not force an erase.
      const std::uint32_t span = std::min(g.SectorStart(k + 1), elementEnd) - start;
      r = link.BlankCheck(location, start, span);
      // Only "not blank" leads to an erase, whose result replaces r. Another error from the check
      // ends the loop.
      if (r == kMemoryNotBlank) r = link.EraseSector(location, start);
    }
  }
  return r;
}

ResultCode CFlashLayout::SaveElement(CELEMENT& e, int location) {
  const std::uint32_t address = static_cast<std::uint32_t>(e.address);
  const std::uint32_t units = UnitsOf(e, location);
  const std::string where = std::string(" (") + LocationName(location) + ")";
  ResultCode failure = 0;
  // Each attempt starts with the erase again, because a failed write may have left the flash
  // partly programmed. When the attempts run out, the last error is returned.
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    setStatus("Erasing: " + e.name + where);
    // Set before the erase is tried and kept for the rest of the save, since even a failed erase
    // may have destroyed the old parameters.
    customErased = customErased || e.type == PARAMS_CUSTOM;
    ResultCode r = EraseElementSectors(e, location);
    setStatus("Programming: " + e.name + where);
    std::uint32_t written = 0;
    if (r == 0) {
      const auto& bytes = *e.data;
      // Erased flash reads as 0xFF, so data made up of nothing else is already in place after the
      // erase and is counted as written.
      const bool erasedAlready =
          std::all_of(bytes.begin(),
                      bytes.begin() + std::min<std::size_t>(bytes.size(), units * (IsWordAddressed(location) ? 2 : 1)),
                      [](std::uint8_t b) { return b == 0xFF; });
      if (erasedAlready)
        written = units;
      else
        r = link.WriteFlash(location, e.encryption, address, units, bytes.data(), written, e.packetSize,
                            kShortBlockLimit);
    }
    if (r != 0) {
      DropRecording();
      failure = r;
      continue;
    }
    e.savedInPrinter = true;
    if (written != units) {
      ShowMessage("CommandGenerator.cpp:Error OK,but Size are not equal.", "", DialogButtons::Ok, DialogIcon::Error);
      continue;
    }
    return 0;
  }
  return failure;
}

// ---- Writing the entry table ----------------------------------------------------------------

ResultCode CFlashLayout::BuildEntryTable(int location, std::vector<std::uint8_t>& table) {
  const int slot = SlotSize(location);
  table.assign(TableBytes(location), 0xFF);
  // Must come before the first slot is written, as SlotAt checks no bounds. The limit guarantees
  // that the end entry fits too.
  if (ResultCode r = CheckEntryRoom(location); r != 0) return r;
  const bool clearsProtection = link.Version() == 0 || link.Version() == 1;
  int entries = 0;
  for (int i = 0; i < package.Count(); ++i) {
    CELEMENT* e = package.GetAt(i);
    if (e->location != location) continue;
    if (clearsProtection) e->protectedFlag = 0;
    // The table must not point to data that was never programmed, so one unsaved element stops the
    // build before the flash is touched.
    if (!e->savedInPrinter) return kElementNotSaved;
    ++entries;
    // The counter was raised first, which keeps slot 0 free for the INDEX.
    WriteEntry(*e, SlotAt(table, entries, slot), location);
  }
  CELEMENT end;
  end.type = UNKNOWN_FILE;
  end.location = location;
  end.protectedFlag = 0;
  WriteEntry(end, SlotAt(table, entries + 1, slot), location);

  const std::size_t entryBytes = static_cast<std::size_t>(entries) * static_cast<std::size_t>(slot);
  // The INDEX is filled in last because its size and checksum depend on the finished entries.
  // Three elements in a short table give 96 bytes in slots 1 to 3, with the end entry in slot 4
  // outside the checksum.
  CELEMENT index;
  index.type = INDEX;
  index.location = location;
  index.protectedFlag = 0;
  // The first entry follows one slot after the INDEX: 32 bytes in a short table, and 32 words,
  // which are 64 bytes, in a long one.
  index.address = static_cast<std::int32_t>(TableStart(location) + 32);
  index.size = static_cast<std::uint32_t>(entryBytes);
  index.crc = Crc16(table.data() + slot, entryBytes, 0xFFFF);
  index.version = 2;
  index.name = IsShortTable(location) ? "Mcu Table Entry" : "Dsp Table Entry";
  WriteEntry(index, table.data(), location);
  return 0;
}

ResultCode CFlashLayout::EraseEntryTable(int location) {
  const std::uint32_t tableStart = TableStart(location);
  if (!IsShortTable(location)) return link.EraseSector(location, tableStart);
  int last = 0;
  // Offset 895 is the last byte of the 896-byte table. With sectors of 512 bytes it falls in the
  // second one, so both are erased.
  SectorOf(location, tableStart + 895, last);
  ResultCode r = 0;
  for (int k = geometries[location].tableSector; k <= last && r == 0; ++k)
    r = link.EraseSector(location, geometries[location].SectorStart(k));
  return r;
}

ResultCode CFlashLayout::WriteEntryTable(int location) {
  if (!LocationPresent(location)) return kLocationNotPresent;
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  std::vector<std::uint8_t> table;
  // Built completely in memory before the old table is erased, so a refusal here leaves the
  // printer's table intact.
  if (ResultCode r = BuildEntryTable(location, table); r != 0) return r;
  const std::uint32_t units =
      IsWordAddressed(location) ? static_cast<std::uint32_t>(table.size() / 2) : static_cast<std::uint32_t>(table.size());
  // The table gets the attempts an element gets: until it is whole, the location's INDEX is
  // invalid.
  ResultCode failure = 0;
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    std::uint32_t written = 0;
    ResultCode r = EraseEntryTable(location);
    if (r == 0)
      r = link.WriteFlash(location, NOT_CRYPTED, TableStart(location), units, table.data(), written, 0,
                          kShortBlockLimit);
    // The table counts as written only when the link reports all its units. A short write without
    // an error is tried again and, if it persists, ends as kTooManyErrors.
    if (r == 0 && written == units) {
      failure = 0;
      break;
    }
    DropRecording();
    failure = r != 0 ? r : kTooManyErrors;
  }
  package.layoutValid[location] = true;
  return failure;
}

}  // namespace varrow
