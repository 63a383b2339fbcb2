#include "update/skip_unchanged.h"

#include <array>

#include "results/crc16.h"

namespace varrow {
namespace {

// Name, type, size and CRC as the table entries carry them.
bool SameEntry(const EntryMetadata& a, const EntryMetadata& b) {
  return a.location == b.location && a.type == b.type && a.size == b.size && (a.crc & 0xFFFF) == (b.crc & 0xFFFF) &&
         FieldsOf(a).name == FieldsOf(b).name;
}

const CELEMENT* MatchIn(const CPackage& fresh, const CELEMENT& printed) {
  for (const auto& e : fresh.Elements())
    if (SameEntry(MetadataOf(*e), MetadataOf(printed))) return e.get();
  return nullptr;
}

}  // namespace

std::vector<UnchangedEntry> FindUnchanged(CommandGenerator& generator, const CPackage& fresh, UpdateLog& log,
                                          const std::function<void()>& wait) {
  std::vector<UnchangedEntry> unchanged;
  CPackage& printer = generator.printerPackage;
  for (int i = 0; i < printer.Count(); ++i) {
    const CELEMENT* e = printer.GetAt(i);
    if (!e || !e->savedInPrinter || !IsTableContent(e->type) || e->location < 0 || e->location >= kLocationCount ||
        !printer.tableRead[static_cast<std::size_t>(e->location)])
      continue;
    // The custom parameters are merged with the package's: what the merge gives is compared
    // with the printer's entry later.
    const bool merged = e->type == PARAMS_CUSTOM && fresh.CountParamsCustom() > 0;
    if (!merged && !MatchIn(fresh, *e)) continue;
    const char* where = LocationName(e->location);
    // The monitor does not give protected data back: its entry has to do.
    if (e->protectedFlag == 1) {
      unchanged.push_back({MetadataOf(*e), false});
      continue;
    }
    ResultCode read = 0;
    if (!e->HasData()) {
      generator.AsyncReadFileData(i);
      wait();
      read = generator.lastResult.load();
    }
    e = printer.GetAt(i);
    if (!e || !e->HasData() || read != 0) {
      log.AppendLog("    - %s (%s): its data could not be read back (Error Code=%08Xh), so it is programmed",
                    e ? e->name.c_str() : "", where, read);
      continue;
    }
    const std::uint16_t crc = ElementDataCrc(e->data->data(), e->data->size());
    if (crc != (e->crc & 0xFFFF)) {
      log.AppendLog("    - %s (%s): its data reads back with CRC %04Xh, its entry says %04Xh, so it is programmed",
                    e->name.c_str(), where, crc, static_cast<unsigned>(e->crc & 0xFFFF));
      continue;
    }
    unchanged.push_back({MetadataOf(*e), true});
  }
  return unchanged;
}

std::vector<SkippedElement> KeepUnchanged(CommandGenerator& generator, const std::vector<UnchangedEntry>& unchanged,
                                          UpdateLog& log) {
  CPackage& printer = generator.printerPackage;
  struct Candidate {
    CELEMENT* element;
    const UnchangedEntry* entry;
  };
  std::vector<Candidate> candidates;
  // An entry whose element survived the merge is still in the table: matching it would point two
  // entries at the same flash.
  std::vector<bool> used(unchanged.size(), false);
  for (std::size_t k = 0; k < unchanged.size(); ++k)
    for (const auto& e : printer.Elements())
      used[k] =
          used[k] || (e->savedInPrinter && e->location == unchanged[k].location && e->address == unchanged[k].address);
  std::array<bool, kLocationCount> touched{};
  for (int i = 0; i < printer.Count(); ++i) {
    CELEMENT* e = printer.GetAt(i);
    if (e->savedInPrinter || !IsTableContent(e->type) || e->location < 0 || e->location >= kLocationCount) continue;
    for (std::size_t k = 0; k < unchanged.size(); ++k) {
      if (used[k] || !SameEntry(unchanged[k], MetadataOf(*e))) continue;
      used[k] = true;
      candidates.push_back({e, &unchanged[k]});
      touched[static_cast<std::size_t>(e->location)] = true;
      break;
    }
  }
  if (candidates.empty()) return {};

  // Where the save would place everything it programs, found on the printer package itself and
  // then undone: an element is only kept where it would be programmed anyway.
  std::vector<std::int32_t> addresses;
  for (const auto& e : printer.Elements()) addresses.push_back(e->address);
  const auto layoutValid = printer.layoutValid;
  std::array<bool, kLocationCount> placed{};
  for (int location = 0; location < kLocationCount; ++location)
    placed[static_cast<std::size_t>(location)] =
        touched[static_cast<std::size_t>(location)] && generator.PlaceNewElements(location) == 0;
  std::vector<std::int32_t> planned;
  for (const Candidate& c : candidates) planned.push_back(c.element->address);
  std::size_t k = 0;
  for (const auto& e : printer.Elements()) e->address = addresses[k++];
  printer.layoutValid = layoutValid;

  std::vector<SkippedElement> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    CELEMENT& e = *candidates[i].element;
    const UnchangedEntry& entry = *candidates[i].entry;
    const char* where = LocationName(e.location);
    if (!placed[static_cast<std::size_t>(e.location)] || planned[i] != entry.address) {
      log.AppendLog("    - %s (%s): unchanged, but the new layout moves it, so it is programmed", e.name.c_str(),
                    where);
      continue;
    }
    e.address = entry.address;
    e.version = entry.version;
    e.protectedFlag = entry.protectedFlag;
    e.savedInPrinter = true;
    log.AppendLog("Skipped, unchanged in the printer: %s (%s)%s", e.name.c_str(), where,
                  entry.dataChecked ? "" : ", protected: judged by its table entry");
    kept.push_back({e.name, e.location, entry.dataChecked});
  }
  return kept;
}

}  // namespace varrow
