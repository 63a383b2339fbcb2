#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/element.h"
#include "results/crc16.h"

namespace varrow::test {

// An element holding `bytes` exactly as given (an empty buffer is still data), with its size
// and data CRC.
inline std::unique_ptr<CELEMENT> ElementWithData(const std::string& name, std::int32_t type, std::int32_t location,
                                                 std::int32_t architecture, std::vector<std::uint8_t> bytes,
                                                 std::int32_t encryption = NOT_CRYPTED) {
  auto element = std::make_unique<CELEMENT>();
  element->name = name;
  element->type = type;
  element->location = location;
  element->architecture = architecture;
  element->encryption = encryption;
  element->size = static_cast<std::uint32_t>(bytes.size());
  element->crc = Crc16(bytes.data(), bytes.size(), 0xFFFF);
  element->data = std::move(bytes);
  return element;
}

// An element as the loader would accept it: data padded to a multiple of 4, CRC over the padding;
// no bytes, no data.
inline std::unique_ptr<CELEMENT> MakeElement(const std::string& name, std::int32_t type, std::int32_t location,
                                             std::int32_t architecture, std::vector<std::uint8_t> bytes = {},
                                             std::int32_t encryption = NOT_CRYPTED) {
  bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
  auto element = ElementWithData(name, type, location, architecture, std::move(bytes), encryption);
  if (element->data->empty()) element->data.reset();
  return element;
}

}  // namespace varrow::test
