#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varrow {

// ASCII case changes; other bytes stay as they are, whatever the process's locale.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// The text after the last '.' of `path` (the whole path when it has none), lower-cased.
std::string LowerExtension(std::string_view path);

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Outside text (a name from a package, a printer's identity, a template line) as it may be
// written to a terminal: control bytes (below 0x20, 0x7F and 0x80-0x9F, which some terminals
// take for escape sequences) become "\xNN"; every other byte, Windows-1252 letters included, is
// kept. `lines` keeps the line ends and tabs of a text of several lines.
std::string TerminalText(std::string_view text, bool lines = false);

// "3C 50 49": upper-case digit pairs, one blank between bytes.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace varrow
