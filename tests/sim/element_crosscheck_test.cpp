// The sim's tables read back with the tool's own entry readers: two independent codings of the
// same layout must agree field by field.
#include <gtest/gtest.h>

#include "package/element.h"
#include "results/crc16.h"
#include "sim/state_report.h"
#include "sim/layout.h"

namespace varrow::sim {
namespace {

// Each built-in profile has its start flash built and decoded by InspectFlashes, and the raw table
// bytes are then read again through CELEMENT and compared with that result. The ASSERT checks
// leave the whole test at once, so the later profiles are not tried after one fails.
TEST(SimCrossCheck, TablesDecodeWithTheToolsEntryReaders) {
  for (const char* name : {"gvn", "dqe", "kiosk"}) {
    SCOPED_TRACE(name);
    Profile profile;
    ASSERT_TRUE(BuiltinProfile(name, profile));
    FlashSet flashes;
    std::string error;
    ASSERT_TRUE(BuildStartFlash(profile, flashes, error)) << error;
    const InspectReport report = InspectFlashes(profile, flashes);
    for (const LocationReport& l : report.locations) {
      SCOPED_TRACE(l.location);
      const SimFlash& flash = *flashes[static_cast<std::size_t>(l.location)];
      const bool dsp = l.location == kDsp;
      const std::size_t slot = dsp ? kDspEntrySize : kMcuEntrySize;
      // tableStart counts flash units, not bytes, so it is scaled by UnitBytes before it can index
      // the raw data.
      const std::uint8_t* table = flash.Data().data() + static_cast<std::size_t>(l.tableStart) * flash.UnitBytes();

      CELEMENT index;
      ASSERT_EQ(dsp ? index.ReadDspEntry(table) : index.ReadMcuEntry(table), 0u);
      EXPECT_EQ(index.type, INDEX);
      EXPECT_EQ(index.name, dsp ? "Dsp Table Entry" : "Mcu Table Entry");
      EXPECT_EQ(index.version, 2);
      // The address is also in flash units: the first element entry follows the index slot, 32
      // bytes on in the MCU table and 32 words on in the DSP table.
      EXPECT_EQ(index.address, static_cast<std::int32_t>(l.tableStart + 32));
      // The index gives the size of the element entries in bytes, so three MCU entries of 32 bytes
      // give 96 / 32 = 3. The count must match before the loop below uses it to index l.elements.
      const std::size_t count = index.size / slot;
      ASSERT_EQ(count, l.elements.size());
      // The CRC starts one slot in and stops before the end entry, so neither the index itself nor
      // the end marker is covered.
      EXPECT_EQ(index.crc, ElementDataCrc(table + slot, count * slot));

      for (std::size_t i = 0; i < count; ++i) {
        const TableEntry& ours = l.elements[i].entry;
        CELEMENT e;
        ASSERT_EQ(dsp ? e.ReadDspEntry(table + slot * (i + 1)) : e.ReadMcuEntry(table + slot * (i + 1)), 0u);
        EXPECT_EQ(e.name, ours.name);
        EXPECT_EQ(e.type, ours.type);
        EXPECT_EQ(e.protectedFlag, ours.protectedBit ? 1 : 0);
        EXPECT_EQ(e.crc, ours.crc);
        EXPECT_EQ(e.address, static_cast<std::int32_t>(ours.address));
        EXPECT_EQ(e.size, ours.size);
        EXPECT_EQ(e.version, ours.version);
        EXPECT_EQ(e.location, dsp ? DSP_FLASH : MCU_FLASH);
        // And the tool's writer gives back the very bytes the sim wrote.
        e.location = l.location;
        // The buffer has the DSP entry size for both kinds, and the comparison stops after slot
        // bytes, so an MCU entry is judged on its own length.
        std::uint8_t again[kDspEntrySize] = {};
        ASSERT_EQ(dsp ? e.WriteDspEntry(again) : e.WriteMcuEntry(again), 0u);
        EXPECT_TRUE(std::equal(again, again + slot, table + slot * (i + 1))) << ours.name;
      }
      CELEMENT end;
      // The slot right after the last counted entry must read without error as the end marker,
      // which ties the index's count to where the table really stops.
      ASSERT_EQ(dsp ? end.ReadDspEntry(table + slot * (count + 1)) : end.ReadMcuEntry(table + slot * (count + 1)), 0u);
      EXPECT_EQ(end.type, UNKNOWN_FILE);
    }
  }
}

}  // namespace
}  // namespace varrow::sim
