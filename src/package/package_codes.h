#pragma once
#include "results/result_codes.h"

namespace varrow {

// Element and package formats (module 4).
constexpr ResultCode kFormatError = 0x40001;  // not a package image, or a header without ";;"
constexpr ResultCode kWrongElementCount = 0x40002;
constexpr ResultCode kFieldFormat = 0x40003;  // also: a name that cannot stand in a header
constexpr ResultCode kMandatoryField = 0x40004;
constexpr ResultCode kElementCrc = 0x40005;
constexpr ResultCode kImpossibleSize = 0x40006;  // declared data runs past the end of the image
constexpr ResultCode kUnknownType = 0x40009;
constexpr ResultCode kUnsuitedLocation = 0x4000A;

// Package checks (module 6).
constexpr ResultCode kUnknownPrinter = 0x60001;
constexpr ResultCode kTooManyFirmware = 0x60002;
constexpr ResultCode kFirstFontNotA = 0x60003;
constexpr ResultCode kSecondFontNotB = 0x60004;
constexpr ResultCode kMissingFontA = 0x60005;
constexpr ResultCode kMissingFontB = 0x60006;
constexpr ResultCode kMissingDspFirmware = 0x60007;
constexpr ResultCode kMissingMcuFirmware = 0x60008;
constexpr ResultCode kIncompatibleElement = 0x6000B;
constexpr ResultCode kIncompatibleLocation = 0x6000C;
constexpr ResultCode kMissingKioskFirmware = 0x6000D;
constexpr ResultCode kNoArchitecture = 0x6000F;
constexpr ResultCode kTooManyFactory = 0x60010;
constexpr ResultCode kTooManyCustom = 0x60011;
constexpr ResultCode kMissingMcuFactory = 0x60012;
constexpr ResultCode kMissingMcuCustom = 0x60013;
constexpr ResultCode kMissingKioskFactory = 0x60014;
constexpr ResultCode kMissingKioskCustom = 0x60015;

}  // namespace varrow
