#pragma once
#include <cstdint>
#include <string>

#include "package/package.h"
#include "update/update_log.h"

namespace varrow {

// The customer settings block of a PARAMS_CUSTOM element, big-endian:
//   0: CRC-16 of bytes 4..size-1   2: size in use (header included)
//   4: P, then P-1 settings bytes   4+P: O, then O-1 calibration bytes (O = 0xFF: none)   then 0xFF.
// Merging keeps the printer's calibration with the package's settings. Every step is logged.
class CCustomParamMerge {
 public:
  explicit CCustomParamMerge(UpdateLog& log) : log(log) {}

  bool MergeCustomParams(CPackage& newPackage, CPackage& printerPackage, bool removeCustomParams,
                         bool removeCustomCalib);
  void RemoveCustomParts(CPackage& package, bool removeParameters, bool removeOptos);
  bool ValidateCustomParams(CELEMENT* element, CPackage& package);
  void UpdateCustomHeader(CELEMENT& element, std::uint32_t sectionBytes);
  void DumpCustomParams(const std::string& title, const CELEMENT* element);

 private:
  UpdateLog& log;
};

}  // namespace varrow
