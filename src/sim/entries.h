#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace varrow::sim {

using Bytes = std::vector<std::uint8_t>;

// Flash locations as the monitor numbers them.
enum Location : int { kMcu = 0, kDsp = 1, kI2c = 2, kKiosk = 3 };
const char* LocationName(int location);
int LocationFromName(const std::string& name);  // -1 when unknown

// The printer's file types; index order is the one the tool stores.
struct FileType {
  const char* name;
  std::uint8_t mcuCode;
  std::uint16_t dspCode;
  bool protectedByDefault;
};
constexpr int kTypeCount = 22;
constexpr int kTypeIndex = 0, kTypeFirmware = 4, kTypeParamsFact = 14, kTypeParamsCustom = 15, kTypeUnknown = 21;
const FileType& TypeAt(int type);                                         // type must be 0..21
const char* TypeName(int type);                                           // "?" outside the table
int TypeFromName(const std::string& name);                                // -1 when unknown
int TypeFromCode(std::uint16_t code, bool longForm, bool& protectedBit);  // -1 when no row matches
std::uint16_t CodeFor(int type, bool longForm, bool protectedBit);

// One slot of a file-entry table. Addresses are in units (words on DSP_FLASH), sizes in bytes.
struct TableEntry {
  int type = kTypeUnknown;
  bool protectedBit = false;
  std::uint16_t code = 0xFF;  // as stored (decoded entries)
  std::uint16_t crc = 0xFFFF;
  std::uint32_t address = 0xFFFFFFFF;
  std::uint32_t size = 0;
  std::uint16_t version = 0;
  std::string name;
};

constexpr std::size_t kShortSlot = 32, kLongSlot = 64;
constexpr std::size_t kShortTableBytes = 896, kLongTableBytes = 4096;
constexpr std::size_t kShortMaxEntries = 26, kLongMaxEntries = 62;

void EncodeEntry(const TableEntry& entry, bool longForm, std::uint8_t* slot);
TableEntry DecodeEntry(const std::uint8_t* slot, bool longForm);

// A whole table (INDEX, the entries, the end entry, 0xFF after) for a table starting at
// `tableStart` units. False when there are too many entries.
bool BuildTable(const std::vector<TableEntry>& entries, bool longForm, std::uint32_t tableStart, Bytes& table);

struct DecodedTable {
  bool indexFound = false;  // slot 0 is an INDEX entry
  bool sizeValid = false;   // its size fits the table
  bool crcValid = false;    // its CRC matches the entry bytes
  bool endFound = false;    // the slot after the entries is an end entry
  std::uint16_t indexCrc = 0, computedCrc = 0;
  std::vector<TableEntry> entries;
  std::string problem;  // first thing found wrong, empty when the table is sound
};
DecodedTable DecodeTable(const std::uint8_t* table, std::size_t length, bool longForm);

}  // namespace varrow::sim
