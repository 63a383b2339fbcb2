#pragma once
#include <string>
#include <string_view>

namespace varrow {

// The system's single-byte texts are Windows-1252. The five bytes that code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same value,
// as the system's own conversion has them, so every byte has a character.
char32_t Cp1252ToUnicode(unsigned char byte);

// `text` (Windows-1252) in UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// Converts UTF-8 to Windows-1252. False when the text is not valid UTF-8 or holds a character that
// Windows-1252 cannot represent; `out` is then unspecified.
bool Utf8ToWindows1252(std::string_view utf8, std::string& out);

// Converts ISO 8859-1 (the X11 STRING encoding) to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

}  // namespace varrow
