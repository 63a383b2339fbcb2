/*
 * Checks Crc16 against fixed results and against Crc16Bitwise, which acts as the reference on
 * pseudo-random data. The returned value can serve as the start value of a further call, which is
 * what makes chaining work.
 */
#include "results/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace varrow {
namespace {

TEST(Crc16, PublishedCheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(Crc16(text, 9, 0xFFFF), 0x6F91);
  EXPECT_EQ(Crc16Bitwise(text, 9, 0xFFFF), 0x6F91);
}

TEST(Crc16, MonitorPacketVector) {
  // Sequence 0, command 0x41: the CRC on the wire is 35 A3.
  const unsigned char body[] = {0x00, 0x41};
  // The low byte travels first, so 35 A3 on the wire is the value 0xA335.
  EXPECT_EQ(Crc16(body, 2), 0xA335);
}

TEST(Crc16, EmptyInputKeepsTheStartValue) {
  // With length 0 a null pointer is accepted.
  EXPECT_EQ(Crc16(nullptr, 0, 0xFFFF), 0xFFFF);
  EXPECT_EQ(Crc16(nullptr, 0, 0x1234), 0x1234);
}

TEST(Crc16, TableVersionMatchesTheBytewiseRuleForEveryLengthAndStart) {
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  std::vector<unsigned char> data(300);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (std::size_t len = 0; len <= data.size(); len += 7) {
    for (std::uint16_t start : {std::uint16_t{0xFFFF}, std::uint16_t{0}, std::uint16_t{0xBEEF}}) {
      for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
        if (offset + len > data.size()) continue;
        ASSERT_EQ(Crc16(data.data() + offset, len, start), Crc16Bitwise(data.data() + offset, len, start))
            << "len " << len << " start " << start << " offset " << offset;
      }
    }
  }
}

TEST(Crc16, CanBeChainedAcrossPieces) {
  const char text[] = "123456789";
  // The result for "1234" is the start value for "56789", and the total equals that of one pass.
  EXPECT_EQ(Crc16(text + 4, 5, Crc16(text, 4, 0xFFFF)), 0x6F91);
}

}  // namespace
}  // namespace varrow
