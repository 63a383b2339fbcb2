#pragma once
#include "results/result_codes.h"

namespace varrow {

// Monitor packets and flash commands (module 2).
constexpr ResultCode kMemoryNotBlank = 0x20001;
constexpr ResultCode kNoPrinterConnected = 0x20003;
constexpr ResultCode kPacketTooShort = 0x20004;
constexpr ResultCode kPacketTooLong = 0x20005;
constexpr ResultCode kPacketCrcWrong = 0x20006;
constexpr ResultCode kPacketSequenceWrong = 0x20007;
constexpr ResultCode kAddressOutOfRange = 0x20008;
constexpr ResultCode kWrongMonitorCommand = 0x20009;
constexpr ResultCode kUnknownAnswer = 0x2000A;
constexpr ResultCode kMonitorVersionNewer = 0x2000B;
constexpr ResultCode kEndMarkerMissing = 0x2000C;
constexpr ResultCode kLocationNotInPrinter = 0x20013;
constexpr ResultCode kLocationUnknownToMonitor = 0x20014;
constexpr ResultCode kEncryptionUnknownToMonitor = 0x20015;
constexpr ResultCode kPacketSizeTooBig = 0x20016;
constexpr ResultCode kUnknownExternalFlash = 0x20017;
constexpr ResultCode kPacketBodyTooLong = 0x20018;   // no text of its own
constexpr ResultCode kReadRequestNotSent = 0x20019;  // no text of its own
constexpr ResultCode kGoToMonitorNotSent = 0x2001A;
// ANS_FAILURE with flags 0x40: the printer refuses the request for good.
constexpr ResultCode kAnsFailureRefused = kAnsFailureBase | 0x40;

// Command generator and flash layout (module 3).
constexpr ResultCode kEntryOutOfRange = 0x30001;
constexpr ResultCode kFirstEntryNotIndex = 0x30003;
constexpr ResultCode kEntryEndNotFound = 0x30004;
constexpr ResultCode kEntrySizeWrong = 0x30006;
constexpr ResultCode kFileSizeMismatch = 0x30009;
constexpr ResultCode kSavedWithoutAddress = 0x3000A;
constexpr ResultCode kNotEnoughPlace = 0x3000B;
constexpr ResultCode kTooManyEntries = 0x3000E;
constexpr ResultCode kEntryCorrupted = 0x30011;
constexpr ResultCode kWrongAnswer = 0x30013;
constexpr ResultCode kTooManyErrors = 0x30014;
constexpr ResultCode kElementNotSaved = 0x30015;
constexpr ResultCode kWrongFlashType = 0x30017;
constexpr ResultCode kGeometryNotUpdated = 0x30018;
constexpr ResultCode kLocationNotPresent = 0x30019;
constexpr ResultCode kSectorNotAllocated = 0x30021;
constexpr ResultCode kAddressNotAllocated = 0x30022;
constexpr ResultCode kProcessRunning = 0x30023;
constexpr ResultCode kThreadNotCreated = 0x30024;
constexpr ResultCode kTableNotUpToDate = 0x30025;
constexpr ResultCode kFixedAddressTaken = 0x30027;

// An operation ended through the link's abort path ("Cancelled by the user").
constexpr ResultCode kLinkAborted = 0xD0004;

// A failure of the port under the link (module 1) rather than of the printer's answer.
constexpr bool IsPortError(ResultCode code) { return (code & 0x10000) != 0; }

}  // namespace varrow
