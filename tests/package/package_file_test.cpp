/*
 * Pins down the package file format from both sides: what Save writes, what Load and
 * LoadFromMemory accept, and which result code and which elements remain when either stops early.
 * The memory tests build an image as text with ElementText, pass it through LoadImage and inspect
 * the package; the save tests write into a TempDir and compare the bytes read back. Round trips
 * tie the two directions together. A load that fails part way keeps the elements read before the
 * failure, while a failed save has to leave the target path as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package/package.h"
#include "package_fixtures.h"
#ifndef _WIN32
#include "support/file_size_limit.h"  // POSIX only: a forked child under a file size limit
#endif
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::ElementText;
using test::ExactImage;
using test::MakeElement;

// The image is freed on return, so whatever a test reads from the package later has to be held by
// the package itself. `count` receives the number declared in the count line, which can exceed
// Count() when the load fails.
ResultCode LoadImage(CPackage& package, const std::string& bytes, int* count = nullptr) {
  ExactImage image(bytes);
  return package.LoadFromMemory(image.Data(), image.Size(), count);
}

// The whole file is compared, so field order, line ends and padding are all part of the format.
// The count is padded with spaces to four characters (2 gives "0x   2"), and two CRLFs follow the
// data of an element, even when it has none.
TEST(PackageFile, WritesTheFormatByteForByte) {
  test::TempDir dir;
  CPackage package;
  auto element = MakeElement("Main fw", FIRMWARE, MCU_FLASH, ARCH_GVN, test::Bytes("ABCD"), CODE_CRYPTED);
  // The three values set here are expected back unchanged in the header. The second element is
  // left as MakeElement built it and shows how an element without data is written: SIZE=0 and
  // CRC=0xFFFF.
  element->version = 2;
  element->crc = 0x1234;
  element->packetSize = 256;
  package.AddTail(std::move(element));
  package.AddTail(MakeElement("Empty", PARAMS_FACT, KIOSK_FLASH, ARCH_KIOSK));
  ASSERT_EQ(package.Save(dir.File("p.QOR_Package")), 0u);
  EXPECT_EQ(
      dir.Read("p.QOR_Package"),
      "NBR_QOR_PACKAGE=0x   2;\r\n"
      "NAME=Main fw;\r\nVERSION=2;\r\nELEMENT_TYPE=FIRMWARE;\r\nPRINTER_ARCHI=ARCH_GVN;\r\nLOCATION=MCU_FLASH;\r\n"
      "CRYPTED=CODE_CRYPTED;\r\nSIZE=4;\r\nCRC=0x1234;\r\nPACKETSIZE=256;\r\n;;ABCD\r\n\r\n"
      "NAME=Empty;\r\nVERSION=0;\r\nELEMENT_TYPE=PARAMS_FACT;\r\nPRINTER_ARCHI=ARCH_KIOSK;\r\n"
      "LOCATION=KIOSK_FLASH;\r\nCRYPTED=NOT_CRYPTED;\r\nSIZE=0;\r\nCRC=0xFFFF;\r\nPACKETSIZE=0;\r\n;;\r\n\r\n");
}

TEST(PackageFile, TwentySixElementsRoundTrip) {
  test::TempDir dir;
  CPackage package;
  // Element i carries i bytes, so the lengths 0 to 25 cover every remainder modulo 4, the unit
  // that sizes are rounded up to.
  for (int i = 0; i < 26; ++i)
    package.AddTail(MakeElement(std::string(1, static_cast<char>('a' + i)), TICKET, MCU_FLASH, ARCH_GVN,
                                std::vector<std::uint8_t>(static_cast<std::size_t>(i), static_cast<std::uint8_t>(i))));
  ASSERT_EQ(package.Save(dir.File("26.QOR_Package")), 0u);
  // The count is hexadecimal: 26 is written as 1A. The prefix is 25 characters long: 18 up to and
  // including "0x", 4 for the padded count and 3 for ";\r\n".
  EXPECT_EQ(dir.Read("26.QOR_Package").substr(0, 25), "NBR_QOR_PACKAGE=0x  1A;\r\n");

  CPackage back;
  int count = 0;
  ASSERT_EQ(back.Load(dir.File("26.QOR_Package"), &count), 0u);
  EXPECT_EQ(count, 26);
  ASSERT_EQ(back.Count(), 26);
  EXPECT_EQ(back.GetAt(25)->name, "z");
  // The last element was given 25 bytes, which round up to 28.
  EXPECT_EQ(back.GetAt(25)->size, 28u);
}

// The loader may not lose or normalise anything the writer emits, or the second file would differ.
// The elements are chosen to provoke that: 4099 bytes that need one byte of padding, an element
// without data, a negative version and a packet size.
TEST(PackageFile, SaveLoadSaveIsByteIdentical) {
  test::TempDir dir;
  CPackage package;
  package.AddTail(
      MakeElement("fw", FIRMWARE, MCU_FLASH, ARCH_DQE, std::vector<std::uint8_t>(4099, 0xA5), CODE_CRYPTED));
  package.AddTail(MakeElement("fontA", FONT_A, DSP_FLASH, ARCH_DQE, test::Bytes("glyphs"), FONT_CRYPTED));
  package.AddTail(MakeElement("img", NV_IMAGE, MCU_FLASH, ARCH_DQE, test::Bytes(std::string("\0;;\r\n\0", 6))));
  package.AddTail(MakeElement("none", DATA, MCU_FLASH, ARCH_DQE));
  package.GetAt(0)->version = -7;
  package.GetAt(1)->packetSize = 4096;
  ASSERT_EQ(package.Save(dir.File("a.QOR_Package")), 0u);

  CPackage back;
  ASSERT_EQ(back.Load(dir.File("a.QOR_Package")), 0u);
  ASSERT_EQ(back.Count(), 4);
  EXPECT_EQ(back.GetAt(0)->version, -7);
  EXPECT_EQ(back.GetAt(0)->size, 4100u);
  // The source bytes of this element include NULs, ";;" and a CRLF. They survive only if the
  // loader takes the data by its SIZE and does not search it for a delimiter.
  EXPECT_EQ(back.GetAt(2)->data, package.GetAt(2)->data);
  ASSERT_EQ(back.Save(dir.File("b.QOR_Package")), 0u);
  EXPECT_EQ(dir.Read("a.QOR_Package"), dir.Read("b.QOR_Package"));
}

TEST(PackageFile, DeclaredSizeFiveLoadsAsEightAndSavesAsEight) {
  test::TempDir dir;
  // The CRC has to cover the eight padded bytes, not the five declared ones. The padding is zeros,
  // not the CRLFs that follow "hello" in the image, as the saved bytes below confirm.
  const std::string padded("hello\0\0\0", 8);
  const std::string file =
      "NBR_QOR_PACKAGE=0x0001;\r\n" + ElementText("five", "DATA", "NOT_CRYPTED", "hello", test::CrcHex(padded), 5);
  CPackage package;
  ASSERT_EQ(LoadImage(package, file), 0u);
  ASSERT_EQ(package.Count(), 1);
  EXPECT_EQ(package.GetAt(0)->size, 8u);
  ASSERT_EQ(package.Save(dir.File("8.QOR_Package")), 0u);
  const std::string saved = dir.Read("8.QOR_Package");
  EXPECT_NE(saved.find("SIZE=8;\r\n"), std::string::npos);
  EXPECT_NE(saved.find(";;" + padded + "\r\n\r\n"), std::string::npos);
}

TEST(PackageFile, CountLineForms) {
  // 0x0000 is not the CRC of "abcd": the same data and CRC are rejected for a TICKET in the next
  // test. A PARAMS_FACT element loads with it all the same, so this type is not held to its CRC.
  const std::string one = ElementText("x", "PARAMS_FACT", "NOT_CRYPTED", "abcd", "0x0000", 4);
  struct Case {
    std::string countLine;
    int count;
  };
  // Four characters after "0x" count at most. "   3" and "0003" fill them, "3" stops at the
  // semicolon, and in "00035" the 5 is left out, giving 3 where a full read would give 0x35, or
  // 53. Bytes after the last declared element do not make the load fail.
  for (const Case& c : {Case{"NBR_QOR_PACKAGE=0x   3;\r\n", 3}, Case{"NBR_QOR_PACKAGE=0x0003;\r\n", 3},
                        Case{"NBR_QOR_PACKAGE=0x3;", 3}, Case{"NBR_QOR_PACKAGE=0x00035;\r\n", 3}}) {
    CPackage package;
    int count = 0;
    EXPECT_EQ(LoadImage(package, c.countLine + one + one + one + "trailing bytes", &count), 0u) << c.countLine;
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(package.Count(), 3);
  }
  CPackage zero;
  // A declared count of zero is a valid, empty package and not a format error.
  EXPECT_EQ(LoadImage(zero, "NBR_QOR_PACKAGE=0x   0;\r\n"), 0u);
  EXPECT_EQ(zero.Count(), 0);
}

TEST(PackageFile, BadCrcInTheSecondElementKeepsTheFirst) {
  const std::string good = ElementText("good", "TICKET", "NOT_CRYPTED", "abcd", test::CrcHex("abcd"), 4);
  const std::string bad = ElementText("bad", "TICKET", "NOT_CRYPTED", "abcd", "0x0000", 4);
  CPackage package;
  int count = 0;
  EXPECT_EQ(LoadImage(package, "NBR_QOR_PACKAGE=0x   2;\r\n" + good + bad, &count), kElementCrc);
  // The declared count is reported although the load fails; only Count() tells how many elements
  // were taken in.
  EXPECT_EQ(count, 2);
  ASSERT_EQ(package.Count(), 1);
  EXPECT_EQ(package.GetAt(0)->name, "good");
  EXPECT_EQ(package.lastResult, kElementCrc);
  EXPECT_EQ(package.LastResultText(), "The element Crc is wrong.");
}

TEST(PackageFile, LoadAppendsAfterExistingElements) {
  test::TempDir dir;
  CPackage source;
  source.AddTail(MakeElement("new", DATA, MCU_FLASH, ARCH_GVN, test::Bytes("data")));
  ASSERT_EQ(source.Save(dir.File("s.QOR_Package")), 0u);
  CPackage package;
  package.AddTail(MakeElement("old1", DATA, MCU_FLASH, ARCH_GVN));
  package.AddTail(MakeElement("old2", DATA, MCU_FLASH, ARCH_GVN));
  // Load does not clear the package first, so a caller who wants just the contents of the file has
  // to start from an empty one.
  ASSERT_EQ(package.Load(dir.File("s.QOR_Package")), 0u);
  ASSERT_EQ(package.Count(), 3);
  EXPECT_EQ(package.GetAt(0)->name, "old1");
  EXPECT_EQ(package.GetAt(2)->name, "new");
}

TEST(PackageFile, MalformedImagesStopInsideTheImage) {
  const std::string good = ElementText("good", "PARAMS_FACT", "NOT_CRYPTED", "abcd", "0x0000", 4);
  struct Case {
    const char* what;
    std::string image;
    ResultCode expected;
    // Elements that must be in the package after the failed load.
    int kept;
  };
  // The codes separate the causes: a header without its ";;" is kFormatError, fewer elements than
  // declared is kWrongElementCount, and a SIZE larger than the bytes left is kImpossibleSize. In
  // "data cut short" the six characters dropped are the two closing CRLFs and two data bytes, so
  // SIZE=4 finds only "ab".
  const Case cases[] = {
      {"empty file", "", kFormatError, 0},
      {"no count line", good, kFormatError, 0},
      {"count without digits", "NBR_QOR_PACKAGE=0x;\r\n" + good, kFormatError, 0},
      {"truncated count key", "NBR_QOR_PACK", kFormatError, 0},
      {"only the count key", "NBR_QOR_PACKAGE=0x", kFormatError, 0},
      {"count larger than present", "NBR_QOR_PACKAGE=0x   3;\r\n" + good + good, kWrongElementCount, 2},
      {"count and nothing else", "NBR_QOR_PACKAGE=0x   1;\r\n", kWrongElementCount, 0},
      {"no ;; in the second header", "NBR_QOR_PACKAGE=0x   2;\r\n" + good + "NAME=x;SIZE=4;", kFormatError, 1},
      {"size beyond the end", "NBR_QOR_PACKAGE=0x   2;\r\n" + good + "ELEMENT_TYPE=DATA;SIZE=100;;abc", kImpossibleSize,
       1},
      {"data cut short", "NBR_QOR_PACKAGE=0x   1;\r\n" + good.substr(0, good.size() - 6), kImpossibleSize, 0},
      {"header cut after ;", "NBR_QOR_PACKAGE=0x   1;\r\nELEMENT_TYPE=DATA;SIZE=0;", kFormatError, 0},
      {"missing type", "NBR_QOR_PACKAGE=0x   1;\r\nSIZE=0;;", kMandatoryField, 0},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    CPackage package;
    EXPECT_EQ(LoadImage(package, c.image), c.expected) << c.what;
    EXPECT_EQ(package.Count(), c.kept) << c.what;
    // The file reader streams the image; it must come to the same end.
    CPackage fromFile;
    EXPECT_EQ(fromFile.Load(dir.Write("m.QOR_Package", c.image)), c.expected) << c.what;
    EXPECT_EQ(fromFile.Count(), c.kept) << c.what;
  }
  // A null image of length 0 is reported in the same way as an empty file.
  CPackage null;
  EXPECT_EQ(null.LoadFromMemory(nullptr, 0), kFormatError);
}

// Headers, ";;" and data that straddle the reader's 64 KiB reads, a header longer than one read
// and data larger than one read: file and memory readers must agree element for element.
TEST(PackageFile, FileReaderAgreesWithTheImageAcrossReadBoundaries) {
  test::TempDir dir;
  const std::string second = ElementText("second", "PARAMS_FACT", "NOT_CRYPTED", "wxyz", "0x0000", 4);
  const std::string longName(70000, 'n');
  const std::string big(200000, 'b');
  // A TICKET has its CRC checked, so this element needs the real one. 200000 is a multiple of 4,
  // so no padding enters the calculation.
  const std::string third = ElementText(longName, "TICKET", "NOT_CRYPTED", big, test::CrcHex(big), big.size());
  // The shifts slide the marker over the boundary byte by byte. At -6 it takes offsets 65530 and
  // 65531 and the four data bytes end exactly at the boundary; from -5 to -3 the data is split; at
  // -1 the two semicolons fall on either side.
  for (int shift = -6; shift <= 6; ++shift) {
    const std::string head = "NBR_QOR_PACKAGE=0x   3;\r\n";
    const auto firstOf = [](std::size_t fill) {
      return ElementText("first", "UNKNOWN_FILE", "NOT_CRYPTED", std::string(fill, 'f'), "0x0000", fill);
    };
    // Place the second element's ";;" around offset 65536.
    const std::size_t target = 65536 + static_cast<std::size_t>(shift);
    const std::size_t toMarker = second.find(";;");
    // The first estimate uses an element whose SIZE has one digit. The fill comes to some 65000
    // bytes, so SIZE takes five digits and the marker would land 4 bytes too far; the next
    // statement takes those 4 off, and the fill still has five digits.
    std::size_t fill = target - toMarker - head.size() - firstOf(0).size();
    fill -= head.size() + firstOf(fill).size() + toMarker - target;  // the SIZE digits grew
    const std::string first = firstOf(fill);
    const std::string image = head + first + second + third;
    // Guards the arithmetic above: with the marker elsewhere, the comparisons could pass without
    // ever touching the boundary.
    ASSERT_EQ(image.find(";;", head.size() + first.size()), 65536 + static_cast<std::size_t>(shift));

    CPackage fromMemory;
    ASSERT_EQ(LoadImage(fromMemory, image), 0u) << shift;
    CPackage fromFile;
    ASSERT_EQ(fromFile.Load(dir.Write("b.QOR_Package", image)), 0u) << shift;
    ASSERT_EQ(fromFile.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fromFile.GetAt(i)->name, fromMemory.GetAt(i)->name);
      EXPECT_EQ(fromFile.GetAt(i)->size, fromMemory.GetAt(i)->size);
      EXPECT_EQ(fromFile.GetAt(i)->data, fromMemory.GetAt(i)->data) << shift << " element " << i;
    }
    EXPECT_EQ(fromFile.GetAt(2)->name, longName);
  }
}

TEST(PackageFile, FileErrors) {
  test::TempDir dir;
  CPackage package;
  EXPECT_EQ(package.Load(dir.File("missing.QOR_Package")), kFileNotFound);
  // A directory gives the same code as a missing path, while an empty file is opened and fails on
  // its format.
  EXPECT_EQ(package.Load(dir.Path()), kFileNotFound);
  EXPECT_EQ(package.Load(dir.Write("empty.QOR_Package", "")), kFormatError);
  // kFileExists is the code for a target that cannot be created, here because the folder is
  // absent. The text of the system error is appended to the text of the code.
  EXPECT_EQ(package.Save(dir.File("no/such/folder/p.QOR_Package")), kFileExists);
  EXPECT_EQ(package.LastResultText(), ResultText(kFileExists) + ": No such file or directory");
  // A device is not replaced by a package: it stays what it was.
  if (std::filesystem::exists("/dev/full")) {
    // Writes to this device fail for lack of space, so kFileExists instead of kFileWriteError
    // shows that Save turns it down before writing.
    EXPECT_EQ(package.Save("/dev/full"), kFileExists);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
}

#ifndef _WIN32
TEST(PackageFile, AFullDiskKeepsThePreviousPackageAndSaysWrite) {
  test::TempDir dir;
  CPackage previous;
  previous.AddTail(MakeElement("old", DATA, MCU_FLASH, ARCH_GVN, test::Bytes("1234")));
  const std::string path = dir.File("p.QOR_Package");
  ASSERT_EQ(previous.Save(path), kSuccess);
  const std::string before = dir.Read("p.QOR_Package");

  CPackage bigger;
  bigger.AddTail(MakeElement("big", DATA, MCU_FLASH, ARCH_GVN, std::vector<std::uint8_t>(1 << 20, 1)));
  // The save runs in a forked child, so lastResult changes only in the child's copy of the
  // package. Both the code and its text therefore have to be checked inside the lambda.
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit(
      [&] {
        return bigger.Save(path) == kFileWriteError &&
               bigger.LastResultText() == ResultText(kFileWriteError) + ": File too large";
      },
      4096));
  EXPECT_EQ(dir.Read("p.QOR_Package"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temporary left
}
#endif

TEST(PackageFile, ElementWithoutItsDataStopsTheSaveAfterItsHeader) {
  test::TempDir dir;
  CPackage package;
  package.AddTail(MakeElement("first", DATA, MCU_FLASH, ARCH_GVN, test::Bytes("1234")));
  package.architecture = ARCH_GVN;
  package.AddMissingParams();  // sized 512, no data
  package.AddTail(MakeElement("never", DATA, MCU_FLASH, ARCH_GVN, test::Bytes("5678")));
  // The failed save leaves the file that was there.
  const std::string path = dir.Write("p.QOR_Package", "previous contents");
  // One element without data fails the whole save, although the element before it is complete.
  // Over an existing file the old contents stay; under a new name no file appears.
  EXPECT_EQ(package.Save(path), kFileReadError);
  EXPECT_EQ(dir.Read("p.QOR_Package"), "previous contents");
  EXPECT_EQ(package.Save(dir.File("new.QOR_Package")), kFileReadError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.QOR_Package")));
}

TEST(PackageFile, NameThatWouldCorruptTheHeaderIsRefusedBeforeWriting) {
  test::TempDir dir;
  const std::string path = dir.Write("p.QOR_Package", "previous contents");
  CPackage package;
  package.AddTail(MakeElement("ok", DATA, MCU_FLASH, ARCH_GVN, test::Bytes("1234")));
  package.AddTail(MakeElement("SIZE=9;bad", DATA, MCU_FLASH, ARCH_GVN, test::Bytes("1234")));
  // Written as it stands, the header would contain "NAME=SIZE=9;bad;": the name would end at its
  // own semicolon and a false SIZE field would follow. The valid first element does not save the
  // package from being refused as a whole.
  EXPECT_EQ(package.Save(path), kFieldFormat);
  EXPECT_EQ(dir.Read("p.QOR_Package"), "previous contents");
}

}  // namespace
}  // namespace varrow
