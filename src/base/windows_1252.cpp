/*
 * Converts text between UTF-8 and the single-byte sets Windows-1252 and Latin-1. One table for
 * 0x80..0x9F serves both directions: indexed by byte on the way to Unicode, searched by character
 * on the way back. Utf8ToWindows1252 decodes and then maps one character at a time and stops at
 * the first failure; the opposite direction has no failure, since every byte has a character.
 */
#include "base/windows_1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace varrow {
namespace {

// 0x80..0x9F, where the code page differs from Latin-1.
constexpr std::array<char32_t, 32> kFrom0x80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool ToWindows1252Byte(char32_t code, char& byte) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    byte = static_cast<char>(code);
    return true;
  }
  const auto* found = std::find(kFrom0x80.begin(), kFrom0x80.end(), code);
  if (found == kFrom0x80.end()) return false;
  // The position in the table gives the byte: U+20AC at index 0 becomes 0x80, U+2122 at index 25
  // becomes 0x99.
  byte = static_cast<char>(0x80 + (found - kFrom0x80.begin()));
  return true;
}

// Reads one UTF-8 sequence at text[pos]; rejects overlong forms, surrogates and values past
// U+10FFFF so that only one byte sequence stands for each character.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& code) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  int length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    // `minimum` is the smallest code that needs this length; C0 80 would decode to 0 and is
    // refused by it below.
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    minimum = 0x10000;
  } else {
    return false;
  }
  // The remaining length is checked before the loop so that a sequence cut off at the end of the
  // text is not read past it.
  if (text.size() - pos < static_cast<std::size_t>(length)) return false;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return false;
    // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  pos += static_cast<std::size_t>(length);
  return true;
}

}  // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kFrom0x80[byte - 0x80];
  return byte;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Every character of the code page lies below U+10000: at most three bytes.
    const char32_t u = Cp1252ToUnicode(static_cast<unsigned char>(c));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool Utf8ToWindows1252(std::string_view utf8, std::string& out) {
  out.clear();
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t code = 0;
    char byte = 0;
    if (!DecodeUtf8(utf8, pos, code) || !ToWindows1252Byte(code, byte)) return false;
    out.push_back(byte);
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() * 2);
  for (char c : latin1) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      // 0xE9 becomes C3 A9. Two bytes are the most a Latin-1 character needs, so the reserve above
      // suffices.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace varrow
