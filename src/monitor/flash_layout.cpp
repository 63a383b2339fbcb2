#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "monitor/command_generator.h"
#include "platform/dialogs.h"
#include "results/crc16.h"

namespace varrow {
namespace {

constexpr int kSaveAttempts = 5;
constexpr int kShortBlockLimit = 10;
constexpr int kMaxShortEntries = 26;
constexpr int kMaxLongEntries = 62;

bool IsTableContent(std::int32_t type) { return type != INDEX && type != FILE_EMPTY && type != UNKNOWN_FILE; }

bool IsShortTable(int location) { return location == MCU_FLASH || location == KIOSK_FLASH; }

std::size_t TableBytes(int location) { return IsShortTable(location) ? kShortTableBytes : kLongTableBytes; }
int SlotSize(int location) { return IsShortTable(location) ? kShortSlot : kLongSlot; }

ResultCode ReadEntry(CELEMENT& element, const std::uint8_t* slot, int location) {
  ResultCode r = IsShortTable(location) ? element.ReadMcuEntry(slot) : element.ReadDspEntry(slot);
  element.location = location;
  return r;
}

ResultCode WriteEntry(CELEMENT& element, std::uint8_t* slot, int location) {
  return IsShortTable(location) ? element.WriteMcuEntry(slot) : element.WriteDspEntry(slot);
}

}  // namespace

std::uint32_t CommandGenerator::UnitsOf(const CELEMENT& element, int location) const {
  return IsWordAddressed(location) ? element.size / 2 : element.size;
}

std::uint32_t CommandGenerator::TableStart(int location) const {
  return geometries[location].SectorStart(geometries[location].tableSector);
}

ResultCode CommandGenerator::ObtainGeometry(int location) {
  if (geometryKnown[location]) return 0;
  ResultCode r = link.ReadGeometry(location, geometries[location]);
  if (r == 0) geometryKnown[location] = true;
  return r;
}

ResultCode CommandGenerator::SectorStart(int location, int sector, std::uint32_t& address) {
  if (!LocationPresent(location)) return lastResult = kLocationNotPresent;
  if (!geometryKnown[location]) return lastResult = kGeometryNotUpdated;
  if (sector < 0 || sector > geometries[location].sectorCount) return lastResult = kSectorNotAllocated;
  address = geometries[location].SectorStart(sector);
  return lastResult = 0;
}

ResultCode CommandGenerator::SectorOf(int location, std::uint32_t address, int& sector) {
  if (!LocationPresent(location)) return lastResult = kLocationNotPresent;
  if (!geometryKnown[location]) return lastResult = kGeometryNotUpdated;
  const FlashGeometry& g = geometries[location];
  std::uint32_t start = 0;
  sector = 0;
  while (sector < g.sectorCount && address >= start + g.sectorSizes[sector]) start += g.sectorSizes[sector++];
  return lastResult = 0;
}

ResultCode CommandGenerator::ReadEntryTable(int location) {
  if (location != MCU_FLASH && location != KIOSK_FLASH && location != DSP_FLASH) return kWrongFlashType;
  if (!LocationPresent(location)) return kLocationNotPresent;
  if (ResultCode r = ObtainGeometry(location); r != 0) return r;
  const std::size_t tableBytes = TableBytes(location);
  const int slot = SlotSize(location);
  std::vector<std::uint8_t> table(tableBytes, 0xFF);
  const std::uint32_t units =
      IsWordAddressed(location) ? static_cast<std::uint32_t>(tableBytes / 2) : static_cast<std::uint32_t>(tableBytes);
  tableErased[location] = false;
  if (ResultCode r = link.ReadFlash(location, TableStart(location), units, table.data(), 0); r != 0) return r;
  tableErased[location] = std::all_of(table.begin(), table.end(), [](std::uint8_t b) { return b == 0xFF; });

  CELEMENT index;
  if (ReadEntry(index, table.data(), location) != 0 || index.type != INDEX) return kFirstEntryNotIndex;
  const std::size_t maxBytes = tableBytes - static_cast<std::size_t>(slot);
  if (index.size > maxBytes) return kEntrySizeWrong;
  const int count = static_cast<int>(index.size) / slot;
  const std::size_t entryBytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(slot);
  if (Crc16(table.data() + slot, entryBytes, 0xFFFF) != (index.crc & 0xFFFF)) return kEntryCorrupted;

  // The location's elements are replaced now; until its end entry is found it is not read.
  printerPackage.tableRead[location] = false;
  printerPackage.RemoveByLocation(location);
  // A size is only believed within the location's flash: its data is read into memory later.
  const std::uint64_t flashBytes = static_cast<std::uint64_t>(geometries[location].TotalUnits()) *
                                   (IsWordAddressed(location) ? 2u : 1u);
  for (int i = 1; i <= count; ++i) {
    auto element = std::make_unique<CELEMENT>();
    ReadEntry(*element, table.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(slot), location);
    if (element->size > flashBytes) {
      printerPackage.RemoveByLocation(location);
      return kEntryOutOfRange;
    }
    element->savedInPrinter = true;
    element->headerUpToDate = true;
    element->architecture = link.Family();
    printerPackage.AddTail(std::move(element));
  }
  // A full table has no room left for its end entry: that is a missing end entry, not a read
  // past the table.
  const std::size_t endSlot = static_cast<std::size_t>(count + 1) * static_cast<std::size_t>(slot);
  CELEMENT end;
  if (endSlot + static_cast<std::size_t>(slot) > tableBytes || ReadEntry(end, table.data() + endSlot, location) != 0 ||
      end.type != UNKNOWN_FILE)
    return kEntryEndNotFound;
  printerPackage.tableRead[location] = true;
  printerPackage.layoutValid[location] = true;
  return 0;
}

ResultCode CommandGenerator::AddressAttribution(int location) {
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  if (!LocationPresent(location)) return kLocationNotPresent;
  const FlashGeometry& g = geometries[location];
  const int sectors = g.sectorCount;
  std::vector<bool> occupied;
  try {
    occupied.assign(static_cast<std::size_t>(sectors) + 1, false);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  auto isFree = [&](int k) {
    return k >= 0 && k < sectors && !occupied[static_cast<std::size_t>(k)] && g.sectorStates[k] == 0;
  };
  auto sectorOf = [&](std::uint32_t address) {
    int k = 0;
    SectorOf(location, address, k);
    return k;
  };
  auto mark = [&](int first, int last) {
    for (int k = std::max(first, 0); k <= last && k < sectors; ++k) occupied[static_cast<std::size_t>(k)] = true;
  };

  const std::uint32_t tableStart = TableStart(location);
  mark(g.tableSector, sectorOf(tableStart + 895));

  const int count = printerPackage.Count();
  for (int i = 0; i < count; ++i) {
    CELEMENT* e = printerPackage.GetAt(i);
    if (e->location != location || !e->savedInPrinter) continue;
    if (e->address == -1) return kSavedWithoutAddress;
    const std::uint32_t units = UnitsOf(*e, location);
    if (units != 0)
      mark(sectorOf(static_cast<std::uint32_t>(e->address)),
           sectorOf(static_cast<std::uint32_t>(e->address) + units - 1));
  }
  for (int i = 0; i < count; ++i) {
    CELEMENT* e = printerPackage.GetAt(i);
    if (e->location != location || e->savedInPrinter || !IsTableContent(e->type)) continue;
    const std::int32_t fixed = FixedAddress(e->type, location);
    const std::uint32_t units = UnitsOf(*e, location);
    if ((e->address == -1 && fixed == -1) || units == 0) continue;
    if (e->address == -1) e->address = fixed;
    const std::uint64_t lastUnit = static_cast<std::uint64_t>(static_cast<std::uint32_t>(e->address)) + units - 1;
    const int first = sectorOf(static_cast<std::uint32_t>(e->address));
    const int last = lastUnit >= g.TotalUnits() ? sectors : sectorOf(static_cast<std::uint32_t>(lastUnit));
    if (first == 0 || last >= sectors) return kNotEnoughPlace;
    for (int k = first; k <= last; ++k)
      if (!isFree(k)) return kFixedAddressTaken;
    printerPackage.layoutValid[location] = false;
    mark(first, last);
  }
  for (int i = 0; i < count; ++i) {
    CELEMENT* e = printerPackage.GetAt(i);
    if (e->location != location || e->savedInPrinter || !IsTableContent(e->type) || e->address != -1) continue;
    const std::uint32_t units = UnitsOf(*e, location);
    if (units == 0) {
      e->address = 0;
      continue;
    }
    // Placed as high as it fits, beginning at a sector start; sector 0 is never given out.
    int top = sectors - 1;
    for (;;) {
      const std::uint32_t end = g.SectorStart(top + 1);
      if (top >= sectors || end < units) return kNotEnoughPlace;
      const int s = sectorOf(end - units);
      if (s == 0) return kNotEnoughPlace;
      int k = top;
      while (k >= s && isFree(k)) --k;
      if (k >= s) {
        top = k - 1;
        continue;
      }
      e->address = static_cast<std::int32_t>(g.SectorStart(s));
      printerPackage.layoutValid[location] = false;
      mark(s, top);
      break;
    }
  }
  return 0;
}

ResultCode CommandGenerator::SaveElement(CELEMENT& e, int location) {
  const FlashGeometry& g = geometries[location];
  const std::uint32_t address = static_cast<std::uint32_t>(e.address);
  const std::uint32_t units = UnitsOf(e, location);
  const std::uint32_t elementEnd = address + units;
  const std::string where = std::string(" (") + LocationName(location) + ")";
  ResultCode failure = 0;
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    int first = 0, last = 0;
    SectorOf(location, address, first);
    SectorOf(location, elementEnd - 1, last);
    SetStatus("Erasing: " + e.name + where);
    unitsTotal = last - first;
    ResultCode r = 0;
    for (int k = first; k <= last && r == 0; ++k) {
      unitsDone = k - first;
      const std::uint32_t start = g.SectorStart(k);
      if (outputArray && !outputDropped) {
        r = link.EraseSector(location, start);
      } else {
        const std::uint32_t span = std::min(g.SectorStart(k + 1), elementEnd) - start;
        r = link.BlankCheck(location, start, span);
        if (r == kMemoryNotBlank) r = link.EraseSector(location, start);
      }
    }
    SetStatus("Programming: " + e.name + where);
    std::uint32_t written = 0;
    if (r == 0) {
      const auto& bytes = *e.data;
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
      // What was recorded no longer tells the whole story; later sectors are checked again.
      outputDropped = outputArray != nullptr;
      link.capture = nullptr;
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

ResultCode CommandGenerator::SaveData(int location) {
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  if (!LocationPresent(location)) return kLocationNotPresent;
  const int count = printerPackage.Count();
  elementsTotal = count;
  elementsDone = 0;
  for (int i = 0; i < count; ++i, ++elementsDone) {
    CELEMENT* e = printerPackage.GetAt(i);
    if (e->location != location || e->savedInPrinter || !IsTableContent(e->type)) continue;
    if (e->address == -1) return kAddressNotAllocated;
    if (!e->HasData() || UnitsOf(*e, location) == 0) {
      e->savedInPrinter = true;
      continue;
    }
    const std::size_t unitBytes = IsWordAddressed(location) ? 2 : 1;
    if (e->data->size() < UnitsOf(*e, location) * unitBytes) return kFileSizeMismatch;  // never program past the buffer
    if (ResultCode r = SaveElement(*e, location); r != 0) return r;
  }
  return 0;
}

ResultCode CommandGenerator::CheckEntryRoom(int location) const {
  const int maxEntries = IsShortTable(location) ? kMaxShortEntries : kMaxLongEntries;
  int entries = 0;
  for (int i = 0; i < printerPackage.Count(); ++i)
    if (printerPackage.GetAt(i)->location == location) ++entries;
  return entries > maxEntries ? kTooManyEntries : 0;
}

ResultCode CommandGenerator::BuildEntryTable(int location, std::vector<std::uint8_t>& table) {
  const int slot = SlotSize(location);
  table.assign(TableBytes(location), 0xFF);
  if (ResultCode r = CheckEntryRoom(location); r != 0) return r;
  const bool clearsProtection = link.Version() == 0 || link.Version() == 1;
  int entries = 0;
  for (int i = 0; i < printerPackage.Count(); ++i) {
    CELEMENT* e = printerPackage.GetAt(i);
    if (e->location != location) continue;
    if (clearsProtection) e->protectedFlag = 0;
    if (!e->savedInPrinter) return kElementNotSaved;
    ++entries;
    WriteEntry(*e, table.data() + static_cast<std::size_t>(entries) * static_cast<std::size_t>(slot), location);
  }
  CELEMENT end;
  end.type = UNKNOWN_FILE;
  end.location = location;
  end.protectedFlag = 0;
  WriteEntry(end, table.data() + static_cast<std::size_t>(entries + 1) * static_cast<std::size_t>(slot), location);

  const std::size_t entryBytes = static_cast<std::size_t>(entries) * static_cast<std::size_t>(slot);
  CELEMENT index;
  index.type = INDEX;
  index.location = location;
  index.protectedFlag = 0;
  index.address = static_cast<std::int32_t>(TableStart(location) + 32);
  index.size = static_cast<std::uint32_t>(entryBytes);
  index.crc = Crc16(table.data() + slot, entryBytes, 0xFFFF);
  index.version = 2;
  index.name = IsShortTable(location) ? "Mcu Table Entry" : "Dsp Table Entry";
  WriteEntry(index, table.data(), location);
  return 0;
}

ResultCode CommandGenerator::EraseEntryTable(int location) {
  const std::uint32_t tableStart = TableStart(location);
  if (!IsShortTable(location)) return link.EraseSector(location, tableStart);
  int last = 0;
  SectorOf(location, tableStart + 895, last);
  ResultCode r = 0;
  for (int k = geometries[location].tableSector; k <= last && r == 0; ++k)
    r = link.EraseSector(location, geometries[location].SectorStart(k));
  return r;
}

ResultCode CommandGenerator::WriteEntryTable(int location) {
  if (!LocationPresent(location)) return kLocationNotPresent;
  if (!geometryKnown[location]) return kGeometryNotUpdated;
  std::vector<std::uint8_t> table;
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
    if (r == 0 && written == units) {
      failure = 0;
      break;
    }
    outputDropped = outputArray != nullptr;
    link.capture = nullptr;
    failure = r != 0 ? r : kTooManyErrors;
  }
  printerPackage.layoutValid[location] = true;
  return failure;
}

}  // namespace varrow
