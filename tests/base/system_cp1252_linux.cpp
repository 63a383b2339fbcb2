/*
 * Converts one byte through iconv, opening and closing a converter within each call, so calls
 * share no state.
 */
#include <iconv.h>

#include "base/system_cp1252.h"

namespace varrow {

// The C library's converter.
std::string SystemUtf8(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no converter";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "unconvertible";
  // iconv lowers outLeft by what it wrote: for 0x80 it falls from 8 to 5, and 3 bytes are
  // returned.
  return std::string(out, sizeof out - outLeft);
}

}  // namespace varrow
