/*
 * Holds the one table of element properties and the range-checked way into it. Name lookup, entry
 * codes, defaults and the package's category checks all read these rows.
 */
#include "package/element_types.h"

namespace varrow {

// A row's place is its ElementType value, so FIRMWARE = 4 must be the fifth row. A new type needs
// a row, an enum value and a higher kElementTypeCount together; a row left out would be
// zero-filled, with a null name for TypeFromName to compare. Codes must stay distinct without the
// protected bit, or TypeFromEntryCode returns the first match.
const ElementTypeRow kElementTypes[kElementTypeCount] = {
    {"INDEX", 0x10, 0x1000, true, true, false, NOT_CRYPTED, 0},
    {"FILE_EMPTY", 0x20, 0x2000, true, true, false, NOT_CRYPTED, 0},
    {"DATA", 0x30, 0x3000, true, true, false, NOT_CRYPTED, 0},
    {"QOR_PROD_DATA", 0x31, 0x3001, true, true, false, NOT_CRYPTED, 0},
    {"FIRMWARE", 0x80, 0x8000, true, false, true, CODE_CRYPTED, 1},
    {"FONT", 0x81, 0x8001, true, false, false, FONT_CRYPTED, 1},
    {"FONT_A", 0x82, 0x8002, true, false, false, FONT_CRYPTED, 1},
    {"FONT_B", 0x83, 0x8003, true, false, false, FONT_CRYPTED, 1},
    {"FONT_EXT", 0x91, 0x9001, false, false, false, NOT_CRYPTED, 0},
    {"FONT_DL", 0x92, 0x9002, false, false, false, NOT_CRYPTED, 0},
    {"NV_IMAGE", 0x84, 0x8004, true, true, false, NOT_CRYPTED, 0},
    {"NV_DATA", 0x85, 0x8005, true, true, false, NOT_CRYPTED, 0},
    {"TICKET", 0x86, 0x8006, true, true, false, NOT_CRYPTED, 0},
    {"PDF417", 0x87, 0x8007, true, true, false, NOT_CRYPTED, 0},
    {"PARAMS_FACT", 0x93, 0x9003, false, false, false, NOT_CRYPTED, 0},
    {"PARAMS_CUSTOM", 0x94, 0x9004, false, false, false, NOT_CRYPTED, 0},
    {"TEST_DATA", 0x95, 0x9005, false, true, false, NOT_CRYPTED, 0},
    {"NV_MP_DATA", 0x96, 0x9006, false, true, false, NOT_CRYPTED, 0},
    {"MONITOR", 0xFC, 0xFFFC, true, false, false, NOT_CRYPTED, 0},
    {"TEMPLATE", 0xFD, 0xFFFD, true, false, false, NOT_CRYPTED, 0},
    {"PKG_HEADER", 0xFE, 0xFFFE, true, false, false, NOT_CRYPTED, 0},
    {"UNKNOWN_FILE", 0xFF, 0xFFFF, false, true, false, NOT_CRYPTED, 0},
};

const ElementTypeRow* ElementTypeRowOf(std::int32_t type) {
  // kNoElementType (-1) ends here too, so callers must test for null.
  if (type < 0 || type >= kElementTypeCount) return nullptr;
  return &kElementTypes[type];
}

}  // namespace varrow
