#pragma once
#include <cstdint>
#include <string>

#include "package/element.h"

namespace varrow {

// An element as its file entry can carry it: names, addresses and sizes are cut to the entry's
// fields, the protected bit goes into the type code.
struct EntryFields {
  std::string name;
  std::uint16_t typeCode = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint16_t crc = 0;
};

EntryFields FieldsOf(const CELEMENT& e);

// The bytes a location's program commands cover for the element: DSP flash takes whole words.
std::size_t ProgrammedBytes(const CELEMENT& e);

}  // namespace varrow
