#pragma once
#include "results/result_codes.h"

namespace varrow {

// Printer table and search (module 5).
constexpr ResultCode kNoPrinterAtOffset = 0x50001;
constexpr ResultCode kUnknownPrinterType = 0x50003;
constexpr ResultCode kCommandNotInSet = 0x50004;

}  // namespace varrow
