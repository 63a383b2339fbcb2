/*
 * Checks how the simulator lays out its flash memory: the sector map, the coding of table entries,
 * and where elements are placed. Most tests change a Profile, have BuildStartFlash turn it into a
 * FlashSet, and read that back with InspectFlashes to compare addresses and checksums. The others
 * call the table and entry functions directly on small buffers. MCU addresses count bytes and DSP
 * addresses count 16-bit words, while element sizes are in bytes for both.
 */
#include "sim/layout.h"

#include <gtest/gtest.h>

#include "results/crc16.h"
#include "sim/state_report.h"

namespace varrow::sim {
namespace {

// The pointer leads into the caller's report, so the report must be kept in a named variable as
// long as the result is used. A location the printer lacks gives null.
const LocationReport* Find(const InspectReport& r, int location) {
  for (const LocationReport& l : r.locations)
    if (l.location == location) return &l;
  return nullptr;
}

// Returns the first match if a name occurs twice, and null if it is absent; the pointer lives as
// long as the report behind it.
const ElementReport* Named(const LocationReport& l, const std::string& name) {
  for (const ElementReport& e : l.elements)
    if (e.entry.name == name) return &e;
  return nullptr;
}

TEST(SimLayout, McuSectorMapAndChips) {
  const auto map = McuSectorMap();
  ASSERT_EQ(map.size(), 105u);
  EXPECT_EQ(map[1].start, 0x1080u);
  EXPECT_EQ(map[5].start, 0x1800u);
  // This sector runs from 0x1800 to 0x182C, 44 bytes, and is marked unusable; the next one starts
  // at the address where the firmware is placed.
  EXPECT_FALSE(map[5].usable);
  EXPECT_EQ(map[6].start, 0x182Cu);
  EXPECT_EQ(map.back().start, 0xDC00u);
  // The last sector is 0x2400 bytes long and ends exactly at 64 KB, so the map leaves no gap at
  // the top.
  EXPECT_EQ(map.back().start + map.back().size, 0x10000u);
  const DspChip* chip = FindDspChip(0x20, 0x5B);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->sectorWords.size(), 19u);
  EXPECT_EQ(chip->sectorWords[0], 8192u);
  EXPECT_EQ(chip->sizeExponent, 20);
}

TEST(SimLayout, EndEntryAndIndexOfAnEmptyTable) {
  Bytes table;
  ASSERT_TRUE(BuildTable({}, false, 0x1080, table));
  // 896 bytes are 28 slots of 32: the index, up to 26 elements and the end entry.
  ASSERT_EQ(table.size(), 896u);
  // With no elements the end entry moves up to slot 1, directly behind the index.
  const Bytes end(table.begin() + 32, table.begin() + 64);
  Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  // The resize fills the rest of the slot with zeros, so the end entry is five 0xFF bytes followed
  // by 27 zeros.
  expected.resize(32, 0x00);
  EXPECT_EQ(end, expected);
  const DecodedTable d = DecodeTable(table.data(), table.size(), false);
  EXPECT_TRUE(d.indexFound && d.sizeValid && d.crcValid && d.endFound);
  EXPECT_EQ(d.indexCrc, 0xFFFF);  // the CRC of no bytes
  EXPECT_TRUE(d.entries.empty());
  // Slots behind the end entry keep the 0xFF of erased flash.
  EXPECT_TRUE(std::all_of(table.begin() + 64, table.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(SimLayout, EntryCodesCarryTheProtectedBit) {
  TableEntry e;
  e.type = 6;  // FONT_A
  e.protectedBit = true;
  std::uint8_t slot[64];
  EncodeEntry(e, true, slot);
  // A DSP entry starts with a 16-bit code, low byte first; an MCU entry below has its code in one
  // byte.
  EXPECT_EQ(slot[0] | slot[1] << 8, 0xC002);
  e.type = kTypeFirmware;
  EncodeEntry(e, false, slot);
  EXPECT_EQ(slot[0], 0xC0);
  e.type = kTypeUnknown;
  EncodeEntry(e, false, slot);
  // The protected bit is still set from above, yet the unknown type gives plain 0xFF, the byte
  // that opens an end entry.
  EXPECT_EQ(slot[0], 0xFF);
  bool prot = false;
  EXPECT_EQ(TypeFromCode(0xD3, false, prot), kTypeParamsFact);
  EXPECT_TRUE(prot);
  // A byte that is no known MCU code gives -1, which callers must check before they use it as a
  // type.
  EXPECT_EQ(TypeFromCode(0x01, false, prot), -1);
}

// Each built-in printer starts with sound tables, placed as the tool would place them.
TEST(SimLayout, BuiltInStartContents) {
  for (const char* name : {"gvn", "dqe", "kiosk"}) {
    SCOPED_TRACE(name);
    Profile profile;
    ASSERT_TRUE(BuiltinProfile(name, profile));
    FlashSet flashes;
    std::string error;
    ASSERT_TRUE(BuildStartFlash(profile, flashes, error)) << error;
    const InspectReport r = InspectFlashes(profile, flashes);
    ASSERT_FALSE(r.locations.empty());
    for (const LocationReport& l : r.locations) {
      EXPECT_TRUE(l.table.indexFound && l.table.crcValid && l.table.endFound) << l.table.problem;
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(l.overlaps.empty()) << l.overlaps.front();
      EXPECT_FALSE(l.elements.empty());
      for (const ElementReport& e : l.elements) {
        EXPECT_TRUE(e.inFlash);
        // dataCrc is worked out from the flash contents and entry.crc is what the table claims, so
        // a misplaced image shows up here.
        EXPECT_EQ(e.dataCrc, e.entry.crc) << e.entry.name;
        if (e.entry.type == kTypeFirmware) {
          EXPECT_TRUE(e.entry.protectedBit);
        }
      }
    }
    const LocationReport* mcu = Find(r, kMcu);
    ASSERT_NE(mcu, nullptr);
    EXPECT_EQ(mcu->tableStart, 0x1080u);
    // These three types have fixed addresses. The checks apply to whichever of them the profile
    // contains, and a missing one is not reported.
    for (const ElementReport& e : mcu->elements) {
      if (e.entry.type == kTypeFirmware) {
        EXPECT_EQ(e.entry.address, 0x182Cu);
      }
      if (e.entry.type == kTypeParamsFact) {
        EXPECT_EQ(e.entry.address, 0x1600u);
      }
      if (e.entry.type == kTypeParamsCustom) {
        EXPECT_EQ(e.entry.address, 0x1400u);
      }
    }
    ASSERT_TRUE(r.hasCustom);
    EXPECT_TRUE(r.custom.crcValid && r.custom.sizeValid) << r.custom.problem;
    EXPECT_EQ(r.custom.params.settings, profile.custom.params.settings);
    EXPECT_EQ(r.custom.params.calibration, profile.custom.params.calibration);
  }
}

TEST(SimLayout, PlacesHighAtSectorStartsNeverSectorZero) {
  Profile p = Profile::Gvn();
  FlashSet flashes;
  std::string error;
  ASSERT_TRUE(BuildStartFlash(p, flashes, error)) << error;
  const InspectReport gvnReport = InspectFlashes(p, flashes);
  const LocationReport* mcu = Find(gvnReport, kMcu);
  ASSERT_NE(mcu, nullptr);
  // The first element without a fixed address ends just below the reserved sector at 0xDC00.
  const ElementReport* font = Named(*mcu, "Font_A_12x24");
  ASSERT_NE(font, nullptr);
  // The font takes 0x1800 bytes, so it starts at 0xDC00 - 0x1800 = 0xC400.
  EXPECT_EQ(font->entry.address, 0xDC00u - 0x1800u);
  const ElementReport* logo = Named(*mcu, "Logo");
  ASSERT_NE(logo, nullptr);
  // Placement goes on downwards: the logo's 0x400 bytes end where the font begins and start at
  // 0xC000.
  EXPECT_EQ(logo->entry.address, 0xDC00u - 0x1800u - 0x400u);

  // A DSP element of 0x20000 bytes on an AM29LV160DB ends at the end of the chip.
  Profile d = Profile::Dqe();
  d.elements = {ElementPlan{kDsp, "Big", 2, 1, 0, Bytes(0x20000, 0x5A), -1}};
  ASSERT_TRUE(BuildStartFlash(d, flashes, error)) << error;
  const InspectReport dqeReport = InspectFlashes(d, flashes);
  const LocationReport* dsp = Find(dqeReport, kDsp);
  ASSERT_NE(dsp, nullptr);
  EXPECT_EQ(dsp->tableStart, 0u);  // chip-id geometry: the table is in sector 0
  ASSERT_EQ(dsp->elements.size(), 1u);
  // The size is in bytes and the address in words: 0x20000 bytes are 0x10000 words, and 0xF0000 +
  // 0x10000 = 0x100000, the end of the chip.
  EXPECT_EQ(dsp->elements[0].entry.address, 0xF0000u);
  EXPECT_EQ(dsp->elements[0].entry.size, 0x20000u);

  // Monitor versions 6..0x80 keep the last 31 MCU sectors: elements stay below 0xA000.
  Profile v6 = Profile::Gvn();
  v6.monitorVersion = 6;
  ASSERT_TRUE(BuildStartFlash(v6, flashes, error)) << error;
  const InspectReport v6Report = InspectFlashes(v6, flashes);
  const LocationReport* low = Find(v6Report, kMcu);
  ASSERT_NE(low, nullptr);
  // The sum is the first address after the element, so one that ends exactly at 0xA000 passes.
  for (const ElementReport& e : low->elements) EXPECT_LE(e.entry.address + e.entry.size, 0xA000u) << e.entry.name;
}

TEST(SimLayout, RefusesWhatDoesNotFit) {
  Profile p = Profile::Gvn();
  FlashSet flashes;
  std::string error;
  // 0xE000 bytes are more than the whole range from 0x182C up to the reserved sector at 0xDC00.
  p.elements.push_back(ElementPlan{kMcu, "Huge", 2, 1, 0, Bytes(0xE000, 0), -1});
  EXPECT_FALSE(BuildStartFlash(p, flashes, error));
  // The message must name the element, so a user with many of them can tell which one was refused.
  EXPECT_NE(error.find("Huge"), std::string::npos);

  // Each case starts again from a fresh profile, so the refusal comes from the one change made to
  // it.
  p = Profile::Gvn();
  p.elements.push_back(ElementPlan{kMcu, "Second firmware", kTypeFirmware, 1, 1, Bytes(0x100, 0), -1});
  EXPECT_FALSE(BuildStartFlash(p, flashes, error));  // both want 0x182C

  p = Profile::Gvn();
  p.elements.push_back(ElementPlan{kDsp, "Nowhere", 2, 1, 0, Bytes(4, 0), -1});
  EXPECT_FALSE(BuildStartFlash(p, flashes, error));  // a GVN has no DSP flash

  p = Profile::Gvn();
  for (int i = 0; i < 30; ++i)
    p.elements.push_back(ElementPlan{kMcu, "E" + std::to_string(i), 2, 1, 0, Bytes(4, 1), -1});
  EXPECT_FALSE(BuildStartFlash(p, flashes, error));  // more than 26 entries
}

}  // namespace
}  // namespace varrow::sim
