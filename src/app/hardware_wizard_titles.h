#pragma once
#include <array>
#include <string>
#include <string_view>

namespace varrow {

// The titles of the system's hardware and software installation windows that the watcher closes,
// as single-byte Windows-1252 texts.
const std::array<std::string_view, 6>& HardwareWizardTitles();

// Converts UTF-8 to Windows-1252. False when the text is not valid UTF-8 or holds a character that
// Windows-1252 cannot represent; `out` is then unspecified.
bool Utf8ToWindows1252(std::string_view utf8, std::string& out);

// Converts ISO 8859-1 (the X11 STRING encoding) to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// True when a window title (UTF-8) is exactly, byte for byte in Windows-1252, one of the six
// titles. An empty title, or one that does not convert, never matches.
bool IsHardwareWizardTitle(std::string_view utf8Title);

}  // namespace varrow
