/*
 * Checks the ASCII text helpers, the fixed byte-order fields and the bounded file reader against
 * literal expected values. The tests share no state and can run in any order. The file test works
 * in a temporary folder of its own.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/file_read.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

TEST(Text, CaseChangesTouchOnlyAsciiLetters) {
  // 0xC9 and 0xE9 differ by 0x20, just as an ASCII letter pair does, so a case change that ignored
  // the ASCII range would show here.
  EXPECT_EQ(AsciiLower("Fw.QOR_Package \xC9\xE9"), "fw.qor_package \xC9\xE9");
  EXPECT_EQ(AsciiUpper("gvn-dqe \xE9z"), "GVN-DQE \xE9Z");
}

TEST(Text, LowerExtensionIsWhatFollowsTheLastDot) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // Without a dot the whole name comes back in lower case, so a caller cannot take a non-empty
  // result as proof of an extension.
  for (const Case& c : {Case{"/a/b/FW.QOR_Package", "qor_package"}, Case{"x.tar.P32", "p32"}, Case{"NoDot", "nodot"},
                        Case{"trailing.", ""}, Case{"", ""}}) {
    EXPECT_EQ(LowerExtension(c.path), c.extension) << c.path;
  }
}

TEST(Text, HexDigitsInEitherCaseAndNothingElse) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  // These are mostly the direct neighbours of the valid ranges: '/' and ':' enclose the digits,
  // '@' and 'G' the upper-case letters, '`' and 'g' the lower-case ones.
  for (char c : {'g', 'G', ' ', '/', ':', '@', '`', '\0'}) EXPECT_EQ(HexDigitValue(c), -1) << int(c);
  EXPECT_EQ(HexBytes({0x3C, 0x05, 0xFF}), "3C 05 FF");
  EXPECT_EQ(HexBytes({}), "");
}

TEST(Text, TerminalTextShowsControlBytesAndKeepsLetters) {
  struct Case {
    std::string text;
    bool lines;
    std::string shown;
  };
  const Case cases[] = {
      {"Logo\x1B]0;title\x07", false, "Logo\\x1B]0;title\\x07"},
      {std::string("a\0b\x7F", 4), false, "a\\x00b\\x7F"},
      {"\x80\x9B\x9F\xA0\xE9\xFF", false, "\\x80\\x9B\\x9F\xA0\xE9\xFF"},  // C1 controls, then letters
      {"one\ttwo\r\nthree\rover", false, "one\\x09two\\x0D\\x0Athree\\x0Dover"},
      {"one\ttwo\r\nthree\rover\n", true, "one\ttwo\r\nthree\\x0Dover\n"},  // a lone CR would overwrite
      {"end\r", true, "end\\x0D"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text, c.lines), c.shown) << c.shown;
}

TEST(ByteOrder, FieldsRoundTripInBothOrders) {
  std::uint8_t b[4] = {};
  PutLe32(b, 0x12345678);
  EXPECT_EQ(b[0], 0x78);
  EXPECT_EQ(b[3], 0x12);
  EXPECT_EQ(GetLe32(b), 0x12345678u);
  // The buffer holds 78 56 34 12, so the two bytes from offset 2 read as 0x1234.
  EXPECT_EQ(GetLe16(b + 2), 0x1234u);
  PutBe16(b, 0xABCD);
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(GetBe16(b), 0xABCDu);
  std::vector<std::uint8_t> out;
  AppendLe16(out, 0x1FF01);  // only the low 16 bits
  AppendLe32(out, 0xA1B2C3D4);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(FileRead, ReadsWholeFilesWithinTheBoundAndRefusesLargerOnes) {
  test::TempDir dir;
  // The explicit length carries the NUL into the file and makes it exactly 5 bytes, which the
  // first read shows to be within a bound of 5.
  const std::string path = dir.Write("f.bin", std::string("ab\0cd", 5));
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(ReadWholeFile(path, bytes, 5), FileReadStatus::Ok);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 0, 'c', 'd'}));
  std::string text = "old";
  // The text starts out filled to show that a refused read leaves no old content behind.
  EXPECT_EQ(ReadWholeFile(path, text, 4), FileReadStatus::TooLarge);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(ReadWholeFile(dir.File("missing"), text, 100), FileReadStatus::CannotOpen);
  // A device that never ends is not read at all.
  EXPECT_EQ(ReadWholeFile("/dev/zero", bytes, 200000), FileReadStatus::NotAFile);
  ASSERT_EQ(ReadWholeFile(dir.Write("empty", ""), text, 0), FileReadStatus::Ok);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace varrow
