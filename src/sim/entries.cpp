/*
 * Translates file table entries between TableEntry values and the two slot layouts, long and
 * short, and builds or checks whole tables. A table is an INDEX slot, the entries, then an end
 * slot of type UNKNOWN_FILE; the INDEX carries the size and CRC of the entries between. Types are
 * handled as positions in kTypes and become codes only when a slot is written.
 */
#include "sim/entries.h"

#include <cstring>

#include "base/byte_order.h"
#include "results/crc16.h"

namespace varrow::sim {
namespace {

// The position of a row is its type number, so the order must agree with the kType constants. The
// first number is the short code, the second the long one.
const FileType kTypes[kTypeCount] = {
    {"INDEX", 0x10, 0x1000, false},         {"FILE_EMPTY", 0x20, 0x2000, false}, {"DATA", 0x30, 0x3000, false},
    {"QOR_PROD_DATA", 0x31, 0x3001, false}, {"FIRMWARE", 0x80, 0x8000, true},    {"FONT", 0x81, 0x8001, true},
    {"FONT_A", 0x82, 0x8002, true},         {"FONT_B", 0x83, 0x8003, true},      {"FONT_EXT", 0x91, 0x9001, false},
    {"FONT_DL", 0x92, 0x9002, false},       {"NV_IMAGE", 0x84, 0x8004, false},   {"NV_DATA", 0x85, 0x8005, false},
    {"TICKET", 0x86, 0x8006, false},        {"PDF417", 0x87, 0x8007, false},     {"PARAMS_FACT", 0x93, 0x9003, false},
    {"PARAMS_CUSTOM", 0x94, 0x9004, false}, {"TEST_DATA", 0x95, 0x9005, false},  {"NV_MP_DATA", 0x96, 0x9006, false},
    {"MONITOR", 0xFC, 0xFFFC, false},       {"TEMPLATE", 0xFD, 0xFFFD, false},   {"PKG_HEADER", 0xFE, 0xFFFE, false},
    {"UNKNOWN_FILE", 0xFF, 0xFFFF, false},
};

}  // namespace

const char* LocationName(int location) {
  switch (location) {
    case kMcu:
      return "MCU_FLASH";
    case kDsp:
      return "DSP_FLASH";
    case kI2c:
      return "I2C_FLASH";
    case kKiosk:
      return "KIOSK_FLASH";
    default:
      return "NO_LOCATION";
  }
}

// Accepts short names too, and EXT_FLASH as another name for the DSP flash. I2C_FLASH has no match
// and gives -1.
int LocationFromName(const std::string& name) {
  if (name == "MCU_FLASH" || name == "MCU") return kMcu;
  if (name == "DSP_FLASH" || name == "DSP" || name == "EXT_FLASH") return kDsp;
  if (name == "KIOSK_FLASH" || name == "KIOSK") return kKiosk;
  return -1;
}

// Indexes without a range check, so a -1 from the lookups must be caught before this call;
// TypeName answers "?" instead.
const FileType& TypeAt(int type) { return kTypes[type]; }

const char* TypeName(int type) { return type >= 0 && type < kTypeCount ? kTypes[type].name : "?"; }

int TypeFromName(const std::string& name) {
  for (int i = 0; i < kTypeCount; ++i)
    if (name == kTypes[i].name) return i;
  return -1;
}

// The protection bit is masked on both sides, so short codes 0x80 and 0xC0 both mean FIRMWARE, the
// second protected. Codes 0xFC to 0xFF contain the bit themselves and therefore report it as set.
// The flag is written even when the result is -1.
int TypeFromCode(std::uint16_t code, bool longForm, bool& protectedBit) {
  if (longForm) {
    protectedBit = (code & 0x4000) != 0;
    for (int i = 0; i < kTypeCount; ++i)
      if ((code & ~0x4000) == (kTypes[i].dspCode & ~0x4000)) return i;
  } else {
    protectedBit = (code & 0x40) != 0;
    for (int i = 0; i < kTypeCount; ++i)
      if ((code & 0xBF) == (kTypes[i].mcuCode & 0xBF)) return i;
  }
  return -1;
}

// The type must be a valid row number. A protected FONT becomes 0x81 | 0x40 = 0xC1, or 0xC001 in
// long form.
std::uint16_t CodeFor(int type, bool longForm, bool protectedBit) {
  std::uint16_t code = longForm ? kTypes[type].dspCode : kTypes[type].mcuCode;
  if (protectedBit && type != kTypeUnknown) code = static_cast<std::uint16_t>(code | (longForm ? 0x4000 : 0x40));
  return code;
}

void EncodeEntry(const TableEntry& e, bool longForm, std::uint8_t* slot) {
  if (longForm) {
    std::memset(slot, 0, kLongSlot);
    PutLe16(slot, CodeFor(e.type, true, e.protectedBit));
    PutLe16(slot + 2, e.crc);
    PutLe32(slot + 4, e.address);
    // Long slots count 16-bit words: 1000 bytes are stored as 500 and doubled again when read, so
    // sizes should be even.
    PutLe32(slot + 8, e.size / 2);
    PutLe16(slot + 12, e.version);
    std::memcpy(slot + 14, e.name.data(), std::min<std::size_t>(e.name.size(), 49));
  } else {
    std::memset(slot, 0, kShortSlot);
    slot[0] = static_cast<std::uint8_t>(CodeFor(e.type, false, e.protectedBit));
    PutBe16(slot + 1, e.crc);
    // Address and size have 16 bits each here, so both must stay below 0x10000. Unlike the other
    // fields of a short slot, the version is low byte first.
    PutBe16(slot + 3, e.address);
    PutBe16(slot + 5, e.size);
    PutLe16(slot + 7, e.version);
    std::memcpy(slot + 9, e.name.data(), std::min<std::size_t>(e.name.size(), 22));
  }
}

// The raw code stays in the entry, so a slot whose type comes out as -1 can still be reported.
TableEntry DecodeEntry(const std::uint8_t* slot, bool longForm) {
  TableEntry e;
  const std::uint8_t* name;
  std::size_t nameMax;
  if (longForm) {
    e.code = GetLe16(slot);
    e.crc = GetLe16(slot + 2);
    e.address = GetLe32(slot + 4);
    e.size = GetLe32(slot + 8) * 2;
    e.version = GetLe16(slot + 12);
    name = slot + 14;
    nameMax = 49;
  } else {
    e.code = slot[0];
    e.crc = GetBe16(slot + 1);
    e.address = GetBe16(slot + 3);
    e.size = GetBe16(slot + 5);
    e.version = GetLe16(slot + 7);
    name = slot + 9;
    nameMax = 22;
  }
  e.type = TypeFromCode(e.code, longForm, e.protectedBit);
  // The bound matters because a name that fills its field has no zero inside it.
  std::size_t n = 0;
  while (n < nameMax && name[n] != 0) ++n;
  e.name.assign(reinterpret_cast<const char*>(name), n);
  return e;
}

// The INDEX slot is written last, since its CRC is taken over the encoded entries.
bool BuildTable(const std::vector<TableEntry>& entries, bool longForm, std::uint32_t tableStart, Bytes& table) {
  const std::size_t slot = longForm ? kLongSlot : kShortSlot;
  if (entries.size() > (longForm ? kLongMaxEntries : kShortMaxEntries)) return false;
  table.assign(longForm ? kLongTableBytes : kShortTableBytes, 0xFF);
  for (std::size_t i = 0; i < entries.size(); ++i) EncodeEntry(entries[i], longForm, table.data() + slot * (i + 1));
  TableEntry end;  // UNKNOWN_FILE, CRC 0xFFFF, no address, empty
  EncodeEntry(end, longForm, table.data() + slot * (entries.size() + 1));
  TableEntry index;
  index.type = kTypeIndex;
  index.address = tableStart + 32;
  // Counts the entries alone, without the INDEX and end slots.
  index.size = static_cast<std::uint32_t>(entries.size() * slot);
  index.crc = Crc16(table.data() + slot, entries.size() * slot, 0xFFFF);
  index.version = 2;
  index.name = longForm ? "Dsp Table Entry" : "Mcu Table Entry";
  EncodeEntry(index, longForm, table.data());
  return true;
}

DecodedTable DecodeTable(const std::uint8_t* table, std::size_t length, bool longForm) {
  DecodedTable out;
  const std::size_t slot = longForm ? kLongSlot : kShortSlot;
  const std::size_t tableBytes = longForm ? kLongTableBytes : kShortTableBytes;
  if (length < tableBytes) {
    out.problem = "table is cut short";
    return out;
  }
  TableEntry index = DecodeEntry(table, longForm);
  if (index.type != kTypeIndex) {
    out.problem = "slot 0 is not an INDEX entry";
    return out;
  }
  out.indexFound = true;
  out.indexCrc = index.crc;
  // Two slots are set aside for INDEX and end, which also keeps the read of slot count + 1 below
  // inside the table.
  if (index.size > tableBytes - 2 * slot) {
    out.problem = "INDEX size " + std::to_string(index.size) + " does not fit the table";
    return out;
  }
  out.sizeValid = true;
  // A size that is not a multiple of the slot is rounded down, and the CRC covers whole slots
  // only.
  const std::size_t count = index.size / slot;
  out.computedCrc = Crc16(table + slot, count * slot, 0xFFFF);
  out.crcValid = out.computedCrc == index.crc;
  if (!out.crcValid) out.problem = "INDEX CRC does not match the entries";
  for (std::size_t i = 0; i < count; ++i) out.entries.push_back(DecodeEntry(table + slot * (i + 1), longForm));
  TableEntry end = DecodeEntry(table + slot * (count + 1), longForm);
  out.endFound = end.type == kTypeUnknown;
  // An earlier CRC message is kept, while endFound still tells about the missing end.
  if (!out.endFound && out.problem.empty()) out.problem = "no end entry after the last entry";
  return out;
}

}  // namespace varrow::sim
