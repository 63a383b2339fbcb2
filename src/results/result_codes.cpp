/*
 * Turns a numeric result code into an English message, optionally followed by a reason. The
 * message list is sorted by code at compile time, so a lookup is a binary search in constant data
 * and needs no set-up call or lock. A code without a row still gets a text: a printer's failure
 * answer shows its flag byte, and other codes are shown in hex. The overloads that take a reason
 * build on the plain one, so the wording for a code is kept in one place.
 */
#include "results/result_codes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#ifndef VARROW_WEBSITE
// A build may define its own value, but it must be a string literal with its quotes: the row for
// 0xC0003 joins it to the literals on either side of it.
#define VARROW_WEBSITE "www.example.com"
#endif

namespace varrow {
namespace {

// One message. The text points at a string literal, which lives as long as the program, so rows
// can be copied and sorted freely without anyone owning the text.
struct Row {
  ResultCode code;
  const char* text;
};

// In the order of the message table, not by code; SortedRows below sorts a copy for the lookup.
constexpr Row kRowsUnsorted[] = {
    {0x1000001, "Malloc Error not enough of memory"},
    {0x1000002, "This funtion is not Supported. Check if a newest version exists"},
    {0x1000003, "File not found"},
    {0x1000004, "Error in the File Size"},
    {0x1000005, "Error: File is empty"},
    {0x1000006, "Error when a file reading is attempted"},
    {0x1000007, " This file already exits, erase old file and try again."},
    {0x1000009, "Error when a file writing is attempted"},
    {0x10001, "The port is already  open"},
    {0x10002, "Can not open the port"},
    {0x10003, "The port has not been set"},
    {0x10004, "The port can't be opened"},
    {0x10005, "The port can't be closed"},
    {0x10006, "The port is already  closed"},
    {0x10007, "Wrong port setting"},
    {0x10008, "Wrong port setting (Port not valid)"},
    {0x10009, "Wrong port setting (Baudrate not valid)"},
    {0x1000A, "Wrong port setting (Handshake not valid)"},
    {0x10014, "Can't send a byte"},
    {0x10015, "Can't read a byte"},
    {0x10016, "Can't purge the buffer"},
    {0x10017, "Read: The buffer is larger (UDP)"},
    {0x1001E, "Flushing timeout"},
    {0x1001F, "Writing timeout"},
    {0x10020, "Reading timeout"},
    {0x10028, "Error while enumerating printer ports"},
    {0x20001, "Memory not blank"},
    {0x20002, "Port not found"},
    {0x20003, "No Printer has been connected"},
    {0x20004, "Packet is too Short"},
    {0x20005, "Packet is too Long"},
    {0x20006, "CRC packet is wrong"},
    {0x20007, "Packet timestamp is wrong"},
    {0x20008, "Address out of range"},
    {0x20009, "Wrong monitor command"},
    {0x2000A, "Printer has returned an unknown answer"},
    {0x2000B, "Printer monitor version is newer than this application. Please upgrade"},
    {0x2000C, "EOF not found at the end of the packet"},
    {0x20011, "Data type is unknown to this monitor"},
    {0x20012, "File type is unknown to this monitor"},
    {0x20013, "Flash type not in this printer"},
    {0x20014, "Location is unknown to this monitor (or not implemented)"},
    {0x20015, "Encryption is unknown to this monitor (or not implemented)"},
    {0x20016, "Printer cannot accept this packet size (too big)"},
    {0x20017, "Unknown external FLASH type"},
    {0x2001A, "Can't send \"Go To Monitor\" command (<GS U M>)"},
    {0x30001, "A file entry parameter is out of range."},
    {0x30002, "The File is corrupted."},
    {0x30003, "The First files entry is not a Index file."},
    {0x30004, "The file entry end is not found."},
    {0x30005, "there is enough entry to add an other file."},
    {0x30006, "file entry size is wrong."},
    {0x30007, "the data file is not found."},
    {0x30008, "it can't read Data file."},
    {0x30009, "The file Size mismatch."},
    {0x3000A, "the Element is marked saved but it address is not defined."},
    {0x3000B, "there is not enough place."},
    {0x3000C, "It want set a Flash address but it is already allocated."},
    {0x3000D, "Only One Firmware is allowed."},
    {0x3000E, "There is too many File Entry."},
    {0x3000F, "There isn't enough place for firmware."},
    {0x30010, "You can't add 2 firmwares."},
    {0x30011, "the File Entry is corrupted."},
    {0x30012, "Wrong file type."},
    {0x30013, "Wrong answer."},
    {0x30014, "there are too many error."},
    {0x30015, "there is one or more element not saved."},
    {0x30016, "this location is unknown."},
    {0x30017, "Wrong Flash type."},
    {0x30018, "Flash geometry isn't updated."},
    {0x30019, "Location is not present."},
    {0x30020, "Sector Error."},
    {0x30021, "Sector isn't allocated."},
    {0x30022, "Address isn't allocated."},
    {0x30023, "A Process is currently running."},
    {0x30024, "thread was not created (COMMANDGENE)."},
    {0x30025, "Table isn't uptodate"},
    {0x30026, "element position is invalide"},
    {0x30027, "An element has a fixed address but it can't be put at this address."},
    {0x40001, "There is some error in the file format."},
    {0x40002, "Wrong number of element."},
    {0x40003, "There is Field with a wrong format."},
    {0x40004, "A mandatory field is missng."},
    {0x40005, "The element Crc is wrong."},
    {0x40006, "The element Size is impossible."},
    {0x40007, "The cryptation function is not included. "},
    {0x40008, "This location is unknown of CELEMENT. "},
    {0x40009, "This element type is unknown of CELEMENT. "},
    {0x4000A, "CELEMENT doesn't know this location. "},
    {0x50001, "No printer found at this offset"},
    {0x50002, "Can not open the port"},
    {0x50003, "Unknown Printer type"},
    {0x50004, "This command is not available on that printer command set"},
    {0x60001, "there is an unknown printer."},
    {0x60002, " there are too many firmware "},
    {0x60003, " the first font must be a font A "},
    {0x60004, " the second font must be a font B "},
    {0x60005, " Missing font A."},
    {0x60006, " Missing font B."},
    {0x60007, " Missing DSP firmware."},
    {0x60008, " Missing MCU firmware."},
    {0x60009, " Missing PARAM DSP."},
    {0x6000A, " Missing PARAM MCU."},
    {0x6000B, " there is an incompatible element."},
    {0x6000C, " there is an incompatible location."},
    {0x6000D, " Missing Kiosk board firmware."},
    {0x60010, " there are too many params factory."},
    {0x60011, " there are too many params customer."},
    {0x60012, "Params Factory is missing in mcu."},
    {0x60013, "Params Customer is missing in mcu."},
    {0x60014, "Params Factory is missing in presenter board."},
    {0x60015, "Params Customer is missing in presenter board."},
    {0x70001, "Cannot enumerate Cyclone PRO devices"},
    {0x70002, "Undefined Cyclone PRO port"},
    {0x70003, "Cannot open Cyclone PRO device"},
    {0x70004, "Cannot toggle Cyclone PRO target power"},
    {0x70005, "Cannot set global Cyclone PRO timeout"},
    {0x70006, "Cannot clear global Cyclone PRO timeout"},
    {0x70007, "Error during execution of pre-programmed Cyclone PRO functions"},
    {0x70008, "EM (Erase Module) is an invalid function"},
    {0x70009, "BM (Blank Check Module) is an invalid function"},
    {0x7000A, "PM (Program Module) is an invalid function"},
    {0x7000B, "VM (Verify Module) is an invalid function"},
    {0x7000C, "PT (Program Trim) is an invalid function"},
    {0x7000D, "Invalid user function number"},
    {0x7000E, "Cannot update Cyclone PRO image"},
    {0x7000F, "Cannot get Cyclone PRO image description"},
    {0x80001, "Cannot open specified log file"},
    {0x80002, "Log file is not opened"},
    {0x80003, "Log file is already opened"},
    {0x80004, "Error while searching directory for log files"},
    {0x90001, "Invalid parameter limits"},
    {0x90002, "Invalid default value"},
    {0x90003, "Invalid parameter type"},
    {0x90004, "No section defined"},
    {0x90005, "No parameter file defined"},
    {0x90006, "Cannot open template file"},
    {0x90007, "Cannot create parameter object"},
    {0xB0001, "there is an error on NODATA arg"},
    {0xB0002, "there is an error on a INT arg"},
    {0xB0003, "there is an error on STRING arg"},
    {0xB0004, "there is an arg with unknown type"},
    {0xB0005, "there is an option unknown"},
    {0xB0006, "there is an arg not found"},
    {0xC0001, "The custom parameter of the package size is not identical to the one inside of the printer"},
    {0xC0002, "An element is empty"},
    {0xC0004, "Fail updating the template."},
    {0xD0002, "Insufficient memory available"},
    {0xD0003, "A value is out of range"},
    {0xD0004, "Cancelled by the user"},
    {0xD0005, "Wrong parameters"},
    {0xD0006, "The font is empty"},
    {0xD0101, "The font object must have at least one character"},
    {0xD0102, "Font Size must be > 2px"},
    {0xD0103, "Font Size can not be higher than 100px"},
    {0xD0201, "Can not open the file"},
    {0xD0202, "The file is not an QOR font file..."},
    {0xD0203, "Error while reading the file"},
    {0xD0204, "Version not suported"},
    {0xD0205, "Offset out of range"},
    {0xD0301, "Can not save the file"},
    {0xD0302, "Error while writing the file"},
    {0xD0303, "Input buffer must be NULL"},
    {0xC0003, "No compatible template found.\n\nPlease visit QOR Website (" VARROW_WEBSITE
              ") and download the latest template files.\n\nIf the problem persist, please contact QOR."},
};

// Copies the list and orders it by ascending code, which the binary search in ResultText depends
// on. The list itself is out of order: the 0x1000001 group stands first but has the highest codes
// and moves to the end, and 0xC0003 stands last but moves between 0xC0002 and 0xC0004.
constexpr auto SortedRows() {
  std::array<Row, std::size(kRowsUnsorted)> rows{};
  std::copy(std::begin(kRowsUnsorted), std::end(kRowsUnsorted), rows.begin());
  // std::sort does not keep equal elements in their order, so codes must be unique; with two rows
  // for one code, which text is found would be left open.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.code < b.code; });
  return rows;
}

// Being constexpr, the table is ready before any code runs, so ResultText also works from the
// constructors of static objects.
constexpr auto kRows = SortedRows();
// Adding or removing a row stops the build until this count is changed with it. Only the number of
// rows is checked, not whether a code occurs twice.
static_assert(kRows.size() == 164, "the message table has 163 rows and one of ours");

}  // namespace

// Tries success first, then the table, then the two formatted fallbacks, so a row in the table
// takes precedence over the flag text for the same code. The text is returned as the row has it,
// including any spaces at its start or end.
std::string ResultText(ResultCode code) {
  if (code == kSuccess) return "Successful.";
  // Finds the first row whose code is not below the one asked for, in at most eight comparisons
  // for 164 rows. The comparison takes a row on the left and a bare code on the right, so no dummy
  // Row is needed.
  auto it =
      std::lower_bound(kRows.begin(), kRows.end(), code, [](const Row& row, ResultCode c) { return row.code < c; });
  // Both tests are needed, in this order. A code above 0x1000009, the highest in the table, gives
  // end(), which must not be read; 0x1000008 has no row and lands on 0x1000009, so the codes
  // differ and the fallbacks below take over.
  if (it != kRows.end() && it->code == code) return it->text;
  // Large enough for both formats: the flag text comes to 44 characters and the other to 39 with a
  // code of eight hex digits, each plus the terminating null.
  char buffer[64];
  // The upper bits name the kind of answer and the low byte carries the flags, so one test covers
  // 256 codes. With 0x05 in the low byte the text ends in "Flags:0x05".
  if ((code & ~0xFFu) == kAnsFailureBase) {
    std::snprintf(buffer, sizeof buffer, "Printer has replied 'ANS_FAILURE' Flags:0x%02X",
                  static_cast<unsigned>(code & 0xFF));
  } else {
    // The width of 8 pads with spaces, not zeros, so a code of five hex digits has three extra
    // spaces in front of it.
    std::snprintf(buffer, sizeof buffer, "This Error is not supported : %8X ", static_cast<unsigned>(code));
  }
  return buffer;
}

// A systemError of 0 means that there is no system reason, and the result is then the plain text
// of the code.
std::string ResultText(ResultCode code, int systemError) {
  return ResultText(code, systemError == 0 ? std::string() : SystemErrorText(systemError));
}

// Spaces at the end of the message are dropped before the reason is joined on, so 0x40007 with the
// reason "x" gives "The cryptation function is not included.: x". Spaces at the start stay.
std::string ResultText(ResultCode code, const std::string& reason) {
  std::string text = ResultText(code);
  // Returns before the trimming, so without a reason the text is exactly what the plain overload
  // gives.
  if (reason.empty()) return text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + ": " + reason;
}

// Both branches return a std::string, which copies the characters before the local buffer goes out
// of scope; a pointer to the buffer must not be handed out instead.
std::string SystemErrorText(int error) {
  char buffer[128];
#ifdef _WIN32
  // When the library cannot supply a text, the number itself is reported, as in "error 5", so the
  // reason is not lost.
  if (strerror_s(buffer, sizeof buffer, error) != 0) return "error " + std::to_string(error);
  return buffer;
#else
  // The GNU strerror_r returns its text, which may not be `buffer`.
  return strerror_r(error, buffer, sizeof buffer);
#endif
}

}  // namespace varrow
