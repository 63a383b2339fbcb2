#pragma once
#include <string>
#include <string_view>

namespace varrow {

// Windows takes paths and names as UTF-16; the program keeps them as UTF-8.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace varrow
