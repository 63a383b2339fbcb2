#pragma once
#include <cstdint>
#include <string>

#include "package/element.h"

namespace varrow {

// What a table entry holds of an element: the element without its data.
struct EntryMetadata {
  std::string name;
  std::int32_t type = FILE_EMPTY;
  std::int32_t location = NO_LOCATION;
  std::int32_t version = 0;
  std::int32_t protectedFlag = -1;
  std::int32_t address = -1;
  std::uint32_t size = 0;
  std::uint32_t crc = 0xFFFF;
};

EntryMetadata MetadataOf(const CELEMENT& e);

// An element as its file entry can carry it: names, addresses and sizes are cut to the entry's
// fields, the protected bit goes into the type code.
struct EntryFields {
  std::string name;
  std::uint16_t typeCode = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint16_t crc = 0;
};

EntryFields FieldsOf(const EntryMetadata& m);
EntryFields FieldsOf(const CELEMENT& e);

// The bytes a location's program commands cover for the element: DSP flash takes whole words.
std::size_t ProgrammedBytes(const CELEMENT& e);

}  // namespace varrow
