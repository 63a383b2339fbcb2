/*
 * Packs the two customer parameter sections into a fixed-size element and unpacks them again. Both
 * directions share one layout: a 4-byte header, then sections whose length byte counts itself,
 * with the CRC covering only the bytes after the header up to the used size. Decoding reports
 * trouble in its result instead of failing.
 */
#include "sim/custom_params.h"

#include "results/crc16.h"

namespace varrow::sim {

bool BuildCustomParams(const CustomParams& params, std::size_t elementSize, Bytes& data) {
  const std::size_t p = params.settings.size() + 1;
  const std::size_t o = params.noCalibration ? 1 : params.calibration.size() + 1;
  // 0xFF is kept for "no calibration", so lengths stop at 0xFE. With 3 settings and 2 calibration
  // bytes, p is 4, o is 3 and 11 bytes are needed.
  if (p > 0xFE || (!params.noCalibration && o > 0xFE) || 4 + p + o > elementSize) return false;
  data.assign(elementSize, 0xFF);
  std::size_t at = 4;
  data[at++] = static_cast<std::uint8_t>(p);
  for (std::uint8_t b : params.settings) data[at++] = b;
  if (params.noCalibration) {
    data[at++] = 0xFF;
  } else {
    data[at++] = static_cast<std::uint8_t>(o);
    for (std::uint8_t b : params.calibration) data[at++] = b;
  }
  const std::size_t used = at;
  // In that example the CRC covers 7 bytes; the 0xFF filling stays outside.
  const std::uint16_t crc = Crc16(data.data() + 4, used - 4, 0xFFFF);
  data[0] = static_cast<std::uint8_t>(crc >> 8);
  data[1] = static_cast<std::uint8_t>(crc);
  data[2] = static_cast<std::uint8_t>(used >> 8);
  data[3] = static_cast<std::uint8_t>(used);
  return true;
}

DecodedCustomParams DecodeCustomParams(const Bytes& data) {
  DecodedCustomParams d;
  if (data.size() < 5) {
    d.problem = "block shorter than its header";
    return d;
  }
  d.crcField = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  d.sizeField = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
  if (d.crcField == 0xFFFF || d.sizeField == 0xFFFF) {
    d.empty = true;
    return d;
  }
  if (d.sizeField > data.size() || d.sizeField < 5) {
    d.problem = "size field " + std::to_string(d.sizeField) + " out of range";
    return d;
  }
  // The range check above must come first, or this could read past the data.
  d.computedCrc = Crc16(data.data() + 4, d.sizeField - 4u, 0xFFFF);
  d.crcValid = d.computedCrc == d.crcField;
  d.settingsLength = data[4];
  const std::size_t p = d.settingsLength;
  // The strict limit leaves room for the calibration length byte: with size 11, p may be 6 but not
  // 7.
  if (p == 0 || 4 + p >= d.sizeField) {
    d.problem = "settings length " + std::to_string(p) + " does not fit the size";
    return d;
  }
  d.params.settings.assign(data.begin() + 5, data.begin() + 4 + static_cast<std::ptrdiff_t>(p));
  d.calibrationLength = data[4 + p];
  if (d.calibrationLength == 0xFF) {
    d.params.noCalibration = true;
  } else {
    const std::size_t o = d.calibrationLength;
    if (o == 0 || 4 + p + o > d.sizeField) {
      d.problem = "calibration length " + std::to_string(o) + " does not fit the size";
      return d;
    }
    d.params.calibration.assign(data.begin() + 5 + static_cast<std::ptrdiff_t>(p),
                                data.begin() + 4 + static_cast<std::ptrdiff_t>(p + o));
  }
  d.sizeValid = true;
  // A wrong CRC does not stop decoding; the sections are filled in anyway.
  if (!d.crcValid) d.problem = "CRC field does not match the block";
  return d;
}

}  // namespace varrow::sim
