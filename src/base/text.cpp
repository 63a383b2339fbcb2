/*
 * Prepares bytes for comparing or showing: ASCII case changes, with the extension lookup built on
 * them, and hexadecimal output from one shared digit table. Each function returns a new string and
 * leaves its input alone.
 */
#include "base/text.h"

namespace varrow {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerExtension(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  // "a.tar.GZ" gives "gz"; a path ending in '.' gives an empty string.
  return AsciiLower(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

std::string TerminalText(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A CR passes only right before LF; a lone one, which would send the cursor back over the
    // line, becomes "\x0D".
    const bool lineEnd = byte == '\n' || byte == '\t' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0)) || (lines && lineEnd)) {
      out += static_cast<char>(byte);
      continue;
    }
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
  }
  return out;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace varrow
