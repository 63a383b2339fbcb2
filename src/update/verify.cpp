/*
 * Checks a save by reducing the printer package to expected entries and data CRCs, letting the
 * generator overwrite that package from the printer, and comparing the two location by location.
 * Each asynchronous read is followed by wait() before the package or lastResult is looked at,
 * because the generator works on both meanwhile. The first mismatch ends the check with one
 * problem line; elements that passed before it stay in the outcome.
 */
#include "update/verify.h"

#include "package/element.h"
#include "results/crc16.h"
#include "update/entry_fields.h"

namespace varrow {
namespace {

constexpr int kTableLocations[] = {KIOSK_FLASH, DSP_FLASH, MCU_FLASH};

// What one element of the printer package should be after the save.
struct Expected {
  // Held by value, so it stays valid once the read-back has replaced the elements it was taken
  // from.
  std::string name;
  std::int32_t location = NO_LOCATION;
  EntryFields entry;
  VerifyCheck check = VerifyCheck::kEntryOnly;
  std::uint16_t dataCrc = 0xFFFF;
};

// Picks the strongest check the element allows. The order of the tests matters: an element without
// usable data is entry-only even when protected, and one both protected and enciphered counts as
// protected.
Expected ExpectedOf(const CELEMENT& e) {
  Expected x;
  x.name = e.name;
  x.location = e.location;
  x.entry = FieldsOf(e);
  const std::size_t bytes = ProgrammedBytes(e);
  // Data shorter than the programmed size, say 99 bytes where 100 are programmed, is not summed:
  // Crc16 would read past its end.
  if (!e.HasData() || bytes == 0 || e.data->size() < bytes) {
    x.check = VerifyCheck::kEntryOnly;
  } else if (e.protectedFlag == 1) {
    x.check = VerifyCheck::kProtected;
  } else if (e.encryption != NOT_CRYPTED) {
    x.check = VerifyCheck::kEnciphered;
  } else {
    x.check = VerifyCheck::kEntryAndData;
    // The start value 0xFFFF must be the same as for the read-back CRC below, or equal data would
    // compare as different.
    x.dataCrc = Crc16(e.data->data(), bytes, 0xFFFF);
  }
  return x;
}

std::string Hex(std::uint32_t value) { return FormatLine("0x%X", value); }

std::string Quoted(const std::string& name, std::int32_t location) {
  return "\"" + name + "\" (" + LocationName(location) + ")";
}

// The first field of the entry that differs, or "".
std::string EntryDifference(const EntryFields& got, const EntryFields& want) {
  if (got.name != want.name) return "name \"" + got.name + "\", \"" + want.name + "\" was written";
  if (got.typeCode != want.typeCode)
    return "type code " + Hex(got.typeCode) + ", " + Hex(want.typeCode) + " was written";
  if (got.address != want.address) return "address " + Hex(got.address) + ", " + Hex(want.address) + " was written";
  if (got.size != want.size)
    return "size " + std::to_string(got.size) + ", " + std::to_string(want.size) + " was written";
  if (got.crc != want.crc) return FormatLine("CRC 0x%04X, 0x%04X was written", got.crc, want.crc);
  return "";
}

const char* CheckText(VerifyCheck check) {
  switch (check) {
    case VerifyCheck::kEntryAndData:
      return "entry and data match";
    case VerifyCheck::kProtected:
      return "entry matches; protected, the monitor does not give its data back";
    case VerifyCheck::kEnciphered:
      return "entry matches; enciphered, its data is not compared";
    default:
      return "entry matches; no data was programmed by this update";
  }
}

}  // namespace

VerifyOutcome VerifyAfterSave(CommandGenerator& generator, UpdateLog& log, const std::function<void()>& wait) {
  VerifyOutcome outcome;
  CPackage& printer = generator.printerPackage;
  // Fills the outcome, closes the log section and returns a copy, so that a failing step can end
  // the function in one statement.
  auto fail = [&](const std::string& element, const std::string& problem) {
    outcome.passed = false;
    outcome.element = element;
    outcome.problem = problem;
    log.AppendLog("    -> %s", problem.c_str());
    log.AppendLog("****************** End of Verify ******************\n");
    return outcome;
  };

  log.AppendLog("\n****************** Verify ******************");
  // The read-back replaces the printer package, so what was programmed is kept first.
  std::vector<Expected> expected;
  // Keeps package order, on which the pairing by position below relies. Elements in I2C_FLASH or
  // in a location that is not present get no expectation.
  for (const auto& e : printer.Elements())
    if (generator.LocationPresent(e->location) && e->location != I2C_FLASH) expected.push_back(ExpectedOf(*e));

  log.AppendLog("Reading the file-entry tables back");
  // Cleared first, so that a flag found set afterwards comes from this read and not from an
  // earlier one.
  printer.tableRead.fill(false);
  generator.AsyncUpdateAll();
  wait();
  // Taken now because the data reads below overwrite lastResult; it explains a table that did not
  // arrive.
  const ResultCode tables = generator.lastResult.load();

  for (const int location : kTableLocations) {
    if (!generator.LocationPresent(location)) continue;
    if (!printer.tableRead[location])
      return fail(LocationName(location), std::string("the file-entry table of ") + LocationName(location) +
                                              " could not be read back: " + ResultText(tables));
    // Indices into the whole package, since AsyncReadFileData takes one; with elements 0 and 2 at
    // this location, k = 1 leads to index 2.
    std::vector<int> read;
    for (int i = 0; i < printer.Count(); ++i)
      if (printer.GetAt(i)->location == location) read.push_back(i);
    std::vector<const Expected*> wanted;
    for (const Expected& x : expected)
      if (x.location == location) wanted.push_back(&x);
    log.AppendLog("    - %s: %d file entries", LocationName(location), static_cast<int>(read.size()));
    // Equal counts also make wanted[k] valid in the loop below.
    if (read.size() != wanted.size())
      return fail(LocationName(location),
                  FormatLine("%s holds %d file entries, %d were written", LocationName(location),
                             static_cast<int>(read.size()), static_cast<int>(wanted.size())));

    // Entries are paired by position and not looked up by name, so the same entries in another
    // order are reported as a name difference.
    for (std::size_t k = 0; k < read.size(); ++k) {
      const Expected& want = *wanted[k];
      const CELEMENT& got = *printer.GetAt(read[k]);
      // Compared before any data is fetched, so a wrong entry costs no data read.
      if (const std::string difference = EntryDifference(FieldsOf(got), want.entry); !difference.empty())
        return fail(want.name, "the file entry of " + Quoted(want.name, location) + " differs: " + difference);
      if (want.check == VerifyCheck::kEntryAndData) {
        generator.AsyncReadFileData(read[k]);
        wait();
        // Looked up again after the read instead of relying on the reference taken before it.
        const CELEMENT* back = printer.GetAt(read[k]);
        const ResultCode r = generator.lastResult.load();
        // A read that reports success but leaves no data also fails; as its code 0 would explain
        // nothing, kLocationNotPresent supplies the text.
        if (r != 0 || !back || !back->HasData())
          return fail(want.name, "the data of " + Quoted(want.name, location) +
                                     " could not be read back: " + ResultText(r != 0 ? r : kLocationNotPresent));
        const std::uint16_t crc = Crc16(back->data->data(), ProgrammedBytes(*back), 0xFFFF);
        if (crc != want.dataCrc)
          return fail(want.name, "the data of " + Quoted(want.name, location) +
                                     FormatLine(" differs from what was programmed: CRC 0x%04X, 0x%04X was programmed",
                                                crc, want.dataCrc));
        log.AppendLog("    - %s: %s, data CRC=%04Xh", Quoted(want.name, location).c_str(), CheckText(want.check),
                      want.dataCrc);
      } else {
        log.AppendLog("    - %s: %s", Quoted(want.name, location).c_str(), CheckText(want.check));
      }
      // Reached only after the element's checks passed, so the list never contains the one that
      // failed.
      outcome.elements.push_back({want.name, location, want.check, want.dataCrc});
    }
  }
  log.AppendLog("****************** End of Verify ******************\n");
  outcome.passed = true;
  return outcome;
}

}  // namespace varrow
