/*
 * Compares the conversion with the system's own converter byte by byte, then with literal code
 * points, then over a whole text.
 */
#include "base/windows_1252.h"

#include <gtest/gtest.h>

#include <string>

#include "base/system_cp1252.h"

namespace varrow {
namespace {

// Windows-1252 assigns no character to these bytes and converters need not agree on them, so the
// comparison skips them; the table below pins them to the code points of the same value.
bool Unassigned(int b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

TEST(Cp1252, EveryAssignedByteAsTheSystemConvertsIt) {
  for (int b = 0; b < 256; ++b) {
    if (Unassigned(b)) continue;
    const unsigned char byte = static_cast<unsigned char>(b);
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(byte))), SystemUtf8(byte)) << b;
  }
}

TEST(Cp1252, CharactersOfTheBytesThatDifferFromLatin1) {
  struct Case {
    unsigned char byte;
    char32_t character;
  } cases[] = {
      {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C},
      {0x94, 0x201D}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp1252ToUnicode(c.byte), c.character) << int(c.byte);
}

TEST(Cp1252, Utf8OfATextKeepsItsOrderAndItsNul) {
  // Six bytes become ten: 0x81 and 0xE9 take two each and 0x80 takes three.
  EXPECT_EQ(Cp1252ToUtf8(std::string("a\0\x81\xE9\x80z", 6)), std::string("a\0\xC2\x81\xC3\xA9\xE2\x82\xACz", 10));
  EXPECT_EQ(Cp1252ToUtf8(""), "");
}

}  // namespace
}  // namespace varrow
