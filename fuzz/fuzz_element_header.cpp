// An element header from arbitrary text, as a bounded view and as a C string; a header that
// was read writes back to the same fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "package/element.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CELEMENT bounded;
  if (bounded.ParseHeader(text) == 0) {
    // A header that was read is written and read back with the same fields.
    std::string header;
    if (bounded.AppendHeader(header, ";\r\n") == 0) {
      CELEMENT again;
      if (again.ParseHeader(header) != 0 || again.name != bounded.name || again.type != bounded.type ||
          again.location != bounded.location || again.version != bounded.version ||
          again.architecture != bounded.architecture || again.crc != bounded.crc ||
          again.packetSize != bounded.packetSize || again.size != bounded.size ||
          again.encryption != bounded.encryption)
        __builtin_trap();
    }
  }
  const std::string copy(text);  // stops at the first zero byte when read as a C string
  CELEMENT terminated;
  terminated.ParseHeader(copy.c_str());
  std::size_t end = 0;
  CELEMENT element;
  element.LoadFromText(text, end);
  return 0;
}
