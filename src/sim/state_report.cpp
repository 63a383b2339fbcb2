/*
 * Turns the flash contents of a simulated printer into a report and prints a report as text.
 * InspectFlashes decodes the table of each present location, checks its entries against the flash,
 * the table and one another, and decodes the first custom parameter element that lies inside a
 * flash. FormatReport works from the finished report alone. Violations, printed bytes, PLD data
 * and the error text are not filled in here, so a caller sets them between the two calls if they
 * are to appear.
 */
#include "sim/state_report.h"

#include <cstdarg>
#include <cstdio>

#include "results/crc16.h"

namespace varrow::sim {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result holds at most 511 characters, since vsnprintf counts the terminating zero within the
// buffer size.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string HexBytes(const Bytes& b) {
  std::string s;
  // The separator depends on whether text exists yet, so bytes 0x0A and 0xFF give "0A FF" with no
  // stray blank.
  for (std::uint8_t x : b) s += Format(s.empty() ? "%02X" : " %02X", x);
  return s.empty() ? "(none)" : s;
}

}  // namespace

InspectReport InspectFlashes(const Profile& profile, const FlashSet& flashes) {
  InspectReport report;
  report.profile = profile.name;
  for (int location : {kMcu, kDsp, kKiosk}) {
    const auto& f = flashes[static_cast<std::size_t>(location)];
    if (!f) continue;
    const SimFlash& flash = *f;
    LocationReport lr;
    lr.location = location;
    lr.tableStart = TableStart(profile, flash);
    const std::size_t from = static_cast<std::size_t>(lr.tableStart) * flash.UnitBytes();
    // The inner min keeps the unsigned subtraction from wrapping: a start of 0x900 in a flash of
    // 0x800 bytes gives length 0, not a huge number.
    const std::size_t length = std::min(flash.Data().size() - std::min(from, flash.Data().size()),
                                        LongTable(location) ? kLongTableBytes : kShortTableBytes);
    lr.table = DecodeTable(flash.Data().data() + from, length, LongTable(location));
    const std::uint32_t tableEnd = lr.tableStart + TableUnits(location);
    for (const TableEntry& e : lr.table.entries) {
      ElementReport er;
      er.entry = e;
      // Table sizes count bytes while addresses count flash units, so 512 bytes in a flash with
      // 2-byte units cover 256 units.
      const std::uint64_t units = e.size / static_cast<std::uint32_t>(flash.UnitBytes());
      er.inFlash = e.address != 0xFFFFFFFF && flash.InRange(e.address, units);
      if (er.inFlash) {
        const Bytes data = flash.Read(e.address, static_cast<std::uint32_t>(units));
        er.dataCrc = Crc16(data.data(), data.size(), 0xFFFF);
        // Both ranges exclude their end, so an element ending exactly at tableStart does not
        // clash. An element of zero units is skipped first, because an address inside the table
        // would otherwise count as an overlap.
        if (units && e.address < tableEnd && e.address + units > lr.tableStart)
          lr.overlaps.push_back("\"" + e.name + "\" overlaps the file-entry table");
        if (units && !flash.Usable(e.address, static_cast<std::uint32_t>(units)))
          lr.overlaps.push_back("\"" + e.name + "\" lies in a reserved sector");
        if (units && flash.SectorOf(e.address) == 0) lr.overlaps.push_back("\"" + e.name + "\" begins in sector 0");
      }
      lr.elements.push_back(er);
    }
    // Starting j after i reports a pair once and never compares an element with itself.
    for (std::size_t i = 0; i < lr.elements.size(); ++i) {
      for (std::size_t j = i + 1; j < lr.elements.size(); ++j) {
        const TableEntry& a = lr.elements[i].entry;
        const TableEntry& b = lr.elements[j].entry;
        if (!lr.elements[i].inFlash || !lr.elements[j].inFlash) continue;
        const std::uint64_t aEnd = a.address + a.size / static_cast<std::uint32_t>(flash.UnitBytes());
        const std::uint64_t bEnd = b.address + b.size / static_cast<std::uint32_t>(flash.UnitBytes());
        // The last two conditions drop empty elements: one at 0x120 inside 0x100..0x200 would pass
        // the first two although it occupies nothing.
        if (a.address < bEnd && b.address < aEnd && aEnd > a.address && bEnd > b.address)
          lr.overlaps.push_back("\"" + a.name + "\" overlaps \"" + b.name + "\"");
      }
    }
    // The first match wins across all locations, in the order of the outer loop. The inFlash test
    // has to come before the Read below.
    for (const ElementReport& er : lr.elements) {
      if (er.entry.type != kTypeParamsCustom || report.hasCustom || !er.inFlash) continue;
      report.hasCustom = true;
      report.customName = er.entry.name;
      report.custom = DecodeCustomParams(
          flash.Read(er.entry.address, er.entry.size / static_cast<std::uint32_t>(flash.UnitBytes())));
    }
    report.locations.push_back(std::move(lr));
  }
  return report;
}

// A report with an error yields that single line and nothing else.
std::string FormatReport(const InspectReport& r) {
  std::string out;
  if (!r.error.empty()) return "error: " + r.error + "\n";
  out += "Printer profile: " + r.profile + "\n";
  for (const LocationReport& lr : r.locations) {
    const DecodedTable& t = lr.table;
    out += Format("\n%s: table at 0x%X\n", LocationName(lr.location), lr.tableStart);
    out += Format("  INDEX entry: %s\n", t.indexFound ? "found" : "missing");
    // Without an INDEX entry the size, CRC and end lines are left out, as they would describe no
    // entry.
    if (t.indexFound) {
      out += Format("  INDEX size: %s\n", t.sizeValid ? "valid" : "out of range");
      out += Format("  INDEX CRC: %s (stored 0x%04X, computed 0x%04X)\n", t.crcValid ? "valid" : "INVALID", t.indexCrc,
                    t.computedCrc);
      out += Format("  end entry: %s\n", t.endFound ? "found" : "NOT FOUND");
    }
    out += Format("  elements: %zu\n", lr.elements.size());
    for (const ElementReport& er : lr.elements) {
      const TableEntry& e = er.entry;
      out += Format("    %-22s %-13s %-9s address 0x%06X size %7u version %5u CRC 0x%04X", e.name.c_str(),
                    TypeName(e.type), e.protectedBit ? "protected" : "-", e.address, e.size, e.version, e.crc);
      if (!er.inFlash) {
        out += " data outside the flash\n";
      } else {
        out += Format(" data CRC 0x%04X%s\n", er.dataCrc, er.dataCrc == e.crc ? "" : " (differs)");
      }
    }
    out += "  overlaps: " + std::string(lr.overlaps.empty() ? "none" : "") + "\n";
    for (const std::string& o : lr.overlaps) out += "    " + o + "\n";
  }
  if (r.hasCustom) {
    const DecodedCustomParams& c = r.custom;
    out += "\nCustom parameters (" + r.customName + "):\n";
    if (c.empty) {
      out += "  empty\n";
    } else {
      out += Format("  CRC: %s (field 0x%04X, computed 0x%04X)\n", c.crcValid ? "valid" : "INVALID", c.crcField,
                    c.computedCrc);
      out += Format("  size field: %u\n", c.sizeField);
      if (!c.problem.empty()) out += "  problem: " + c.problem + "\n";
      out += Format("  settings (P=%u): %s\n", c.settingsLength, HexBytes(c.params.settings).c_str());
      // A block without a calibration section is told apart from one whose section is empty, which
      // prints "(none)".
      if (c.params.noCalibration) {
        out += "  calibration: no section (O=0xFF)\n";
      } else {
        out += Format("  calibration (O=%u): %s\n", c.calibrationLength, HexBytes(c.params.calibration).c_str());
      }
    }
  }
  if (r.pld) {
    // With pld set, gpt must hold at least 80 bytes: the end iterator is exclusive, so this takes
    // bytes 69 to 78, and the next line reads byte 79.
    out += "\nGPT serial number: " + HexBytes(Bytes(r.gpt.begin() + 69, r.gpt.begin() + 79)) + "\n";
    out += Format("GPT tested flag: %02X\n", r.gpt[79]);
    out += Format("firmware records received: %zu\n", r.pldRecords);
  }
  out += Format("\nprinted bytes: %zu\n", r.printedBytes);
  out += Format("violations: %zu\n", r.violations.size());
  for (const std::string& v : r.violations) out += "  " + v + "\n";
  return out;
}

}  // namespace varrow::sim
