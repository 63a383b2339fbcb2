#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/element_types.h"
#include "package/package_codes.h"

namespace varrow {

constexpr std::size_t kDspEntrySize = 64;
constexpr std::size_t kMcuEntrySize = 32;
constexpr std::size_t kDspEntryNameLength = 49;
constexpr std::size_t kMcuEntryNameLength = 22;

// Name and value conversions; matching is exact and case-sensitive. An empty text is "no text".
std::int32_t TypeFromName(std::string_view text);
const char* TypeName(std::int32_t type);
std::int32_t ArchitectureFromName(std::string_view text);
const char* ArchitectureName(std::int32_t architecture);
std::int32_t LocationFromName(std::string_view text);
const char* LocationName(std::int32_t location);
std::int32_t EncryptionFromName(std::string_view text);
const char* EncryptionName(std::int32_t encryption);
std::int32_t DefaultEncryption(std::int32_t type);
std::int32_t DefaultProtected(std::int32_t type);
// Whether an element of the type is a file of its location (not the table's own entries).
bool IsTableContent(std::int32_t type);
// The fixed flash address of a type at a location, or -1.
std::int32_t FixedAddress(std::int32_t type, std::int32_t location);
// The file-entry type code (16-bit at DSP_FLASH, 8-bit elsewhere); 0 for a type outside the table.
std::uint16_t EntryCodeFor(std::int32_t type, std::int32_t location, std::int32_t protectedFlag);
// The first row whose code matches ignoring the protected bit, or -1; `protectedFlag` gets that bit.
std::int32_t TypeFromEntryCode(std::uint16_t code, std::int32_t location, std::int32_t* protectedFlag = nullptr);

// Display texts shared by the package manager, the element view and the update log.
std::string NumberText(std::int64_t value);  // version, size, packet size: "%d"
std::string CrcText(std::uint32_t crc);      // "0x%04X"
const char* ProtectionText(std::int32_t protectedFlag);
std::string AddressText(std::int32_t address);  // "%04X %04Xh", high half first
const char* FlagText(bool flag);                // "YES" / "NO"
// The package list's columns: "%d" below 1024, else "%0.2f kB"; the architecture without "ARCH_".
std::string ListSizeText(std::uint32_t size);
std::string ArchitectureShortName(std::int32_t architecture);

// False for a name that a header cannot carry unchanged: ";" splits fields, NUL, CR and LF
// break line-based readers. Blanks and tabs are allowed (they are dropped on reading).
bool IsHeaderSafeName(std::string_view name);

// One typed piece of printer content. One thread uses an element at a time.
class CELEMENT {
 public:
  CELEMENT() = default;
  virtual ~CELEMENT();
  // Copies of multi-megabyte buffers are made on purpose only, through CopyFrom.
  CELEMENT(const CELEMENT&) = delete;
  CELEMENT& operator=(const CELEMENT&) = delete;

  void Reset();
  ResultCode CopyFrom(const CELEMENT& other);

  // Reads the header fields before the first ";;" (or the whole text when there is none).
  // A null text (default string_view) is "no text".
  ResultCode ParseHeader(std::string_view text);
  ResultCode ParseHeader(const char* text);

  // Reads one element from a package image that `text` bounds exactly; `end` gets the offset
  // in `text` just after the declared data. Never reads outside `text`.
  ResultCode LoadFromText(std::string_view text, std::size_t& end);

  // The data steps of LoadFromText for readers that do not hold the whole image. `size` holds
  // the declared size, `available` the bytes after ";;"; `fill(into, count)` copies the
  // declared bytes and returns 0, or the code of its failure.
  using DataSource = std::function<ResultCode(std::uint8_t* into, std::size_t count)>;
  ResultCode LoadData(std::uint64_t available, const DataSource& fill);

  // Appends the nine header fields, each followed by `separator`. A name that a header cannot
  // carry gives kFieldFormat and appends nothing.
  ResultCode AppendHeader(std::string& out, std::string_view separator);

  // File entries: DSP entries are kDspEntrySize bytes, MCU entries kMcuEntrySize bytes.
  ResultCode ReadDspEntry(const std::uint8_t* entry);
  ResultCode ReadMcuEntry(const std::uint8_t* entry);
  ResultCode WriteDspEntry(std::uint8_t* entry);
  ResultCode WriteMcuEntry(std::uint8_t* entry);

  bool HasData() const { return data.has_value(); }

  ResultCode lastResult = 0;
  std::string name;
  std::int32_t type = FILE_EMPTY;
  std::int32_t location = NO_LOCATION;
  std::int32_t version = 0;
  std::int32_t architecture = ARCH_UNKNOWM;
  std::uint32_t crc = 0xFFFF;
  std::uint16_t packetSize = 0;
  std::uint32_t size = 0;
  // No value = no data; a value may still be an empty buffer.
  std::optional<std::vector<std::uint8_t>> data;
  std::int32_t encryption = CRYPTED_DEFAULT;
  std::int32_t address = -1;
  std::int32_t protectedFlag = -1;
  bool headerUpToDate = false;
  bool savedInFile = false;
  bool savedInPrinter = false;

 private:
  void ApplyDefaults();
};

}  // namespace varrow
