/*
 * Turns the byte into one UTF-16 unit and that into UTF-8; a failure of either step comes back as
 * a text.
 */
#include <windows.h>

#include "base/system_cp1252.h"

namespace varrow {

// Windows' own code page 1252, through UTF-16.
std::string SystemUtf8(unsigned char byte) {
  const char in[1] = {static_cast<char>(byte)};
  wchar_t wide[2] = {};
  if (MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, in, 1, wide, 2) != 1) return "unconvertible";
  char out[8] = {};
  // The source length is 1, so no terminator is counted in n.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, 1, out, sizeof out, nullptr, nullptr);
  if (n <= 0) return "unconvertible";
  return std::string(out, static_cast<std::size_t>(n));
}

}  // namespace varrow
