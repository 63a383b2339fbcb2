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

}  // namespace varrow
