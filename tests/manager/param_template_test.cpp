/*
 * Checks how CParamTemplate turns template text into parameter definitions and how those
 * definitions then decode a binary block. Loading fills customerBlock or factoryBlock with
 * sections and parameters, each value starting at its default; a failed load leaves its code in
 * lastResult. Decode can only follow a load, because the order, types and limits of the parameters
 * come from the template. It then overwrites the values in place and returns the block's length,
 * or 0 for a block it refuses. The ParamBlockDecode fixture therefore loads one small template
 * before each test, and its tests vary only the bytes.
 */
#include "manager/param_template.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "manager/param_fixtures.h"
#include "results/crc16.h"
#include "results/result_codes.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

// Passes size() as the length, so the terminating zero is not part of the input and the last line
// ends where the data ends.
bool Load(CParamTemplate& t, const std::string& text) { return t.LoadFromBuffer(text.data(), text.size()); }

// Index i in `sections` becomes offset i + 4 in the block. A padTo below the finished size changes
// nothing, so padding never cuts a block short.
std::vector<std::uint8_t> Block(const std::vector<std::uint8_t>& sections, std::size_t padTo = 0) {
  return test::ParamBlock(sections, padTo);
}

// A # marks a hexadecimal number, so Speed's default #32 is 50, while its limits 0 and 100 are
// decimal. Counter has no description and Black has an unknown kind; both must still load.
const char kTemplate[] =
    "# sample\r\n"
    "PRINTER_ARCHI PRINTER_ARCH_GVN\r\n"
    "PARAMS_CUST\r\n"
    "Settings SECTION\r\n"
    "Speed   BYTE    0   100  #32  PARAM  Print speed in mm/s\tignored after the tab\r\n"
    "Offset  SINT    -100 100 -5   PARAM  Head offset\r\n"
    "Counter WORD_LE 0   #FFFF 0   PARAM\r\n"
    "Label   STRING  0   8    GVN  PARAM  Shown on the ticket\r\n"
    "Optos SECTION\r\n"
    "Paper   WORD    0   1023 512  CALIB  Paper sensor level\r\n"
    "Black   SINT_LE -500 500 0    other  Black mark level\r\n"
    "PARAMS_FACT\r\n"
    "Factory SECTION\r\n"
    "Serial  STRING  0   4    ''   PARAM  Serial number\r\n";

TEST(ParamTemplateLoad, ReadsFieldsLimitsDefaultsAndDescriptions) {
  CParamTemplate t;
  ASSERT_TRUE(Load(t, kTemplate)) << std::hex << t.lastResult;
  EXPECT_EQ(t.lastResult, kSuccess);
  EXPECT_EQ(t.architecture, 1);
  // The comment line counts too: 14 covers all lines of kTemplate, not just the ones that define
  // something.
  EXPECT_EQ(t.lineCount, 14);
  ASSERT_EQ(t.customerBlock.sections.size(), 2u);
  ASSERT_EQ(t.factoryBlock.sections.size(), 1u);
  EXPECT_EQ(t.customerBlock.sections[0]->name, "Settings");
  EXPECT_EQ(t.customerBlock.ParameterNames(),
            (std::vector<std::string>{"Speed", "Offset", "Counter", "Label", "Paper", "Black"}));

  const CParameter* speed = t.customerBlock.FindParameter("Speed");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->dataType, PARAM_BYTE);
  EXPECT_EQ(speed->kind, PARAM_KIND_PARAM);
  EXPECT_EQ(speed->defaultValue, 0x32);
  // No block has been decoded yet, so the current value is the default.
  EXPECT_EQ(speed->value, 0x32);
  EXPECT_EQ(speed->description, "Print speed in mm/s");  // blanks kept, cut at the tab

  const CParameter* offset = t.customerBlock.FindParameter("Offset");
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->minimum, -100);
  EXPECT_EQ(offset->defaultValue, -5);
  // Negative numbers show as eight hex digits, sign extended to 32 bits: -100 gives FFFFFF9Ch. The
  // maximum of the same parameter, 100, is not negative and shows as four digits, 0064h.
  EXPECT_EQ(offset->DisplayMinimum(), "FFFFFF9Ch");
  EXPECT_EQ(offset->DisplayDefault(), "FFFFFFFBh");
  EXPECT_EQ(offset->DisplayMaximum(), "0064h");

  const CParameter* counter = t.customerBlock.FindParameter("Counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->maximum, 0xFFFF);
  EXPECT_EQ(counter->description, "");

  const CParameter* label = t.customerBlock.FindParameter("Label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->defaultText, "GVN");
  EXPECT_EQ(label->DisplayCurrent(), "GVN");
  // For a STRING the limits are text lengths, shown as plain decimals without the h suffix.
  EXPECT_EQ(label->DisplayMinimum(), "0");
  EXPECT_EQ(label->DisplayMaximum(), "8");

  EXPECT_EQ(t.customerBlock.FindParameter("Paper")->kind, PARAM_KIND_CALIB);
  // The kind "other" is not an error: the line is accepted and the kind becomes
  // PARAM_KIND_UNDEFINED.
  EXPECT_EQ(t.customerBlock.FindParameter("Black")->kind, PARAM_KIND_UNDEFINED);
  EXPECT_EQ(t.customerBlock.FindParameter("Serial"), nullptr);
  EXPECT_NE(t.factoryBlock.FindParameter("Serial"), nullptr);

  // 4 + (1 + 1 + 2 + 2 + 8) + (1 + 2 + 2)
  EXPECT_EQ(t.customerBlock.EncodedSize(), 23u);
  EXPECT_EQ(t.factoryBlock.EncodedSize(), 9u);
}

// A declaration in the last line suffices, so the check for an architecture has to wait until the
// whole text is read. An unknown architecture name ends with the same code as no declaration.
TEST(ParamTemplateLoad, ArchitectureMayComeLastAndMustBeDeclared) {
  const std::string body = "PARAMS_CUST\nS SECTION\nA BYTE 0 10 1 PARAM a\n";
  CParamTemplate none;
  EXPECT_FALSE(Load(none, body));
  EXPECT_EQ(none.lastResult, 0x90008u);

  CParamTemplate unknown;
  EXPECT_FALSE(Load(unknown, "PRINTER_ARCHI PRINTER_ARCH_PLD\n" + body));
  EXPECT_EQ(unknown.lastResult, 0x90008u);

  CParamTemplate last;
  EXPECT_TRUE(Load(last, body + "PRINTER_ARCHI PRINTER_ARCH_KIOSK"));  // no final line feed
  EXPECT_EQ(last.architecture, 3);
  EXPECT_NE(last.customerBlock.FindParameter("A"), nullptr);
}

struct BadLine {
  const char* line;
  ResultCode code;
};

class ParamTemplateBadLine : public ::testing::TestWithParam<BadLine> {};

// The bad line is the fifth, after four good ones. Loading stops there: lineCount stays at 5,
// `line` still holds the offending text, First remains in the block and After is never reached. A
// failed load is thus not rolled back.
TEST_P(ParamTemplateBadLine, FailsWithItsCodeAndKeepsEarlierLines) {
  const std::string text =
      std::string("PRINTER_ARCHI PRINTER_ARCH_DQE\nPARAMS_FACT\nS SECTION\nFirst BYTE 0 1 0 PARAM\n") +
      GetParam().line + "\nAfter BYTE 0 1 0 PARAM\n";
  CParamTemplate t;
  EXPECT_FALSE(Load(t, text));
  EXPECT_EQ(t.lastResult, GetParam().code) << std::hex << t.lastResult;
  EXPECT_EQ(t.lineCount, 5);
  EXPECT_EQ(t.line, GetParam().line);
  EXPECT_NE(t.factoryBlock.FindParameter("First"), nullptr);
  EXPECT_EQ(t.factoryBlock.FindParameter("After"), nullptr);
}

// Code 0x90003 stands for a line without a known type, and types are case sensitive. 0x90001
// concerns the limits: missing, not a number, outside the type's range, or minimum above maximum.
// 0x90002 concerns the default. Limits are judged first, so "P BYTE 0", which lacks both a maximum
// and a default, gives 0x90001. For a STRING the default's length is checked: ABCDEFGHI has 9
// characters against a maximum of 8.
INSTANTIATE_TEST_SUITE_P(
    Codes, ParamTemplateBadLine,
    ::testing::Values(BadLine{"   ", 0x90003}, BadLine{"P byte 0 1 0 PARAM", 0x90003},
                      BadLine{"P BYTE 0 256 0 PARAM", 0x90001}, BadLine{"P BYTE -1 10 0 PARAM", 0x90001},
                      BadLine{"P BYTE 10 5 7 PARAM", 0x90001}, BadLine{"P WORD 0 65536 0 PARAM", 0x90001},
                      BadLine{"P SINT -32769 0 0 PARAM", 0x90001}, BadLine{"P BYTE 0", 0x90001},
                      BadLine{"P BYTE x 10 0 PARAM", 0x90001}, BadLine{"P BYTE # 10 0 PARAM", 0x90001},
                      BadLine{"P BYTE 0 #FFFFFFFFFFFFFFFFFFFF 0 PARAM", 0x90001},
                      BadLine{"P STRING -1 8 abc PARAM", 0x90001}, BadLine{"P BYTE 0 10 11 PARAM", 0x90002},
                      BadLine{"P BYTE 0 10", 0x90002}, BadLine{"P BYTE 0 10 - PARAM", 0x90002},
                      BadLine{"P STRING 0 8 ABCDEFGHI PARAM", 0x90002}));

// Parsing stops at the first character that is no digit, so 1mm is 1, 200abc is 200 and +12z is
// 12. At least one digit is needed, which is why a lone # or - is among the bad lines. Hex digits
// may be in either case.
TEST(ParamTemplateLoad, NumbersTakeTheirLeadingDigits) {
  CParamTemplate t;
  ASSERT_TRUE(Load(t,
                   "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_CUST\nS SECTION\n"
                   "Hex WORD #1f #fFfF #20 PARAM\n"
                   "Tail BYTE 1mm 200abc +12z PARAM\n"
                   "Str STRING 0 8 ABCDEFGH PARAM\n"))
      << std::hex << t.lastResult;
  const CParameter* hex = t.customerBlock.FindParameter("Hex");
  EXPECT_EQ(hex->minimum, 0x1F);
  EXPECT_EQ(hex->maximum, 0xFFFF);
  // "0x10" reads as 0, which lies below the minimum.
  CParamTemplate low;
  EXPECT_FALSE(Load(low, "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_CUST\nS SECTION\nH WORD #1f #FFFF 0x10 PARAM\n"));
  EXPECT_EQ(low.lastResult, 0x90002u);
  const CParameter* tail = t.customerBlock.FindParameter("Tail");
  EXPECT_EQ(tail->minimum, 1);
  EXPECT_EQ(tail->maximum, 200);
  EXPECT_EQ(tail->defaultValue, 12);
  EXPECT_EQ(t.customerBlock.FindParameter("Str")->defaultText, "ABCDEFGH");  // exactly 8 fits
}

TEST(ParamTemplateLoad, LinesOutsideABlockOrSection) {
  CParamTemplate noBlock;
  EXPECT_FALSE(Load(noBlock, "PRINTER_ARCHI PRINTER_ARCH_GVN\nS SECTION\n"));
  EXPECT_EQ(noBlock.lastResult, 0x90005u);

  CParamTemplate noSection;
  EXPECT_FALSE(Load(noSection, "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_FACT\nA BYTE 0 1 0 PARAM\n"));
  EXPECT_EQ(noSection.lastResult, 0x90004u);

  // The type is checked before the section is looked for.
  CParamTemplate typeFirst;
  EXPECT_FALSE(Load(typeFirst, "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_FACT\nA BIT 0 1 0 PARAM\n"));
  EXPECT_EQ(typeFirst.lastResult, 0x90003u);

  // Each load starts without a current block but adds to what is held.
  CParamTemplate twice;
  // The second load fails because S was current only during the first one. The third names its
  // block again but no section, and B still lands behind A in the section already held. It also
  // needs no architecture line, since the one from the first load is kept.
  ASSERT_TRUE(Load(twice, "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_FACT\nS SECTION\nA BYTE 0 1 0 PARAM\n"));
  EXPECT_FALSE(Load(twice, "T SECTION\n"));
  EXPECT_EQ(twice.lastResult, 0x90005u);
  ASSERT_TRUE(Load(twice, "PARAMS_FACT\nB BYTE 0 1 0 PARAM\n"));
  EXPECT_EQ(twice.factoryBlock.ParameterNames(), (std::vector<std::string>{"A", "B"}));
}

// A CR is removed even inside a word, so "G\rVN" reads as GVN and "de\rsc" as desc. The three zero
// bytes end the text and must not count as a further line, which would fail like a blank one.
TEST(ParamTemplateLoad, BufferDropsEveryCrAndEndsAtZeroPadding) {
  std::string text = "PRINTER_ARCHI PRINTER_ARCH_G\rVN\r\nPARAMS_CUST\r\nS SECTION\nA BYTE 0 9 1 PA\rRAM de\rsc\n";
  text.append(3, '\0');
  CParamTemplate t;
  ASSERT_TRUE(t.LoadFromBuffer(text.data(), text.size())) << std::hex << t.lastResult;
  EXPECT_EQ(t.customerBlock.FindParameter("A")->kind, PARAM_KIND_PARAM);
  EXPECT_EQ(t.customerBlock.FindParameter("A")->description, "desc");

  CParamTemplate empty;
  // A null pointer is treated as empty text whatever length is given, so the load ends with the
  // code for a missing architecture.
  EXPECT_FALSE(empty.LoadFromBuffer(nullptr, 10));
  EXPECT_EQ(empty.lastResult, 0x90008u);
}

// The last field of a CR LF line is compared exactly, so a CR left at its end would show up here.
// A directory gives the same code as a file that does not exist.
TEST(ParamTemplateLoad, FileKeepsCrLfRulesAndReportsMissingFile) {
  test::TempDir dir;
  CParamTemplate t;
  ASSERT_TRUE(t.LoadFromFile(dir.Write("a.template", kTemplate))) << std::hex << t.lastResult;
  EXPECT_EQ(t.customerBlock.FindParameter("Black")->description, "Black mark level");

  CParamTemplate missing;
  EXPECT_FALSE(missing.LoadFromFile(dir.File("none.template")));
  EXPECT_EQ(missing.lastResult, 0x90006u);
  CParamTemplate folder;
  EXPECT_FALSE(folder.LoadFromFile(dir.Path()));
  EXPECT_EQ(folder.lastResult, 0x90006u);
}

TEST(ParamTemplateLoad, EveryPrefixStaysInsideItsBuffer) {
  // Exact heap copies, so that AddressSanitizer sees any read past the end.
  const std::string text = kTemplate;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    // One byte is allocated for n = 0, so the pointer is real while the length says there is
    // nothing to read.
    std::unique_ptr<char[]> copy(new char[n == 0 ? 1 : n]);
    std::memcpy(copy.get(), text.data(), n);
    CParamTemplate t;
    const bool ok = t.LoadFromBuffer(copy.get(), n);
    // The architecture line is whole from 40 bytes on; a last line without a line feed counts.
    EXPECT_EQ(t.architecture != 0, n >= 40) << n;
    // Which prefixes load is left open, as a cut can fall in the middle of a field. Only a success
    // that leaves an error code behind is wrong.
    if (ok) {
      EXPECT_EQ(t.lastResult, kSuccess);
    }
  }
}

// The template encodes to 19 bytes: 4 for the header, 10 for section S (length byte, 2 + 2 + 1 +
// 4) and 5 for section O (length byte, 2 + 2). A section's length byte counts itself, hence the
// 0x0A and 0x05 in the blocks below.
class ParamBlockDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Load(t,
                     "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_CUST\nS SECTION\n"
                     "Signed SINT -100 100 0 PARAM\n"
                     "Little WORD_LE 0 #FFFF 0 PARAM\n"
                     "Capped BYTE 0 100 7 PARAM\n"
                     "Name STRING 0 4 none PARAM\n"
                     "O SECTION\n"
                     "Low WORD 10 20 15 CALIB\n"
                     "Le SINT_LE -40 40 0 CALIB\n"));
  }
  // The result of the lookup is dereferenced unchecked, so `name` must be one that SetUp's
  // template defines.
  CParameter& P(const char* name) { return *t.customerBlock.FindParameter(name); }
  CParamTemplate t;
};

TEST_F(ParamBlockDecode, ReadsEachEncodingAndClamps) {
  // SINT and WORD are stored high byte first, the _LE types low byte first: FF CE is -50, while 34
  // 12 is 0x1234. The byte 200 exceeds Capped's maximum and is pulled down to 100 instead of being
  // refused.
  const auto block = Block({0x0A, 0xFF, 0xCE, 0x34, 0x12, 200, 'A', 'B', 0, 'Z', 0x05, 0x00, 0x02, 0xD8, 0xFF}, 512);
  // The result is the length field, 19, not the 512 bytes handed in; the 0xFF padding is ignored.
  EXPECT_EQ(t.customerBlock.Decode(block.data(), block.size()), 19u);
  EXPECT_EQ(P("Signed").value, -50);
  EXPECT_EQ(P("Little").value, 0x1234);
  EXPECT_EQ(P("Little").DisplayCurrent(), "1234h");
  EXPECT_EQ(P("Capped").value, 100);
  EXPECT_EQ(P("Capped").DisplayCurrent(), "64h");
  // The text keeps its full four bytes, so the expected string needs an explicit length to hold
  // the zero. Only the display stops at that zero.
  EXPECT_EQ(P("Name").text, std::string("AB\0Z", 4));
  EXPECT_EQ(P("Name").DisplayCurrent(), "AB");
  EXPECT_EQ(P("Low").value, 10);  // 2 is below the minimum of 10
  EXPECT_EQ(P("Le").value, -40);  // -40 exactly (0xFFD8)
}

// Length and CRC have to be checked before the first value is stored, or a refused block would
// leave some parameters changed. The length must be at least the 4 header bytes, at most 512 and
// within the data given.
TEST_F(ParamBlockDecode, RefusesBadLengthOrCrcAndChangesNothing) {
  auto block = Block({0x0A, 0xFF, 0xCE, 0x34, 0x12, 200, 'A', 'B', 'C', 'D', 0x05, 0, 12, 0, 1}, 600);
  auto tooLong = block;
  tooLong[2] = 0x02;
  tooLong[3] = 0x01;  // 513
  EXPECT_EQ(t.customerBlock.Decode(tooLong.data(), tooLong.size()), 0u);
  auto tooShort = block;
  tooShort[3] = 3;
  EXPECT_EQ(t.customerBlock.Decode(tooShort.data(), tooShort.size()), 0u);
  EXPECT_EQ(t.customerBlock.Decode(block.data(), 18), 0u);  // length field 19 beyond the data
  EXPECT_EQ(t.customerBlock.Decode(block.data(), 3), 0u);
  auto badCrc = block;
  badCrc[1] ^= 1;
  EXPECT_EQ(t.customerBlock.Decode(badCrc.data(), badCrc.size()), 0u);
  for (const char* name : {"Signed", "Little", "Capped", "Low", "Le"})
    EXPECT_EQ(P(name).value, P(name).defaultValue) << name;
  EXPECT_EQ(P("Name").text, "none");
}

TEST_F(ParamBlockDecode, ShortSectionDecodesOnlyWhatFits) {
  // First section's length byte 4: Signed (2) fits, Little would need bytes 3 and 4.
  const auto block = Block({0x04, 0xFF, 0xCE, 0x34, 0x12, 200, 'A', 'B', 'C', 'D', 0x05, 0, 12, 1, 0});
  // The return value is still the whole length field, although Little, Capped and Name were
  // skipped and kept their defaults.
  EXPECT_EQ(t.customerBlock.Decode(block.data(), block.size()), 19u);
  EXPECT_EQ(P("Signed").value, -50);
  EXPECT_EQ(P("Little").value, 0);
  EXPECT_EQ(P("Capped").value, 7);
  EXPECT_EQ(P("Name").text, "none");
  // The second section starts where the first one's length byte says, at offset 8 (length byte
  // 0x12): Low reads C8 41 and Le reads 42 43, both clamped to their maximum.
  EXPECT_EQ(P("Low").value, 20);
  // The misplaced length byte 0x12 claims 18 bytes from offset 8, up to 26, beyond the block's 19.
  // Both parameters are still read, because their own bytes lie within the block.
  EXPECT_EQ(P("Le").value, 40);
}

// A cut block is refused as a whole, even when complete sections remain in front of the cut: up to
// 3 bytes there is no full header, and from 4 to 18 the length field exceeds n.
TEST_F(ParamBlockDecode, ShortDataIsNeverReadPastItsEnd) {
  const auto block = Block({0x0A, 0xFF, 0xCE, 0x34, 0x12, 200, 'A', 'B', 0, 'Z', 0x05, 0x00, 0x02, 0xD8, 0xFF});
  for (std::size_t n = 0; n <= block.size(); ++n) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[n == 0 ? 1 : n]);
    std::memcpy(copy.get(), block.data(), n);
    EXPECT_EQ(t.customerBlock.Decode(copy.get(), n), n == block.size() ? block.size() : 0u) << n;
  }
  EXPECT_EQ(t.customerBlock.Decode(nullptr, 100), 0u);
}

TEST_F(ParamBlockDecode, SectionBeyondTheBlockLengthIsNotDecoded) {
  // Length field covers the first section only; the second section is left at its defaults.
  const auto block = Block({0x0A, 0x00, 0x05, 0x00, 0x07, 9, 'W', 'X', 'Y', 'Z'}, 64);
  EXPECT_EQ(t.customerBlock.Decode(block.data(), block.size()), 14u);
  EXPECT_EQ(P("Signed").value, 5);
  EXPECT_EQ(P("Little").value, 0x0700);
  EXPECT_EQ(P("Capped").value, 9);
  EXPECT_EQ(P("Name").text, "WXYZ");
  // Had the padding been read as a section, Low would be 0xFFFF clamped to 20 and Le would be -1.
  EXPECT_EQ(P("Low").value, 15);
  EXPECT_EQ(P("Le").value, 0);
}

// A name need not be unique within a block. ParameterNames lists both entries, but a lookup by
// name cannot reach the second one.
TEST(ParamBlockFind, DuplicateNamesGiveTheFirstDefinition) {
  CParamTemplate t;
  ASSERT_TRUE(Load(t,
                   "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_FACT\nA SECTION\nX BYTE 0 9 1 PARAM first\n"
                   "B SECTION\nX BYTE 0 9 2 PARAM second\n"));
  EXPECT_EQ(t.factoryBlock.ParameterNames(), (std::vector<std::string>{"X", "X"}));
  EXPECT_EQ(t.factoryBlock.FindParameter("X")->description, "first");
}

}  // namespace
}  // namespace varrow
