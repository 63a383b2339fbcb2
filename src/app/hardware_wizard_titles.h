#pragma once
#include <array>
#include <string>
#include <string_view>

#include "base/windows_1252.h"

namespace varrow {

// The titles of the system's hardware and software installation windows that the watcher closes,
// as single-byte Windows-1252 texts.
const std::array<std::string_view, 6>& HardwareWizardTitles();

// True when a window title (UTF-8) is exactly, byte for byte in Windows-1252, one of the six
// titles. An empty title, or one that does not convert, never matches.
bool IsHardwareWizardTitle(std::string_view utf8Title);

}  // namespace varrow
