/*
 * Converts element types, architectures, locations and encryption modes between their numbers and
 * their texts, and derives entry codes, defaults and fixed addresses from a type. Text is matched
 * exactly, case included, and an unmatched text gives a fallback value instead of an error. Type
 * data comes from the shared table behind ElementTypeRowOf, while the other texts live in small
 * tables here. EntryCodeFor and TypeFromEntryCode pack and unpack the type and its protected bit.
 */
#include <string>

#include "package/element.h"

namespace varrow {
namespace {

struct NameValue {
  const char* name;
  std::int32_t value;
};

// The prefixes are not interchangeable: "ARCHI_GVN" gives ARCH_DQE, while "GVN" and "ARCH_GVN"
// give ARCH_GVN.
constexpr NameValue kArchitectureNames[] = {
    {"ARCHI_PLD", ARCH_GVN},     {"GVN", ARCH_GVN},     {"ARCH_GVN", ARCH_GVN},
    {"ARCHI_GVN", ARCH_DQE},     {"DQE", ARCH_DQE},     {"ARCH_DQE", ARCH_DQE},
    {"ARCHI_KIOSK", ARCH_KIOSK}, {"KIOSK", ARCH_KIOSK}, {"ARCH_KIOSK", ARCH_KIOSK},
};

// "EXT_FLASH" is a second spelling of DSP_FLASH, so LocationName turns it back into "DSP_FLASH".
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

}  // namespace

// The loop index is itself the type number. UNKNOWN_FILE is the answer both for its own name and
// for a text that matches no row.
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

bool IsTableContent(std::int32_t type) { return type != INDEX && type != FILE_EMPTY && type != UNKNOWN_FILE; }

// Gives -1 where the element has no fixed address, which includes every type outside MCU_FLASH and
// KIOSK_FLASH.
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

// Only DSP_FLASH uses the 16-bit code; other locations share the 8-bit one. Protected FIRMWARE
// gives 0x80 | 0x40 = 0xC0, or 0x8000 | 0x4000 = 0xC000 in DSP_FLASH. Any nonzero flag counts as
// protected, even -1, and a type outside the table gives 0.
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
  // Outside DSP_FLASH only the low byte carries the code, so 0x12C0 is read as 0xC0: flag 1, then
  // 0x80, which is FIRMWARE.
  if (!dsp) code &= 0xFF;
  if (protectedFlag) *protectedFlag = (code & bit) ? 1 : 0;
  const std::uint16_t wanted = code & static_cast<std::uint16_t>(~bit);
  for (std::int32_t i = 0; i < kElementTypeCount; ++i) {
    const std::uint16_t rowCode = dsp ? kElementTypes[i].dspCode : kElementTypes[i].mcuCode;
    // The bit is masked out of the row's code too, because 0xFC and its neighbours contain 0x40
    // themselves; unmasked, they could not equal `wanted`.
    if ((rowCode & static_cast<std::uint16_t>(~bit)) == wanted) return i;
  }
  return kNoElementType;
}

std::string ArchitectureShortName(std::int32_t architecture) {
  std::string text = ArchitectureName(architecture);
  // The 5 is the length of "ARCH_": "ARCH_GVN" becomes "GVN", and "Error" stays whole.
  if (const std::size_t at = text.find("ARCH_"); at != std::string::npos) text.erase(at, 5);
  return text;
}

}  // namespace varrow
