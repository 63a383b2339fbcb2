#pragma once
#include <string>
#include <string_view>

namespace varrow {

// The system's texts are Windows-1252; the window system takes UTF-16.
std::wstring WideFromCp1252(std::string_view text);

}  // namespace varrow
