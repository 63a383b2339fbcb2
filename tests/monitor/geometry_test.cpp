#include <gtest/gtest.h>

#include "monitor/flash_geometry.h"

namespace varrow {
namespace {

int Unusable(const FlashGeometry& g) {
  int n = 0;
  for (int k = 0; k < g.sectorCount; ++k) n += g.sectorStates[k] != 0;
  return n;
}

TEST(FlashGeometry, TheBuiltInMcuMapAndItsVersionRules) {
  FlashGeometry g;
  BuildMcuMap(g, 5);
  ASSERT_EQ(g.sectorCount, 105);
  EXPECT_EQ(g.TotalUnits(), 0x10000u);
  EXPECT_EQ(g.tableSector, 1);
  EXPECT_EQ(g.SectorStart(1), 0x1080u);
  EXPECT_EQ(g.SectorStart(5), 0x1800u);
  EXPECT_EQ(g.SectorStart(6), 0x182Cu);
  EXPECT_EQ(g.SectorStart(104), 0xDC00u);
  EXPECT_EQ(Unusable(g), 3);  // 0x0000, 0x1800 and 0xDC00 are never usable
  struct Case {
    std::uint8_t version;
    int extra;
  };
  for (Case c : {Case{2, 4}, Case{5, 0}, Case{6, 31}, Case{0x80, 31}, Case{0x81, 0}}) {
    BuildMcuMap(g, c.version);
    // The top sectors counted from the end; 0xDC00 is among them in every rule.
    int top = 0;
    for (int k = g.sectorCount - 1; k >= 0 && g.sectorStates[k] != 0; --k) ++top;
    EXPECT_EQ(top, c.extra == 0 ? 1 : c.extra) << int(c.version);
  }
}

TEST(FlashGeometry, ChipTable) {
  FlashGeometry g;
  ASSERT_TRUE(LookUpDspChip(0x20, 0x5B, g));  // M29W800DB, as AM29LV800BB
  EXPECT_EQ(g.sizeExponent, 20);
  EXPECT_EQ(g.sectorCount, 19);
  EXPECT_EQ(g.sectorSizes[0], 8192);
  EXPECT_EQ(g.TotalUnits(), 0x80000u);
  ASSERT_TRUE(LookUpDspChip(0x01, 0xC4, g));  // top boot: the small sectors last
  EXPECT_EQ(g.sectorSizes[0], 32768);
  EXPECT_EQ(g.sectorSizes[34], 8192);
  EXPECT_FALSE(LookUpDspChip(0x01, 0x00, g));
  EXPECT_FALSE(LookUpDspChip(0x00, 0x00, g));
}

}  // namespace
}  // namespace varrow
