#pragma once
#include <string>
#include <vector>

#include "sim/custom_params.h"
#include "sim/layout.h"
#include "sim/printer_types.h"

namespace varrow::sim {

struct ElementReport {
  TableEntry entry;
  bool inFlash = false;       // address and size lie inside the flash
  std::uint16_t dataCrc = 0;  // CRC-16 from 0xFFFF over the element's bytes in flash
};

struct LocationReport {
  int location = kMcu;
  std::uint32_t tableStart = 0;
  DecodedTable table;
  std::vector<ElementReport> elements;
  std::vector<std::string> overlaps;  // element/element, element/table and reserved-sector clashes
};

struct InspectReport {
  std::string profile;
  std::vector<LocationReport> locations;
  bool hasCustom = false;
  std::string customName;
  DecodedCustomParams custom;
  std::vector<std::string> violations;
  std::size_t printedBytes = 0;
  bool pld = false;
  Bytes gpt;
  std::size_t pldRecords = 0;
  std::string error;  // a state that could not be read
};

// The tables and elements of every present location of `flashes`.
InspectReport InspectFlashes(const Profile& profile, const FlashSet& flashes);

// Human-readable text of a report.
std::string FormatReport(const InspectReport& report);
// The same as one JSON document.
std::string FormatReportJson(const InspectReport& report);

}  // namespace varrow::sim
