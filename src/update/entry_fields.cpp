/*
 * Finds what is left of an element's fields once they are in a table entry, by writing the entry
 * and reading it back with the element's own methods, so the limits of each format are not
 * repeated here.
 */
#include "update/entry_fields.h"

#include <array>

namespace varrow {

EntryMetadata MetadataOf(const CELEMENT& e) {
  return {e.name, e.type, e.location, e.version, e.protectedFlag, e.address, e.size, e.crc};
}

EntryFields FieldsOf(const EntryMetadata& m) {
  EntryFields f;
  // Holds either kind of entry, so an MCU entry must not be larger than kDspEntrySize.
  std::array<std::uint8_t, kDspEntrySize> entry{};
  // The entry writers belong to the element; this one carries no data.
  CELEMENT copy;
  copy.name = m.name;
  copy.type = m.type;
  copy.location = m.location;
  copy.version = m.version;
  copy.crc = m.crc;
  copy.size = m.size;
  copy.address = m.address;
  copy.protectedFlag = m.protectedFlag;
  CELEMENT entryView;
  if (m.location == DSP_FLASH) {
    copy.WriteDspEntry(entry.data());
    entryView.ReadDspEntry(entry.data());
    // Low byte first: 34h, 12h gives 1234h.
    f.typeCode = static_cast<std::uint16_t>(entry[0] | entry[1] << 8);
  } else {
    copy.WriteMcuEntry(entry.data());
    entryView.ReadMcuEntry(entry.data());
    f.typeCode = entry[0];
  }
  f.name = entryView.name;
  f.address = static_cast<std::uint32_t>(entryView.address);
  f.size = entryView.size;
  f.crc = static_cast<std::uint16_t>(entryView.crc & 0xFFFF);
  return f;
}

EntryFields FieldsOf(const CELEMENT& e) { return FieldsOf(MetadataOf(e)); }

std::size_t ProgrammedBytes(const CELEMENT& e) {
  // An odd size loses its last byte: 7 becomes 6.
  return e.location == DSP_FLASH ? static_cast<std::size_t>(e.size / 2) * 2 : e.size;
}

}  // namespace varrow
