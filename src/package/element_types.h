#pragma once
#include <cstdint>

namespace varrow {

// Indexes are stored, compared and shown by index, so the order of the rows never changes.
enum ElementType : std::int32_t {
  INDEX = 0,
  FILE_EMPTY = 1,
  DATA = 2,
  QOR_PROD_DATA = 3,
  FIRMWARE = 4,
  FONT = 5,
  FONT_A = 6,
  FONT_B = 7,
  FONT_EXT = 8,
  FONT_DL = 9,
  NV_IMAGE = 10,
  NV_DATA = 11,
  TICKET = 12,
  PDF417 = 13,
  PARAMS_FACT = 14,
  PARAMS_CUSTOM = 15,
  TEST_DATA = 16,
  NV_MP_DATA = 17,
  MONITOR = 18,
  TEMPLATE = 19,
  PKG_HEADER = 20,
  UNKNOWN_FILE = 21,
};

constexpr std::int32_t kElementTypeCount = 22;
constexpr std::int32_t kNoElementType = -1;  // a file-entry code that matched no row

enum ElementLocation : std::int32_t {
  NO_LOCATION = -1,
  MCU_FLASH = 0,
  DSP_FLASH = 1,
  I2C_FLASH = 2,
  KIOSK_FLASH = 3,
};

constexpr std::int32_t kLocationCount = 4;

enum PrinterArchitecture : std::int32_t {
  ARCH_UNKNOWM = 0,
  ARCH_GVN = 1,
  ARCH_DQE = 2,
  ARCH_KIOSK = 3,
};

enum ElementEncryption : std::int32_t {
  CRYPTED_DEFAULT = -1,  // take the default of the type
  NOT_CRYPTED = 0,
  CODE_CRYPTED = 1,
  FONT_CRYPTED = 2,
};

// The protected bit of the file-entry type codes; never part of a row's code.
constexpr std::uint8_t kMcuProtectedBit = 0x40;
constexpr std::uint16_t kDspProtectedBit = 0x4000;

struct ElementTypeRow {
  const char* name;
  std::uint8_t mcuCode;
  std::uint16_t dspCode;
  bool crcChecked;  // CRC checked when an unencrypted element is loaded
  bool plugin;
  bool firmware;
  std::int32_t defaultEncryption;
  std::int32_t defaultProtected;
};

// The one element type table, indexed by ElementType.
extern const ElementTypeRow kElementTypes[kElementTypeCount];

// The row of `type`, or nullptr outside 0..21.
const ElementTypeRow* ElementTypeRowOf(std::int32_t type);

}  // namespace varrow
