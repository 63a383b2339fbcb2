/*
 * Checks a kept custom parameter block and puts it into the printer package in memory; the
 * engine's later save does the programming. The two steps are separate: the first judges the block
 * by itself, the second only whether it suits this printer's element. Both return a text that is
 * empty on success.
 */
#include "update/custom_params_restore.h"

#include <algorithm>

#include "base/byte_order.h"
#include "results/crc16.h"

namespace varrow {
namespace {

constexpr std::size_t kHeader = 4;
// The block's size field is 16 bits: a larger element read from a table is no custom block.
constexpr std::uint32_t kLargestElement = 0xFFFF;

}  // namespace

std::string CustomParamsTooLargeText() {
  return FormatLine("the file holds more than the %zu bytes of a custom parameter block", kCustomParamsBlockLimit);
}

std::string CustomParamsBlockFault(const Bytes& block) {
  if (block.empty()) return "the file is empty";
  if (block.size() > kCustomParamsBlockLimit) return CustomParamsTooLargeText();
  // Must precede the field reads below, which take bytes 0 to 3.
  if (block.size() < kHeader)
    return FormatLine("the file holds %zu bytes, fewer than the block's 4-byte header", block.size());
  const std::uint32_t crcField = GetBe16(block.data()), sizeField = GetBe16(block.data() + 2);
  // Tested before the range check, so that an erased block is reported as empty and not as having
  // a bad size.
  if (crcField == 0xFFFF || sizeField == 0xFFFF) return "the block is empty (its CRC or size field is FFFFh)";
  if (sizeField < kHeader || sizeField > block.size())
    return FormatLine("the block's size field (%u) is out of range (4 to %zu)", sizeField, block.size());
  // Bytes past the size field are not covered: with a size field of 100 in a 512-byte file, the
  // CRC runs over bytes 4 to 99.
  const std::uint32_t computed = Crc16(block.data() + kHeader, sizeField - kHeader, 0xFFFF);
  if (computed != crcField)
    return FormatLine("the block's CRC is invalid: %04Xh, should be %04Xh", crcField, computed);
  return "";
}

// Does not look at the block's CRC or size field; CustomParamsBlockFault does. Each refusal
// returns before the package is changed.
std::string PutCustomParamsBlock(CPackage& printer, const Bytes& block, UpdateLog& log) {
  CELEMENT* custom = nullptr;
  for (const auto& e : printer.Elements()) {
    if (e->type != PARAMS_CUSTOM) continue;
    // Which of several the file belongs to is not known: none is guessed at.
    if (custom) return "The printer holds more than one custom parameter element.";
    custom = e.get();
  }
  if (!custom) return "The printer's tables hold no custom parameter element to restore into.";
  // This size comes from the printer's table and sets the buffer allocated below, hence the bound.
  if (custom->size > kLargestElement)
    return FormatLine("The printer's %s claims %u bytes, more than a custom parameter block can use.",
                      custom->name.c_str(), static_cast<unsigned>(custom->size));
  if (block.size() > custom->size)
    return FormatLine("The file holds %zu bytes, more than the %u of the printer's %s.", block.size(),
                      static_cast<unsigned>(custom->size), custom->name.c_str());
  log.AppendLog("Restoring %s (%s) from the kept block: %d bytes", custom->name.c_str(),
                LocationName(custom->location), static_cast<int>(block.size()));
  // A 200-byte block in a 512-byte element is followed by 312 bytes of FFh. The element's CRC
  // covers them too, unlike the one inside the block.
  Bytes data(custom->size, 0xFF);
  std::copy(block.begin(), block.end(), data.begin());
  custom->data = std::move(data);
  // Programmed again in place, its table entry carrying the CRC of the whole buffer.
  custom->crc = ElementDataCrc(custom->data->data(), custom->data->size());
  custom->encryption = DefaultEncryption(custom->type);
  custom->protectedFlag = DefaultProtected(custom->type);
  // Left set, this flag would hide the element from UnwrittenCustomParams if the save failed after
  // the erase.
  custom->savedInPrinter = false;
  custom->savedInFile = false;
  return "";
}

}  // namespace varrow
