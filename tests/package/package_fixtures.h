#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/element.h"
#include "package/package.h"
#include "results/crc16.h"
#include "support/element_builder.h"

namespace varrow::test {

// A heap copy of exactly `bytes.size()` bytes, so that AddressSanitizer catches any read past it.
class ExactImage {
 public:
  explicit ExactImage(const std::string& image) : size(image.size()), bytes(new std::uint8_t[image.size()]) {
    if (!image.empty()) std::memcpy(bytes.get(), image.data(), image.size());
  }
  const std::uint8_t* Data() const { return bytes.get(); }
  std::size_t Size() const { return size; }
  std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(bytes.get()), size); }

 private:
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}


// One element in file form, written by hand rather than by the code under test.
inline std::string ElementText(const std::string& name, const std::string& type, const std::string& crypted,
                               const std::string& data, const std::string& crc, std::size_t declaredSize) {
  return "NAME=" + name + ";\r\nVERSION=1;\r\nELEMENT_TYPE=" + type +
         ";\r\nPRINTER_ARCHI=ARCH_GVN;\r\nLOCATION=MCU_FLASH;\r\nCRYPTED=" + crypted +
         ";\r\nSIZE=" + std::to_string(declaredSize) + ";\r\nCRC=" + crc + ";\r\nPACKETSIZE=0;\r\n;;" + data +
         "\r\n\r\n";
}

inline std::string CrcHex(const std::string& data) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", Crc16(data.data(), data.size(), 0xFFFF));
  return text;
}

}  // namespace varrow::test
