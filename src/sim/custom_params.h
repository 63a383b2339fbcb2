#pragma once
#include <cstdint>
#include <string>

#include "sim/entries.h"

namespace varrow::sim {

// The customer parameter block held in a PARAMS_CUSTOM element: CRC and size (high byte first),
// then the settings section (P, P-1 bytes) and the calibration section (O, O-1 bytes), 0xFF after.
struct CustomParams {
  Bytes settings;
  Bytes calibration;
  bool noCalibration = false;  // O = 0xFF: no calibration section at all
};

// The element data of `elementSize` bytes; false when the sections do not fit.
bool BuildCustomParams(const CustomParams& params, std::size_t elementSize, Bytes& data);

struct DecodedCustomParams {
  bool empty = false;      // CRC or size field 0xFFFF
  bool sizeValid = false;  // size field within the data and sections within the size
  bool crcValid = false;
  std::uint16_t crcField = 0, sizeField = 0, computedCrc = 0;
  std::uint8_t settingsLength = 0, calibrationLength = 0;  // P and O as stored
  CustomParams params;
  std::string problem;
};
DecodedCustomParams DecodeCustomParams(const Bytes& data);

}  // namespace varrow::sim
