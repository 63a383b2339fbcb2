#pragma once
#include <cstddef>
#include <string>

#include "package/package.h"
#include "ports/port.h"
#include "update/update_log.h"

namespace varrow {

// The most a kept custom parameter block may hold: the element size a PARAMS_CUSTOM block is
// laid out in.
inline constexpr std::size_t kCustomParamsBlockLimit = 512;

// Why `block` cannot be written back as a printer's custom parameters, or empty when it can: it
// must fit the element, hold a size field within itself and not below the header, and carry the
// CRC of bytes 4..size-1. An empty block (CRC or size field 0xFFFF) holds nothing to restore.
std::string CustomParamsBlockFault(const Bytes& block);
// What a block file larger than kCustomParamsBlockLimit is told.
std::string CustomParamsTooLargeText();

// Puts `block` as it is into the printer package's PARAMS_CUSTOM element, padded with erased
// flash to the element's size, to be programmed in place of what the printer holds there.
// Returns why it cannot (no such element, several, a block larger than the element), else empty.
std::string PutCustomParamsBlock(CPackage& printer, const Bytes& block, UpdateLog& log);

}  // namespace varrow
