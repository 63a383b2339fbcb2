/*
 * Checks how a CELEMENT passes between its text form, its table entries and memory. The free
 * lookup and formatting functions come first, because header parsing and entry codes build on
 * their numbers. The header tests then feed text to ParseHeader and AppendHeader, the load tests
 * add the data that follows ";;", and the entry tests write an element into a byte array and read
 * it back into a fresh one. An element's type drives much of the outcome: it supplies the default
 * encryption and protection and decides whether the CRC counts. Expected bytes and codes are
 * spelled out, so a change of layout fails here.
 */
#include "package/element.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "package/element_types.h"
#include "package_fixtures.h"
#include "results/crc16.h"

namespace varrow {
namespace {

using test::ExactImage;

// The type number is the index into the name table, so the round trip holds only while the names
// are distinct. TypeName gives "Error" for a number outside the table, but that word is no type
// name: reading it back yields UNKNOWN_FILE.
TEST(ElementTypes, NamesRoundTripAndUnknownsFallBack) {
  for (std::int32_t i = 0; i < kElementTypeCount; ++i) EXPECT_EQ(TypeFromName(TypeName(i)), i) << TypeName(i);
  EXPECT_EQ(TypeFromName("firmware"), UNKNOWN_FILE);  // case-sensitive
  EXPECT_EQ(TypeFromName(""), UNKNOWN_FILE);
  EXPECT_EQ(TypeFromName("Error"), UNKNOWN_FILE);
  EXPECT_STREQ(TypeName(-1), "Error");
  EXPECT_STREQ(TypeName(22), "Error");
  EXPECT_STREQ(TypeName(PARAMS_CUSTOM), "PARAMS_CUSTOM");
  EXPECT_EQ(kElementTypes[TEMPLATE].mcuCode, 0xFD);
  EXPECT_EQ(kElementTypes[FONT_EXT].dspCode, 0x9001);
}

TEST(ElementTypes, ArchitectureLocationAndEncryptionNames) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Several spellings share one value, and a single letter matters: ARCH_GVN gives 1 while
  // ARCHI_GVN gives 2, the value of ARCH_DQE. Words that match nothing, including lower-case ones,
  // give 0.
  for (const Case& c : {Case{"ARCHI_PLD", 1},
                        {"GVN", 1},
                        {"ARCH_GVN", 1},
                        {"ARCHI_GVN", 2},
                        {"DQE", 2},
                        {"ARCH_DQE", 2},
                        {"ARCHI_KIOSK", 3},
                        {"KIOSK", 3},
                        {"ARCH_KIOSK", 3},
                        {"UNKNOWN_PRINTER", 0},
                        {"ARCH_UNKNOWM", 0},
                        {"gvn", 0},
                        {"", 0}})
    EXPECT_EQ(ArchitectureFromName(c.text), c.value) << c.text;
  // Here the fallback is -1, since 0 already means MCU_FLASH. EXT_FLASH is a second spelling of
  // DSP_FLASH.
  for (const Case& c : {Case{"MCU_FLASH", 0},
                        {"DSP_FLASH", 1},
                        {"EXT_FLASH", 1},
                        {"I2C_FLASH", 2},
                        {"KIOSK_FLASH", 3},
                        {"NO_LOCATION", -1},
                        {"ANY_FLASH", -1},
                        {"", -1}})
    EXPECT_EQ(LocationFromName(c.text), c.value) << c.text;
  // Only upper-case YES gives -1, the value that asks for the type's own default. Any other
  // unlisted word, "Yes" among them, gives 0, which is NOT_CRYPTED.
  for (const Case& c :
       {Case{"YES", -1}, {"NOT_CRYPTED", 0}, {"CODE_CRYPTED", 1}, {"FONT_CRYPTED", 2}, {"Yes", 0}, {"", 0}})
    EXPECT_EQ(EncryptionFromName(c.text), c.value) << c.text;

  // The valid ranges differ: architectures run from 0 to 3, locations from -1 to 3 and encryptions
  // from -1 to 2. The first number past the upper end gives "Error".
  EXPECT_STREQ(ArchitectureName(0), "ARCH_UNKNOWM");
  EXPECT_STREQ(ArchitectureName(3), "ARCH_KIOSK");
  EXPECT_STREQ(ArchitectureName(4), "Error");
  EXPECT_STREQ(LocationName(-1), "NO_LOCATION");
  EXPECT_STREQ(LocationName(3), "KIOSK_FLASH");
  EXPECT_STREQ(LocationName(4), "Error");
  EXPECT_STREQ(EncryptionName(-1), "Yes");
  EXPECT_STREQ(EncryptionName(2), "FONT_CRYPTED");
  EXPECT_STREQ(EncryptionName(3), "Error");
}

TEST(ElementTypes, DefaultsAndFixedAddresses) {
  // The loop starts one below the first type and ends one past the last, so out-of-range types
  // must also answer 0 to both questions. The range comparisons rely on the numbering keeping
  // FIRMWARE and the fonts together, with FONT_B as the last of them.
  for (std::int32_t type = -1; type <= kElementTypeCount; ++type) {
    const std::int32_t encryption = type == FIRMWARE ? 1 : (type >= FONT && type <= FONT_B) ? 2 : 0;
    EXPECT_EQ(DefaultEncryption(type), encryption) << type;
    EXPECT_EQ(DefaultProtected(type), type >= FIRMWARE && type <= FONT_B ? 1 : 0) << type;
  }
  // A fixed address depends on type and location together: firmware has one at MCU_FLASH but not
  // at DSP_FLASH. -1 means that the pair has none.
  EXPECT_EQ(FixedAddress(FIRMWARE, MCU_FLASH), 0x182C);
  EXPECT_EQ(FixedAddress(PARAMS_FACT, KIOSK_FLASH), 0x1600);
  EXPECT_EQ(FixedAddress(PARAMS_CUSTOM, MCU_FLASH), 0x1400);
  EXPECT_EQ(FixedAddress(FIRMWARE, DSP_FLASH), -1);
  EXPECT_EQ(FixedAddress(TICKET, MCU_FLASH), -1);
}

TEST(ElementTexts, DisplayForms) {
  EXPECT_EQ(CrcText(0x1A), "0x001A");
  // The address is shown as eight hex digits split four and four, with an "h" at the end. A
  // negative value is printed as its unsigned bit pattern, so -1 becomes all F.
  EXPECT_EQ(AddressText(0x0001182C), "0001 182Ch");
  EXPECT_EQ(AddressText(-1), "FFFF FFFFh");
  EXPECT_STREQ(ProtectionText(0), "No");
  EXPECT_STREQ(ProtectionText(1), "Yes");
  // -1 stands for a protection not yet decided and has its own text, apart from the "Error" given
  // for 2.
  EXPECT_STREQ(ProtectionText(-1), "?");
  EXPECT_STREQ(ProtectionText(2), "Error");
  EXPECT_STREQ(FlagText(true), "YES");
  EXPECT_EQ(NumberText(-3), "-3");
  // Sizes below 1024 stay plain numbers. From 1024 on they are divided by 1024 and shown with two
  // decimals, so 1536 becomes 1.50 kB.
  EXPECT_EQ(ListSizeText(1023), "1023");
  EXPECT_EQ(ListSizeText(1024), "1.00 kB");
  EXPECT_EQ(ListSizeText(1536), "1.50 kB");
  EXPECT_EQ(ArchitectureShortName(ARCH_DQE), "DQE");
  EXPECT_EQ(ArchitectureShortName(ARCH_UNKNOWM), "UNKNOWM");
  EXPECT_EQ(ArchitectureShortName(9), "Error");
}

// ElementDataCrc must equal Crc16 started at 0xFFFF for any length. The lengths lie just below, at
// and beyond 4 MiB and end with the full 9 MiB + 7, so CRC state lost at such a boundary would
// show.
TEST(ElementTexts, DataCrcOfLargeBuffersMatchesTheSharedCrc) {
  std::vector<std::uint8_t> bytes((9u << 20) + 7);
  std::uint32_t x = 1;
  // A fixed seed makes the bytes the same in each run. The unsigned product wraps by definition,
  // and the top byte is used because the low bits of such a generator repeat quickly. The first
  // step gives 0x41C67EA6, so the first byte is 0x41.
  for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::size_t mib4 = std::size_t{4} << 20;
  for (std::size_t length : std::vector<std::size_t>{0, 1, mib4 - 1, mib4, mib4 + 12345, bytes.size()})
    EXPECT_EQ(ElementDataCrc(bytes.data(), length), Crc16(bytes.data(), length, 0xFFFF)) << length;
}

// Parsing ends at ";;", so the second NAME is not read. Blanks and line breaks are dropped, which
// turns "Font 1" into "Font1" and lets a field start on a new line. A number may have trailing
// letters: "12x" reads as 12.
TEST(ElementHeader, ParsesEveryFieldAndDropsBlanksInsideValues) {
  CELEMENT e;
  EXPECT_EQ(e.ParseHeader("NAME=Font 1;\r\nVERSION=12x;\r\nELEMENT_TYPE=FONT_A;\r\nPRINTER_ARCHI=ARCH_DQE;\r\n"
                          "LOCATION=EXT_FLASH;\r\nCRYPTED=NOT_CRYPTED;\r\nSIZE=40;\r\nCRC=0xbeef;\r\n"
                          "PACKETSIZE=70000;\r\n;;NAME=ignored;"),
            0u);
  EXPECT_EQ(e.name, "Font1");
  EXPECT_EQ(e.version, 12);
  EXPECT_EQ(e.type, FONT_A);
  EXPECT_EQ(e.architecture, ARCH_DQE);
  EXPECT_EQ(e.location, DSP_FLASH);
  EXPECT_EQ(e.encryption, NOT_CRYPTED);
  EXPECT_EQ(e.size, 40u);
  EXPECT_EQ(e.crc, 0xBEEFu);
  // The packet size keeps its low 16 bits: 70000 - 65536 = 4464. Unlike an oversized SIZE, this is
  // no error.
  EXPECT_EQ(e.packetSize, 70000 & 0xFFFF);
  EXPECT_EQ(e.protectedFlag, 1);  // default of a font
  EXPECT_EQ(e.lastResult, 0u);
}

TEST(ElementHeader, FieldRules) {
  struct Case {
    const char* text;
    ResultCode expected;
  };
  // ELEMENT_TYPE and SIZE must be present, but "SIZE=;" already counts as present. Numbers need at
  // least one digit at the start. In the last case the unknown key, the part without "=" and the
  // part without a key are skipped, and "; ;" does not end the header, or SIZE would be missing.
  const Case cases[] = {
      {"NAME=a;SIZE=4;", kMandatoryField},
      {"NAME=a;ELEMENT_TYPE=DATA;", kMandatoryField},
      {"ELEMENT_TYPE=DATA;SIZE=4;CRC=1234;", kFieldFormat},  // CRC needs "0x"
      {"ELEMENT_TYPE=DATA;SIZE=4;CRC=0x;", kFieldFormat},
      {"ELEMENT_TYPE=DATA;SIZE=x4;", kFieldFormat},
      {"ELEMENT_TYPE=DATA;SIZE=4;VERSION=abc;", kFieldFormat},
      {"ELEMENT_TYPE=DATA;SIZE=4;PACKETSIZE=-;", kFieldFormat},
      {"ELEMENT_TYPE=DATA;SIZE=99999999999;", kFieldFormat},  // would wrap silently otherwise
      {"ELEMENT_TYPE=DATA;SIZE=;VERSION=;", 0},               // empty values are no error
      {"NBR_QOR_PACKAGE=0x 3;ELEMENT_TYPE=DATA; ;SIZE=4;junk;=x;", 0},
  };
  for (const Case& c : cases) {
    CELEMENT e;
    EXPECT_EQ(e.ParseHeader(c.text), c.expected) << c.text;
    EXPECT_EQ(e.lastResult, c.expected) << c.text;
  }
  // A null text is refused with kNotSupported instead of being reported as a header that lacks its
  // mandatory fields.
  CELEMENT none;
  EXPECT_EQ(none.ParseHeader(static_cast<const char*>(nullptr)), kNotSupported);
}

TEST(ElementHeader, ValuesOfKeysAndDefaults) {
  CELEMENT e;
  // An unknown type name still satisfies the mandatory check and is stored as UNKNOWN_FILE.
  // PRINTER_TYPE sets the architecture just as PRINTER_ARCHI does. Of CRC=0x12345 the fifth digit
  // is ignored without an error.
  ASSERT_EQ(e.ParseHeader("ELEMENT_TYPE=NOT_A_TYPE;SIZE=4;PRINTER_TYPE=KIOSK;LOCATION=ANY_FLASH;CRC=0x12345;"), 0u);
  EXPECT_EQ(e.type, UNKNOWN_FILE);
  EXPECT_EQ(e.architecture, ARCH_KIOSK);
  EXPECT_EQ(e.location, NO_LOCATION);
  EXPECT_EQ(e.crc, 0x1234u);  // four digits at most

  // When a key is repeated the later value wins, so SIZE ends as 8.
  CELEMENT twice;
  ASSERT_EQ(twice.ParseHeader("ELEMENT_TYPE=DATA;SIZE=4;SIZE=8;PRINTER_ARCHI=ARCHI_GVN;VERSION=-2;"), 0u);
  EXPECT_EQ(twice.size, 8u);
  EXPECT_EQ(twice.architecture, ARCH_DQE);
  EXPECT_EQ(twice.version, -2);

  CELEMENT firmware;
  // Both flags are raised first so that the test can see parsing clear them: after a new header
  // the element no longer matches what was saved.
  firmware.savedInFile = firmware.savedInPrinter = true;
  ASSERT_EQ(firmware.ParseHeader("ELEMENT_TYPE=FIRMWARE;SIZE=4;CRYPTED=YES;"), 0u);
  // CRYPTED=YES is stored as -1 and then replaced by the default of the type, here CODE_CRYPTED.
  // Leaving CRYPTED out, as the font below does, leads to the same step.
  EXPECT_EQ(firmware.encryption, CODE_CRYPTED);
  EXPECT_EQ(firmware.protectedFlag, 1);
  EXPECT_FALSE(firmware.savedInFile);
  EXPECT_FALSE(firmware.savedInPrinter);

  CELEMENT font;
  ASSERT_EQ(font.ParseHeader("ELEMENT_TYPE=FONT_B;SIZE=4;"), 0u);
  EXPECT_EQ(font.encryption, FONT_CRYPTED);

  // Members set before a failing field keep their values; the defaults still apply.
  CELEMENT failed;
  EXPECT_EQ(failed.ParseHeader("NAME=kept;ELEMENT_TYPE=FIRMWARE;VERSION=bad;SIZE=4;"), kFieldFormat);
  EXPECT_EQ(failed.name, "kept");
  EXPECT_EQ(failed.type, FIRMWARE);
  // Fields are handled from left to right and the walk stops at VERSION=bad, so SIZE is not
  // reached and keeps its initial 0.
  EXPECT_EQ(failed.size, 0u);
  EXPECT_EQ(failed.encryption, CODE_CRYPTED);
}

// The nine fields go behind whatever the string already holds, without a closing ";;". The
// encryption was left at -1 and is therefore written as "Yes". The blank in the name is written as
// it stands, although ParseHeader would drop it on the way back.
TEST(ElementHeader, AppendHeaderWritesNineFields) {
  CELEMENT e;
  e.name = "Main fw";
  e.version = 3;
  e.type = FIRMWARE;
  e.architecture = ARCH_GVN;
  e.location = MCU_FLASH;
  e.size = 16;
  e.crc = 0xAB;
  e.packetSize = 128;
  std::string out = "x";
  EXPECT_EQ(e.AppendHeader(out, ";\r\n"), 0u);
  EXPECT_EQ(out,
            "xNAME=Main fw;\r\nVERSION=3;\r\nELEMENT_TYPE=FIRMWARE;\r\nPRINTER_ARCHI=ARCH_GVN;\r\n"
            "LOCATION=MCU_FLASH;\r\nCRYPTED=Yes;\r\nSIZE=16;\r\nCRC=0x00AB;\r\nPACKETSIZE=128;\r\n");

  // These names hold a field separator, a line break or a NUL and would damage the header text.
  // The explicit length 3 is needed because a string built from the plain literal would end at the
  // NUL. A refused name leaves the output untouched, so no partial header is left behind.
  for (const std::string& bad :
       {std::string("a;b"), std::string("a;;b"), std::string("line\r\nbreak"), std::string("a\0b", 3)}) {
    CELEMENT refused;
    refused.name = bad;
    std::string text = "keep";
    EXPECT_EQ(refused.AppendHeader(text, ";\r\n"), kFieldFormat) << bad;
    EXPECT_EQ(text, "keep");
  }
}

// Five data bytes are padded with zeros to eight, and both the stored size and the CRC cover those
// eight. The end position moves by the five bytes really in the image; moving it by eight would
// swallow "NEX" of the following text.
TEST(ElementLoad, PadsToFourBytesAndChecksCrcOverThePadding) {
  const std::string padded("abcde\0\0\0", 8);
  const std::string image = "ELEMENT_TYPE=DATA;CRYPTED=NOT_CRYPTED;SIZE=5;CRC=" + test::CrcHex(padded) + ";;abcdeNEXT";
  ExactImage exact(image);
  CELEMENT e;
  e.savedInPrinter = true;
  std::size_t end = 0;
  ASSERT_EQ(e.LoadFromText(exact.View(), end), 0u);
  EXPECT_EQ(e.size, 8u);
  ASSERT_TRUE(e.HasData());
  EXPECT_EQ(std::string(e.data->begin(), e.data->end()), padded);
  EXPECT_EQ(image.substr(end), "NEXT");  // the next element starts 5 bytes after ";;"
  EXPECT_FALSE(e.savedInPrinter);
}

TEST(ElementLoad, CrcCheckedOnlyForUnencryptedTypesWithTheMark) {
  struct Case {
    const char* header;
    ResultCode expected;
  };
  // The check runs when the resolved encryption is NOT_CRYPTED and the type carries the CRC mark.
  // DATA resolves to that by default and FONT_B does not, so naming NOT_CRYPTED for FONT_B
  // switches the check on.
  const Case cases[] = {
      {"ELEMENT_TYPE=DATA;CRYPTED=NOT_CRYPTED;SIZE=4;", kElementCrc},  // no CRC means 0xFFFF
      {"ELEMENT_TYPE=DATA;SIZE=4;CRC=0x0001;", kElementCrc},
      {"ELEMENT_TYPE=FONT_B;SIZE=4;CRC=0x0001;", 0},  // FONT_CRYPTED by default
      {"ELEMENT_TYPE=FONT_B;CRYPTED=NOT_CRYPTED;SIZE=4;CRC=0x0001;", kElementCrc},
      {"ELEMENT_TYPE=FIRMWARE;CRYPTED=CODE_CRYPTED;SIZE=4;CRC=0x0001;", 0},
      {"ELEMENT_TYPE=PARAMS_FACT;SIZE=4;CRC=0x0001;", 0},  // no CRC mark
      {"ELEMENT_TYPE=UNKNOWN_FILE;SIZE=4;CRC=0x0001;", 0},
  };
  for (const Case& c : cases) {
    // The header already ends in ";", so one more completes the ";;" before the four data bytes.
    ExactImage exact(std::string(c.header) + ";WXYZ");
    CELEMENT e;
    std::size_t end = 0;
    EXPECT_EQ(e.LoadFromText(exact.View(), end), c.expected) << c.header;
    EXPECT_TRUE(e.HasData()) << c.header;  // a CRC fault leaves the data loaded
    // After a CRC fault the element holds the CRC computed from its data, not the one from the
    // header. Where the check is skipped, the header's 0x0001 stays.
    if (c.expected == kElementCrc)
      EXPECT_EQ(e.crc, Crc16("WXYZ", 4, 0xFFFF)) << c.header;
    else
      EXPECT_EQ(e.crc, 1u) << c.header;
  }
}

TEST(ElementLoad, MalformedImagesFailInsideTheirBounds) {
  struct Case {
    std::string image;
    ResultCode expected;
  };
  // The size has to be compared with the bytes left before it is rounded up: 4294967295 rounded to
  // a multiple of four would wrap to 0 in 32 bits and seem to fit. "-1" is a well-formed number,
  // so it fails as kImpossibleSize and not as kFieldFormat.
  const Case cases[] = {
      {"", kFormatError},
      {"ELEMENT_TYPE=DATA;SIZE=4;", kFormatError},    // no ";;"
      {"ELEMENT_TYPE=DATA;SIZE=0; ;", kFormatError},  // only a blank-split ";;"
      {"ELEMENT_TYPE=DATA;SIZE=4;;abc", kImpossibleSize},
      {"ELEMENT_TYPE=DATA;SIZE=4294967295;;abc", kImpossibleSize},
      {"ELEMENT_TYPE=DATA;SIZE=-1;;abc", kImpossibleSize},
      {"ELEMENT_TYPE=DATA;SIZE=4;CRC=12;;abcd", kFieldFormat},
  };
  for (const Case& c : cases) {
    ExactImage exact(c.image);
    CELEMENT e;
    std::size_t end = 0;
    EXPECT_EQ(e.LoadFromText(exact.View(), end), c.expected) << c.image;
    EXPECT_FALSE(e.HasData()) << c.image;
  }
  // Data that ends exactly at the end of the image is fine.
  ExactImage exact("ELEMENT_TYPE=PARAMS_FACT;SIZE=3;;abc");
  // PARAMS_FACT has no CRC mark, so the missing CRC does no harm here. Three bytes are read up to
  // the end of the image and the size becomes 4 by padding.
  CELEMENT e;
  std::size_t end = 0;
  EXPECT_EQ(e.LoadFromText(exact.View(), end), 0u);
  EXPECT_EQ(end, exact.Size());
  EXPECT_EQ(e.size, 4u);

  // A default string_view has a null data pointer and gives kNotSupported, unlike the empty image
  // above, which gives kFormatError.
  CELEMENT none;
  EXPECT_EQ(none.LoadFromText(std::string_view(), end), kNotSupported);
}

TEST(ElementLoad, HeaderFailureLeavesDataUntouchedAndZeroSizeHasNoBuffer) {
  // The missing ELEMENT_TYPE is found before any data is taken over, so the four old bytes stay in
  // place.
  CELEMENT e;
  e.data = test::Bytes("old!");
  std::size_t end = 0;
  EXPECT_EQ(e.LoadFromText("SIZE=4;;abcd", end), kMandatoryField);
  ASSERT_TRUE(e.HasData());
  EXPECT_EQ(e.data->size(), 4u);

  // A size of 0 is valid, but no buffer is kept for it, so HasData is false even after a
  // successful load.
  CELEMENT empty;
  EXPECT_EQ(empty.LoadFromText("ELEMENT_TYPE=DATA;CRYPTED=NOT_CRYPTED;SIZE=0;CRC=0xFFFF;;", end), 0u);
  EXPECT_FALSE(empty.HasData());
  EXPECT_EQ(empty.size, 0u);
}

// Protection adds 0x40 to an MCU code and 0x4000 to a DSP code: unprotected firmware is 0x80 and
// protected 0xC0. KIOSK_FLASH uses the one-byte MCU codes. Reading takes the bit out again, so
// 0xD3 is PARAMS_FACT with protection 1.
TEST(ElementEntries, TypeCodes) {
  EXPECT_EQ(EntryCodeFor(FONT_A, DSP_FLASH, 1), 0xC002);
  EXPECT_EQ(EntryCodeFor(FIRMWARE, MCU_FLASH, 1), 0xC0);
  EXPECT_EQ(EntryCodeFor(FIRMWARE, KIOSK_FLASH, 0), 0x80);
  EXPECT_EQ(EntryCodeFor(UNKNOWN_FILE, DSP_FLASH, 1), 0xFFFF);
  EXPECT_EQ(EntryCodeFor(UNKNOWN_FILE, MCU_FLASH, 1), 0xFF);
  EXPECT_EQ(EntryCodeFor(PARAMS_FACT, MCU_FLASH, 0), 0x93);

  std::int32_t protectedFlag = -1;
  EXPECT_EQ(TypeFromEntryCode(0xD3, MCU_FLASH, &protectedFlag), PARAMS_FACT);
  EXPECT_EQ(protectedFlag, 1);
  EXPECT_EQ(TypeFromEntryCode(0x82, KIOSK_FLASH, &protectedFlag), FONT_A);
  EXPECT_EQ(protectedFlag, 0);
  EXPECT_EQ(TypeFromEntryCode(0xC002, DSP_FLASH, &protectedFlag), FONT_A);
  EXPECT_EQ(protectedFlag, 1);
  EXPECT_EQ(TypeFromEntryCode(0x9003, DSP_FLASH), PARAMS_FACT);
  EXPECT_EQ(TypeFromEntryCode(0x93, DSP_FLASH), kNoElementType);  // a DSP table wants DSP codes
  EXPECT_EQ(TypeFromEntryCode(0x11, MCU_FLASH), kNoElementType);
  // A code must lead back to its type in both tables, with and without protection, so no two types
  // may share one. Only the type is compared; TEMPLATE's MCU code 0xFD, for instance, already has
  // bit 0x40 set.
  for (std::int32_t type = 0; type < kElementTypeCount; ++type)
    for (std::int32_t location : {MCU_FLASH, DSP_FLASH}) {
      std::int32_t back = -1;
      EXPECT_EQ(TypeFromEntryCode(EntryCodeFor(type, location, 1), location, &back), type) << type;
      EXPECT_EQ(TypeFromEntryCode(EntryCodeFor(type, location, 0), location), type) << type;
    }
}

TEST(ElementEntries, DspEntryLayout) {
  CELEMENT e;
  e.type = FONT_A;
  e.location = DSP_FLASH;
  e.crc = 0x1234;
  e.address = 0x00112233;
  e.size = 1001;
  e.version = 0x10005;
  e.name = std::string(60, 'N');
  e.savedInFile = true;
  std::array<std::uint8_t, kDspEntrySize> entry;
  // The filler 0xEE reveals bytes that were not written, such as a missing NUL after the name.
  entry.fill(0xEE);
  EXPECT_EQ(e.WriteDspEntry(entry.data()), 0u);
  // Writing also changes the element: an undecided protection of -1 is replaced by the type's
  // default, and savedInFile is cleared.
  EXPECT_EQ(e.protectedFlag, 1);
  EXPECT_FALSE(e.savedInFile);
  // All numbers are stored low byte first: code 0xC002, CRC, a four-byte address, a four-byte size
  // and a two-byte version. The size counts 16-bit words, so 1001 bytes become 500, or 0x1F4. Of
  // version 0x10005 only 5 fits.
  const std::array<std::uint8_t, 14> head = {0x02, 0xC0, 0x34, 0x12, 0x33, 0x22, 0x11,
                                             0x00, 0xF4, 0x01, 0x00, 0x00, 0x05, 0x00};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), entry.begin()));
  EXPECT_EQ(std::string(entry.begin() + 14, entry.begin() + 63), std::string(49, 'N'));
  EXPECT_EQ(entry[63], 0);

  // The entry has no room for encryption, packet size or headerUpToDate. They are set beforehand
  // to show that reading leaves them alone.
  CELEMENT back;
  back.encryption = FONT_CRYPTED;
  back.packetSize = 77;
  back.headerUpToDate = true;
  EXPECT_EQ(back.ReadDspEntry(entry.data()), 0u);
  EXPECT_EQ(back.type, FONT_A);
  EXPECT_EQ(back.protectedFlag, 1);
  EXPECT_EQ(back.crc, 0x1234u);
  EXPECT_EQ(back.address, 0x00112233);
  EXPECT_EQ(back.size, 1000u);  // whole 16-bit words
  EXPECT_EQ(back.version, 5);
  EXPECT_EQ(back.name, std::string(49, 'N'));
  EXPECT_EQ(back.location, DSP_FLASH);
  EXPECT_EQ(back.encryption, FONT_CRYPTED);
  EXPECT_EQ(back.packetSize, 77);
  EXPECT_TRUE(back.headerUpToDate);

  // These are the two low bytes of the word count, now 0x0100. 256 words give 512 bytes.
  entry[8] = 0x00;
  entry[9] = 0x01;
  back.ReadDspEntry(entry.data());
  EXPECT_EQ(back.size, 512u);
}

TEST(ElementEntries, McuEntryLayout) {
  CELEMENT e;
  e.type = FIRMWARE;
  e.location = KIOSK_FLASH;
  e.protectedFlag = -1;
  e.crc = 0xA1B2;
  e.address = 0x12182C;
  e.size = 0x23456;
  e.version = 0x0102;
  e.name = "Kiosk firmware with a long name";
  std::array<std::uint8_t, kMcuEntrySize> entry;
  entry.fill(0xEE);
  EXPECT_EQ(e.WriteMcuEntry(entry.data()), 0u);
  // CRC, address and size are stored high byte first, but the version low byte first: 0x0102
  // becomes 02 01. Address and size keep their low 16 bits, so 0x12182C is stored as 18 2C and
  // 0x23456 as 34 56. The name gets 22 bytes and a NUL.
  const std::array<std::uint8_t, 9> head = {0xC0, 0xA1, 0xB2, 0x18, 0x2C, 0x34, 0x56, 0x02, 0x01};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), entry.begin()));
  EXPECT_EQ(std::string(entry.begin() + 9, entry.begin() + 31), e.name.substr(0, 22));
  EXPECT_EQ(entry[31], 0);

  CELEMENT back;
  EXPECT_EQ(back.ReadMcuEntry(entry.data()), 0u);
  EXPECT_EQ(back.type, FIRMWARE);
  EXPECT_EQ(back.protectedFlag, 1);
  EXPECT_EQ(back.crc, 0xA1B2u);
  EXPECT_EQ(back.address, 0x182C);
  EXPECT_EQ(back.size, 0x3456u);
  EXPECT_EQ(back.version, 0x0102);
  EXPECT_EQ(back.name, e.name.substr(0, 22));
  // The entry does not record which board it belongs to, so an element written for KIOSK_FLASH
  // comes back as MCU_FLASH. A caller that needs the difference has to set it afterwards.
  EXPECT_EQ(back.location, MCU_FLASH);

  entry[0] = 0x17;
  back.ReadMcuEntry(entry.data());
  EXPECT_EQ(back.type, kNoElementType);
}

TEST(ElementEntries, WrongTypeOrLocationIsReportedButTheEntryIsFilled) {
  CELEMENT e;
  e.type = -1;
  e.location = MCU_FLASH;
  e.crc = 0x0102;
  std::array<std::uint8_t, kMcuEntrySize> entry;
  entry.fill(0xEE);
  // An error does not mean an untouched entry: the remaining fields are filled in, and only the
  // code byte keeps its 0xEE.
  EXPECT_EQ(e.WriteMcuEntry(entry.data()), kUnknownType);
  EXPECT_EQ(entry[0], 0xEE);  // the type code is left alone
  EXPECT_EQ(entry[1], 0x01);
  EXPECT_EQ(entry[2], 0x02);

  CELEMENT dsp;
  dsp.type = TICKET;
  dsp.location = DSP_FLASH;
  EXPECT_EQ(dsp.WriteMcuEntry(entry.data()), kUnsuitedLocation);
  std::array<std::uint8_t, kDspEntrySize> wide{};
  dsp.location = MCU_FLASH;
  EXPECT_EQ(dsp.WriteDspEntry(wide.data()), kUnsuitedLocation);
  // The code follows the kind of entry being written, not the element's location: TICKET gets the
  // DSP code 0x8006 although it is set to MCU_FLASH. Its default protection is 0, so 0x4000 is not
  // added.
  EXPECT_EQ(wide[0], 0x06);
  EXPECT_EQ(wide[1], 0x80);
}

TEST(ElementCopy, CopiesEveryMemberButTheResultAndOwnsItsData) {
  // The members are set to values that differ from those of a fresh element, so one forgotten by
  // CopyFrom would show. lastResult is the exception: it reports the copy's own outcome.
  CELEMENT source;
  source.name = "ticket";
  source.type = TICKET;
  source.location = I2C_FLASH;
  source.version = 9;
  source.architecture = ARCH_KIOSK;
  source.crc = 0x55;
  source.packetSize = 64;
  source.size = 4;
  source.data = test::Bytes("abcd");
  source.encryption = NOT_CRYPTED;
  source.address = 0x100;
  source.protectedFlag = 0;
  source.headerUpToDate = source.savedInFile = source.savedInPrinter = true;
  source.lastResult = kElementCrc;

  CELEMENT copy;
  EXPECT_EQ(copy.CopyFrom(source), 0u);
  EXPECT_EQ(copy.lastResult, 0u);
  EXPECT_EQ(copy.name, "ticket");
  EXPECT_EQ(copy.type, TICKET);
  EXPECT_EQ(copy.location, I2C_FLASH);
  EXPECT_EQ(copy.version, 9);
  EXPECT_EQ(copy.architecture, ARCH_KIOSK);
  EXPECT_EQ(copy.crc, 0x55u);
  EXPECT_EQ(copy.packetSize, 64);
  EXPECT_EQ(copy.encryption, NOT_CRYPTED);
  EXPECT_EQ(copy.address, 0x100);
  EXPECT_EQ(copy.protectedFlag, 0);
  EXPECT_TRUE(copy.headerUpToDate && copy.savedInFile && copy.savedInPrinter);
  ASSERT_TRUE(copy.HasData());
  (*source.data)[0] = 'z';
  // Changing the source after the copy must not reach the copy, which proves that the two buffers
  // are separate.
  EXPECT_EQ((*copy.data)[0], 'a');

  // The size decides, not the source's buffer, which still exists here. The four bytes the copy
  // held before are dropped too.
  source.size = 0;
  copy.CopyFrom(source);
  EXPECT_FALSE(copy.HasData());  // no size, no buffer

  // Reset goes back to the undecided values: -1 for address and protection, CRYPTED_DEFAULT for
  // encryption and 0xFFFF for the CRC, the value also used when a header names none.
  copy.Reset();
  EXPECT_EQ(copy.type, FILE_EMPTY);
  EXPECT_EQ(copy.location, NO_LOCATION);
  EXPECT_EQ(copy.crc, 0xFFFFu);
  EXPECT_EQ(copy.encryption, CRYPTED_DEFAULT);
  EXPECT_EQ(copy.address, -1);
  EXPECT_EQ(copy.protectedFlag, -1);
  EXPECT_FALSE(copy.savedInFile);
  EXPECT_TRUE(copy.name.empty());
}

}  // namespace
}  // namespace varrow
