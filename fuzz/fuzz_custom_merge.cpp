// The custom parameter merge on two arbitrary blocks, whose element sizes need not match the
// bytes they hold.
//   input[0]    bit 0/1: remove the printer's settings / calibration; bit 2/3: the package's /
//               printer's element has no data; bit 4: the printer has no custom element;
//               bit 5/6: the package's / printer's element size is its data length;
//               bit 7: store correct CRCs first, so changed contents reach the merge
//   input[1..4] the two element sizes (16 bits each, big-endian)
//   input[5..6] how many of the remaining bytes the package's block takes; the printer's gets the rest
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "results/crc16.h"
#include "update/custom_params.h"

namespace {

using Block = std::vector<std::uint8_t>;

void FixCrc(Block& b) {
  if (b.size() < 4) return;
  const std::size_t used = static_cast<std::size_t>((b[2] << 8) | b[3]);
  if (used < 4 || used > b.size()) return;
  const std::uint16_t crc = varrow::Crc16(b.data() + 4, used - 4, 0xFFFF);
  b[0] = static_cast<std::uint8_t>(crc >> 8);
  b[1] = static_cast<std::uint8_t>(crc);
}

std::unique_ptr<varrow::CELEMENT> Custom(Block bytes, std::uint32_t size, bool sizeIsLength, bool noData) {
  auto e = std::make_unique<varrow::CELEMENT>();
  e->type = varrow::PARAMS_CUSTOM;
  e->location = varrow::MCU_FLASH;
  e->name = "Params_Custom_mcu";
  e->size = sizeIsLength ? static_cast<std::uint32_t>(bytes.size()) : size;
  if (!noData) e->data = std::move(bytes);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  if (size < 7) return 0;
  const std::uint8_t flags = data[0];
  const std::uint32_t newSize = static_cast<std::uint32_t>((data[1] << 8) | data[2]);
  const std::uint32_t printerSize = static_cast<std::uint32_t>((data[3] << 8) | data[4]);
  const std::size_t rest = size - 7;
  const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>((data[5] << 8) | data[6]), rest);
  Block newBytes(data + 7, data + 7 + split);
  Block printerBytes(data + 7 + split, data + size);
  if (flags & 0x80) {
    FixCrc(newBytes);
    FixCrc(printerBytes);
  }

  CPackage fresh, printer;
  fresh.AddTail(Custom(std::move(newBytes), newSize, flags & 0x20, flags & 0x04));
  if (!(flags & 0x10)) printer.AddTail(Custom(std::move(printerBytes), printerSize, flags & 0x40, flags & 0x08));

  UpdateLog log;
  CCustomParamMerge merge(log);
  merge.MergeCustomParams(fresh, printer, flags & 0x01, flags & 0x02);
  return 0;
}
