/*
 * Moves an element between memory, its source bytes and the fixed-size file entries of the
 * printer's flash tables. Reading an entry fills the descriptive fields but not the content, which
 * comes in through LoadData once size and crc hold the declared values. Changes made on the way,
 * such as a filled-in default or a recomputed CRC, clear savedInFile and savedInPrinter, since the
 * stored copies may then differ. Every result is also kept in lastResult.
 */
#include "package/element.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/byte_order.h"
#include "results/crc16.h"

namespace varrow {
namespace {

// A name that fills the whole field needs no terminator, because the scan stops at maxLength.
std::string EntryName(const std::uint8_t* field, std::size_t maxLength) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string(begin, strnlen(begin, maxLength));
}

// Zeroing the full width first ends the name and clears old bytes. Both callers pass a maxLength
// one below the width, so a 60-character name in a DSP entry is cut to 49 and a zero byte still
// follows.
void PutEntryName(std::uint8_t* field, std::size_t width, std::size_t maxLength, const std::string& name) {
  std::memset(field, 0, width);
  std::memcpy(field, name.data(), std::min(name.size(), maxLength));
}

}  // namespace

CELEMENT::~CELEMENT() = default;

void CELEMENT::Reset() {
  lastResult = 0;
  name.clear();
  type = FILE_EMPTY;
  location = NO_LOCATION;
  version = 0;
  architecture = ARCH_UNKNOWM;
  crc = 0xFFFF;
  packetSize = 0;
  size = 0;
  data.reset();
  encryption = CRYPTED_DEFAULT;
  address = -1;
  protectedFlag = -1;
  headerUpToDate = false;
  savedInFile = false;
  savedInPrinter = false;
}

ResultCode CELEMENT::CopyFrom(const CELEMENT& other) {
  // Without this test, a self-copy would drop its own data at the reset below.
  if (&other == this) return lastResult = 0;
  name = other.name;
  type = other.type;
  location = other.location;
  version = other.version;
  architecture = other.architecture;
  crc = other.crc;
  packetSize = other.packetSize;
  size = other.size;
  encryption = other.encryption;
  address = other.address;
  protectedFlag = other.protectedFlag;
  headerUpToDate = other.headerUpToDate;
  savedInFile = other.savedInFile;
  savedInPrinter = other.savedInPrinter;
  data.reset();
  lastResult = 0;
  if (other.data && other.size != 0) {
    try {
      data.emplace(*other.data);
    } catch (const std::bad_alloc&) {
      // The descriptive fields are already copied at this point, so after kNoMemory the element
      // describes content it does not hold.
      data.reset();
      lastResult = kNoMemory;
    }
  }
  return lastResult;
}

// Resolves the "not set" values from the type, so type must be final before the call.
void CELEMENT::ApplyDefaults() {
  if (encryption == CRYPTED_DEFAULT) {
    encryption = DefaultEncryption(type);
    savedInFile = savedInPrinter = false;
  }
  if (protectedFlag == -1) {
    protectedFlag = DefaultProtected(type);
    savedInFile = savedInPrinter = false;
  }
}

ResultCode CELEMENT::LoadData(std::uint64_t available, const DataSource& fill) {
  data.reset();
  const std::uint32_t declared = size;
  // The upper limit keeps the rounding below from wrapping past 32 bits to zero.
  if (declared > available || declared > 0xFFFFFFFCu) return lastResult = kImpossibleSize;

  // Rounds up to a multiple of four: a declared 5 becomes 8, with three zero bytes at the end.
  // From here on size is the padded length, and the CRC covers the padding too.
  size = (declared + 3u) & ~3u;
  if (size != 0) {
    std::vector<std::uint8_t> bytes;
    try {
      bytes.resize(size);  // the padding stays zero
    } catch (const std::bad_alloc&) {
      return lastResult = kNoMemory;
    }
    // On failure data stays unset, though size has already been rounded.
    if (const ResultCode code = fill(bytes.data(), declared); code != 0) return lastResult = code;
    data = std::move(bytes);
  }

  const ElementTypeRow* row = ElementTypeRowOf(type);
  if (encryption == NOT_CRYPTED && row && row->crcChecked) {
    savedInFile = savedInPrinter = false;
    // Without data the value is 0xFFFF, the same as the field's default.
    const std::uint16_t computed = data ? ElementDataCrc(data->data(), size) : 0xFFFF;
    const bool matches = computed == crc;
    crc = computed;
    // A mismatch keeps the data and the computed CRC, so the caller can still use the element.
    if (!matches) return lastResult = kElementCrc;
  }
  return lastResult = 0;
}

ResultCode CELEMENT::ReadDspEntry(const std::uint8_t* entry) {
  type = TypeFromEntryCode(static_cast<std::uint16_t>(GetLe16(entry)), DSP_FLASH, &protectedFlag);
  crc = GetLe16(entry + 2);
  address = static_cast<std::int32_t>(GetLe32(entry + 4));
  // The entry holds half the byte count: 100 in the entry gives a size of 200.
  size = GetLe32(entry + 8) * 2u;
  version = static_cast<std::int32_t>(GetLe16(entry + 12));
  name = EntryName(entry + 14, kDspEntryNameLength);
  location = DSP_FLASH;
  return lastResult = 0;
}

ResultCode CELEMENT::ReadMcuEntry(const std::uint8_t* entry) {
  type = TypeFromEntryCode(entry[0], MCU_FLASH, &protectedFlag);
  // CRC, address and size are big-endian in this entry, while version is little-endian.
  crc = GetBe16(entry + 1);
  address = static_cast<std::int32_t>(GetBe16(entry + 3));
  size = GetBe16(entry + 5);
  version = static_cast<std::int32_t>(GetLe16(entry + 7));
  name = EntryName(entry + 9, kMcuEntryNameLength);
  location = MCU_FLASH;
  return lastResult = 0;
}

ResultCode CELEMENT::WriteDspEntry(std::uint8_t* entry) {
  if (protectedFlag == -1) {
    protectedFlag = DefaultProtected(type);
    savedInFile = savedInPrinter = false;
  }
  const bool known = ElementTypeRowOf(type) != nullptr;
  // For an unknown type the code bytes keep what the caller had there, and the other fields are
  // still written before the error is returned.
  if (known) PutLe16(entry, EntryCodeFor(type, DSP_FLASH, protectedFlag));
  PutLe16(entry + 2, crc);
  PutLe32(entry + 4, static_cast<std::uint32_t>(address));
  PutLe32(entry + 8, size / 2u);
  PutLe16(entry + 12, static_cast<std::uint32_t>(version));
  PutEntryName(entry + 14, 50, kDspEntryNameLength, name);
  if (!known) return lastResult = kUnknownType;
  return lastResult = location == DSP_FLASH ? 0 : kUnsuitedLocation;
}

ResultCode CELEMENT::WriteMcuEntry(std::uint8_t* entry) {
  if (protectedFlag == -1) {
    protectedFlag = DefaultProtected(type);
    savedInFile = savedInPrinter = false;
  }
  const bool known = ElementTypeRowOf(type) != nullptr;
  // The code is looked up for the element's own location, because this layout serves both
  // MCU_FLASH and KIOSK_FLASH.
  if (known) entry[0] = static_cast<std::uint8_t>(EntryCodeFor(type, location, protectedFlag));
  PutBe16(entry + 1, crc);
  PutBe16(entry + 3, static_cast<std::uint32_t>(address));
  PutBe16(entry + 5, size);
  PutLe16(entry + 7, static_cast<std::uint32_t>(version));
  PutEntryName(entry + 9, 23, kMcuEntryNameLength, name);
  if (!known) return lastResult = kUnknownType;
  return lastResult = (location == MCU_FLASH || location == KIOSK_FLASH) ? 0 : kUnsuitedLocation;
}

}  // namespace varrow
