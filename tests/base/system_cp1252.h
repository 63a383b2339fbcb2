#pragma once
#include <string>

namespace varrow {

// The system's own converter's UTF-8 for one Windows-1252 byte, or a text saying why there is none.
std::string SystemUtf8(unsigned char byte);

}  // namespace varrow
