/*
 * Shows an element as its flash file entry would hold it, by writing a copy into a raw entry and
 * reading that back, so the entry code itself does the cutting.
 */
#include "update/entry_fields.h"

#include <array>

namespace varrow {

EntryFields FieldsOf(const CELEMENT& e) {
  EntryFields f;
  std::array<std::uint8_t, kDspEntrySize> entry{};
  CELEMENT copy;
  copy.name = e.name;
  copy.type = e.type;
  copy.location = e.location;
  copy.version = e.version;
  copy.crc = e.crc;
  copy.size = e.size;
  copy.address = e.address;
  copy.protectedFlag = e.protectedFlag;
  CELEMENT entryView;
  if (e.location == DSP_FLASH) {
    copy.WriteDspEntry(entry.data());
    entryView.ReadDspEntry(entry.data());
    // The DSP type code is a little-endian word: 34h 12h gives 1234h.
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

std::size_t ProgrammedBytes(const CELEMENT& e) {
  // A DSP size of 7 gives 6.
  return e.location == DSP_FLASH ? static_cast<std::size_t>(e.size / 2) * 2 : e.size;
}

}  // namespace varrow
