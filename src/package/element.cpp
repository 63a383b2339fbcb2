#include "package/element.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "base/byte_order.h"
#include "base/text.h"
#include "results/crc16.h"

namespace varrow {
namespace {

struct NameValue {
  const char* name;
  std::int32_t value;
};

constexpr NameValue kArchitectureNames[] = {
    {"ARCHI_PLD", ARCH_GVN},     {"GVN", ARCH_GVN},     {"ARCH_GVN", ARCH_GVN},
    {"ARCHI_GVN", ARCH_DQE},     {"DQE", ARCH_DQE},     {"ARCH_DQE", ARCH_DQE},
    {"ARCHI_KIOSK", ARCH_KIOSK}, {"KIOSK", ARCH_KIOSK}, {"ARCH_KIOSK", ARCH_KIOSK},
};

constexpr NameValue kLocationNames[] = {
    {"MCU_FLASH", MCU_FLASH}, {"DSP_FLASH", DSP_FLASH},     {"EXT_FLASH", DSP_FLASH},
    {"I2C_FLASH", I2C_FLASH}, {"KIOSK_FLASH", KIOSK_FLASH},
};

constexpr NameValue kEncryptionNames[] = {
    {"YES", CRYPTED_DEFAULT},
    {"NOT_CRYPTED", NOT_CRYPTED},
    {"CODE_CRYPTED", CODE_CRYPTED},
    {"FONT_CRYPTED", FONT_CRYPTED},
};

template <std::size_t N>
std::int32_t Lookup(const NameValue (&table)[N], std::string_view text, std::int32_t otherwise) {
  for (const NameValue& row : table)
    if (text == row.name) return row.value;
  return otherwise;
}

bool IsHeaderBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "%d"-like: optional sign, at least one digit, trailing text ignored. Values that fit neither
// a signed nor an unsigned 32-bit field are refused rather than silently wrapped.
bool ParseDecimal(std::string_view text, std::uint32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (negative) {
    if (magnitude > 0x80000000ull) return false;
    value = static_cast<std::uint32_t>(0x100000000ull - magnitude);
  } else {
    value = static_cast<std::uint32_t>(magnitude);
  }
  return true;
}

// "0x" followed by one to four hexadecimal digits; the rest is ignored.
bool ParseCrc(std::string_view text, std::uint32_t& value) {
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x' || HexDigitValue(text[2]) < 0) return false;
  std::uint32_t result = 0;
  for (std::size_t i = 2; i < text.size() && i < 6 && HexDigitValue(text[i]) >= 0; ++i)
    result = (result << 4) | static_cast<std::uint32_t>(HexDigitValue(text[i]));
  value = result;
  return true;
}

std::string EntryName(const std::uint8_t* field, std::size_t maxLength) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string(begin, strnlen(begin, maxLength));
}

void PutEntryName(std::uint8_t* field, std::size_t width, std::size_t maxLength, const std::string& name) {
  std::memset(field, 0, width);
  std::memcpy(field, name.data(), std::min(name.size(), maxLength));
}

// The CRC state after `count` zero bytes is a linear map of the state before: 16 columns.
using CrcMatrix = std::array<std::uint16_t, 16>;

std::uint16_t Apply(const CrcMatrix& m, std::uint16_t v) {
  std::uint16_t out = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (v & (1u << bit)) out ^= m[static_cast<std::size_t>(bit)];
  return out;
}

CrcMatrix Compose(const CrcMatrix& outer, const CrcMatrix& inner) {
  CrcMatrix m{};
  for (std::size_t bit = 0; bit < 16; ++bit) m[bit] = Apply(outer, inner[bit]);
  return m;
}

// The state `crc` advanced over `count` zero bytes, by squaring the one-byte map.
std::uint16_t AdvanceOverZeros(std::uint16_t crc, std::size_t count) {
  CrcMatrix step{};
  const std::uint8_t zero = 0;
  for (std::size_t bit = 0; bit < 16; ++bit) step[bit] = Crc16(&zero, 1, static_cast<std::uint16_t>(1u << bit));
  for (; count != 0; count >>= 1) {
    if (count & 1) crc = Apply(step, crc);
    step = Compose(step, step);
  }
  return crc;
}

}  // namespace

std::uint16_t ElementDataCrc(const void* data, std::size_t length) {
  constexpr std::size_t kParallelFrom = 4u << 20;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const unsigned cores = std::min(std::thread::hardware_concurrency(), 8u);
  if (length < kParallelFrom || cores < 2) return Crc16(data, length, 0xFFFF);

  // The CRC has no final xor, so it is linear: CRC(s, A B) = CRC(CRC(s, A), zeros of |B|) ^ CRC(0, B).
  // Each core takes one slice; the slices are joined in order.
  const std::size_t slice = length / cores;
  std::array<std::uint16_t, 8> partial{};
  std::vector<std::thread> workers;
  try {
    workers.reserve(cores);
  } catch (const std::bad_alloc&) {
    return Crc16(data, length, 0xFFFF);
  }
  for (unsigned i = 1; i < cores; ++i) {
    const std::size_t from = slice * i;
    const std::size_t count = i + 1 == cores ? length - from : slice;
    try {
      workers.emplace_back([&partial, bytes, from, count, i] { partial[i] = Crc16(bytes + from, count, 0); });
    } catch (const std::system_error&) {
      partial[i] = Crc16(bytes + from, count, 0);  // no thread to be had: do it here
    }
  }
  partial[0] = Crc16(bytes, slice, 0xFFFF);
  for (std::thread& worker : workers) worker.join();
  std::uint16_t crc = partial[0];
  for (unsigned i = 1; i < cores; ++i) {
    const std::size_t count = i + 1 == cores ? length - slice * i : slice;
    crc = static_cast<std::uint16_t>(AdvanceOverZeros(crc, count) ^ partial[i]);
  }
  return crc;
}

std::int32_t TypeFromName(std::string_view text) {
  for (std::int32_t i = 0; i < kElementTypeCount; ++i)
    if (!text.empty() && text == kElementTypes[i].name) return i;
  return UNKNOWN_FILE;
}

const char* TypeName(std::int32_t type) {
  const ElementTypeRow* row = ElementTypeRowOf(type);
  return row ? row->name : "Error";
}

std::int32_t ArchitectureFromName(std::string_view text) { return Lookup(kArchitectureNames, text, ARCH_UNKNOWM); }

const char* ArchitectureName(std::int32_t architecture) {
  switch (architecture) {
    case ARCH_UNKNOWM:
      return "ARCH_UNKNOWM";
    case ARCH_GVN:
      return "ARCH_GVN";
    case ARCH_DQE:
      return "ARCH_DQE";
    case ARCH_KIOSK:
      return "ARCH_KIOSK";
    default:
      return "Error";
  }
}

std::int32_t LocationFromName(std::string_view text) { return Lookup(kLocationNames, text, NO_LOCATION); }

const char* LocationName(std::int32_t location) {
  switch (location) {
    case NO_LOCATION:
      return "NO_LOCATION";
    case MCU_FLASH:
      return "MCU_FLASH";
    case DSP_FLASH:
      return "DSP_FLASH";
    case I2C_FLASH:
      return "I2C_FLASH";
    case KIOSK_FLASH:
      return "KIOSK_FLASH";
    default:
      return "Error";
  }
}

std::int32_t EncryptionFromName(std::string_view text) { return Lookup(kEncryptionNames, text, NOT_CRYPTED); }

const char* EncryptionName(std::int32_t encryption) {
  switch (encryption) {
    case CRYPTED_DEFAULT:
      return "Yes";
    case NOT_CRYPTED:
      return "NOT_CRYPTED";
    case CODE_CRYPTED:
      return "CODE_CRYPTED";
    case FONT_CRYPTED:
      return "FONT_CRYPTED";
    default:
      return "Error";
  }
}

std::int32_t DefaultEncryption(std::int32_t type) {
  const ElementTypeRow* row = ElementTypeRowOf(type);
  return row ? row->defaultEncryption : NOT_CRYPTED;
}

std::int32_t DefaultProtected(std::int32_t type) {
  const ElementTypeRow* row = ElementTypeRowOf(type);
  return row ? row->defaultProtected : 0;
}

std::int32_t FixedAddress(std::int32_t type, std::int32_t location) {
  if (location != MCU_FLASH && location != KIOSK_FLASH) return -1;
  switch (type) {
    case FIRMWARE:
      return 0x182C;
    case PARAMS_FACT:
      return 0x1600;
    case PARAMS_CUSTOM:
      return 0x1400;
    default:
      return -1;
  }
}

std::uint16_t EntryCodeFor(std::int32_t type, std::int32_t location, std::int32_t protectedFlag) {
  const ElementTypeRow* row = ElementTypeRowOf(type);
  if (!row) return 0;
  const bool protect = protectedFlag != 0 && type != UNKNOWN_FILE;
  if (location == DSP_FLASH) return static_cast<std::uint16_t>(row->dspCode | (protect ? kDspProtectedBit : 0));
  return static_cast<std::uint16_t>(row->mcuCode | (protect ? kMcuProtectedBit : 0));
}

std::int32_t TypeFromEntryCode(std::uint16_t code, std::int32_t location, std::int32_t* protectedFlag) {
  const bool dsp = location == DSP_FLASH;
  const std::uint16_t bit = dsp ? kDspProtectedBit : kMcuProtectedBit;
  if (!dsp) code &= 0xFF;
  if (protectedFlag) *protectedFlag = (code & bit) ? 1 : 0;
  const std::uint16_t wanted = code & static_cast<std::uint16_t>(~bit);
  for (std::int32_t i = 0; i < kElementTypeCount; ++i) {
    const std::uint16_t rowCode = dsp ? kElementTypes[i].dspCode : kElementTypes[i].mcuCode;
    if ((rowCode & static_cast<std::uint16_t>(~bit)) == wanted) return i;
  }
  return kNoElementType;
}

std::string NumberText(std::int64_t value) { return std::to_string(value); }

std::string CrcText(std::uint32_t crc) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", crc);
  return text;
}

const char* ProtectionText(std::int32_t protectedFlag) {
  switch (protectedFlag) {
    case 0:
      return "No";
    case 1:
      return "Yes";
    case -1:
      return "?";
    default:
      return "Error";
  }
}

std::string AddressText(std::int32_t address) {
  const auto value = static_cast<std::uint32_t>(address);
  char text[16];
  std::snprintf(text, sizeof text, "%04X %04Xh", value >> 16, value & 0xFFFF);
  return text;
}

const char* FlagText(bool flag) { return flag ? "YES" : "NO"; }

std::string ListSizeText(std::uint32_t size) {
  if (size < 1024) return std::to_string(size);
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f kB", size / 1024.0);
  return text;
}

std::string ArchitectureShortName(std::int32_t architecture) {
  std::string text = ArchitectureName(architecture);
  if (const std::size_t at = text.find("ARCH_"); at != std::string::npos) text.erase(at, 5);
  return text;
}

bool IsHeaderSafeName(std::string_view name) {
  return name.find_first_of(std::string_view(";\r\n\0", 4)) == std::string_view::npos;
}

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
      data.reset();
      lastResult = kNoMemory;
    }
  }
  return lastResult;
}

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

ResultCode CELEMENT::ParseHeader(const char* text) {
  return ParseHeader(text ? std::string_view(text) : std::string_view());
}

ResultCode CELEMENT::ParseHeader(std::string_view text) {
  if (text.data() == nullptr) return lastResult = kNotSupported;
  const std::size_t headerEnd = std::min(text.find(";;"), text.size());

  std::string fields;
  try {
    fields.reserve(headerEnd);
  } catch (const std::bad_alloc&) {
    return lastResult = kNoMemory;
  }
  for (std::size_t i = 0; i < headerEnd; ++i)
    if (!IsHeaderBlank(text[i])) fields.push_back(text[i]);

  ResultCode result = 0;
  bool typeGiven = false;
  bool sizeGiven = false;
  std::string_view rest(fields);
  while (!rest.empty() && result == 0) {
    const std::size_t cut = std::min(rest.find(';'), rest.size());
    const std::string_view field = rest.substr(0, cut);
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    const std::size_t equals = field.find('=');
    if (field.empty() || equals == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, equals);
    const std::string_view value = field.substr(equals + 1);

    std::uint32_t number = 0;
    if (key == "NAME") {
      name.assign(value);
    } else if (key == "ELEMENT_TYPE") {
      type = TypeFromName(value);
      typeGiven = true;
    } else if (key == "PRINTER_ARCHI" || key == "PRINTER_TYPE") {
      architecture = ArchitectureFromName(value);
    } else if (key == "LOCATION") {
      location = LocationFromName(value);
    } else if (key == "CRYPTED") {
      encryption = EncryptionFromName(value);
    } else if (key == "VERSION" || key == "SIZE" || key == "PACKETSIZE") {
      if (key == "SIZE") sizeGiven = true;
      if (value.empty()) continue;
      if (!ParseDecimal(value, number)) {
        result = kFieldFormat;
      } else if (key == "VERSION") {
        version = static_cast<std::int32_t>(number);
      } else if (key == "SIZE") {
        size = number;
      } else {
        packetSize = static_cast<std::uint16_t>(number);
      }
    } else if (key == "CRC") {
      if (value.empty()) continue;
      if (!ParseCrc(value, number))
        result = kFieldFormat;
      else
        crc = number;
    }
  }

  ApplyDefaults();
  if (result == 0 && (!typeGiven || !sizeGiven)) result = kMandatoryField;
  return lastResult = result;
}

ResultCode CELEMENT::LoadFromText(std::string_view text, std::size_t& end) {
  if (text.data() == nullptr) return lastResult = kNotSupported;
  // A header must be closed by ";;" inside the image, else the data has no start.
  const std::size_t marker = text.find(";;");
  if (marker == std::string_view::npos) return lastResult = kFormatError;
  if (const ResultCode code = ParseHeader(text.substr(0, marker)); code != 0) return code;
  const std::size_t start = marker + 2;
  const std::uint32_t declared = size;
  const ResultCode code = LoadData(text.size() - start, [&](std::uint8_t* into, std::size_t count) {
    std::memcpy(into, text.data() + start, count);
    return kSuccess;
  });
  if (code != kImpossibleSize) end = start + declared;
  return code;
}

ResultCode CELEMENT::LoadData(std::uint64_t available, const DataSource& fill) {
  data.reset();
  const std::uint32_t declared = size;
  if (declared > available || declared > 0xFFFFFFFCu) return lastResult = kImpossibleSize;

  size = (declared + 3u) & ~3u;
  if (size != 0) {
    std::vector<std::uint8_t> bytes;
    try {
      bytes.resize(size);  // the padding stays zero
    } catch (const std::bad_alloc&) {
      return lastResult = kNoMemory;
    }
    if (const ResultCode code = fill(bytes.data(), declared); code != 0) return lastResult = code;
    data = std::move(bytes);
  }

  const ElementTypeRow* row = ElementTypeRowOf(type);
  if (encryption == NOT_CRYPTED && row && row->crcChecked) {
    savedInFile = savedInPrinter = false;
    const std::uint16_t computed = data ? ElementDataCrc(data->data(), size) : 0xFFFF;
    const bool matches = computed == crc;
    crc = computed;
    if (!matches) return lastResult = kElementCrc;
  }
  return lastResult = 0;
}

ResultCode CELEMENT::AppendHeader(std::string& out, std::string_view separator) {
  if (!IsHeaderSafeName(name)) return lastResult = kFieldFormat;
  const auto field = [&](const char* key, const std::string& value) {
    out.append(key).append("=").append(value).append(separator);
  };
  field("NAME", name);
  field("VERSION", NumberText(version));
  field("ELEMENT_TYPE", TypeName(type));
  field("PRINTER_ARCHI", ArchitectureName(architecture));
  field("LOCATION", LocationName(location));
  field("CRYPTED", EncryptionName(encryption));
  field("SIZE", NumberText(size));
  field("CRC", CrcText(crc));
  field("PACKETSIZE", NumberText(packetSize));
  return lastResult = 0;
}

ResultCode CELEMENT::ReadDspEntry(const std::uint8_t* entry) {
  type = TypeFromEntryCode(static_cast<std::uint16_t>(GetLe16(entry)), DSP_FLASH, &protectedFlag);
  crc = GetLe16(entry + 2);
  address = static_cast<std::int32_t>(GetLe32(entry + 4));
  size = GetLe32(entry + 8) * 2u;
  version = static_cast<std::int32_t>(GetLe16(entry + 12));
  name = EntryName(entry + 14, kDspEntryNameLength);
  location = DSP_FLASH;
  return lastResult = 0;
}

ResultCode CELEMENT::ReadMcuEntry(const std::uint8_t* entry) {
  type = TypeFromEntryCode(entry[0], MCU_FLASH, &protectedFlag);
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
