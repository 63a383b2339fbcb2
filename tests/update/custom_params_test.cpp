/*
 * Builds custom parameter blocks byte by byte and checks how they are merged, stripped, dumped and
 * restored. A test wraps blocks into elements, adds them to the package being programmed (`fresh`)
 * or the one describing the printer (`printer`), and runs an operation that edits those packages
 * in place. Results are therefore read back from the same package, and the decisions taken from
 * the text of the shared log. Two checksums matter: the one in the block's header covers only the
 * used sections, while the element's own covers its whole buffer, padding included.
 */
#include "update/custom_params.h"

#include <gtest/gtest.h>

#include "update/custom_params_restore.h"

#include <memory>
#include <vector>

#include "results/crc16.h"

namespace varrow {
namespace {

using Block = std::vector<std::uint8_t>;

// A block of `size` bytes: parameter section of p bytes (length byte included) filled with
// `pFill`, opto section of o bytes filled with `oFill`, CRC and size fields set.
Block MakeBlock(std::size_t size, std::uint8_t p, std::uint8_t o, std::uint8_t pFill, std::uint8_t oFill) {
  // Unused bytes stay 0xFF like erased flash; `size` must be at least the used length computed
  // below, since nothing here checks the writes.
  Block b(size, 0xFF);
  b[4] = p;
  // Starts at 1 because a section's length counts its own length byte: p = 10 gives that byte plus
  // nine fill bytes.
  for (std::size_t i = 1; i < p; ++i) b[4 + i] = pFill;
  // An `o` of 0xFF means no opto section: the marker byte alone stands where the length would be.
  if (o != 0xFF) {
    b[4 + p] = o;
    for (std::size_t i = 1; i < o; ++i) b[4 + p + i] = oFill;
  } else {
    b[4 + p] = 0xFF;
  }
  // Header of 4, then both sections: p = 10, o = 5 gives 19. A missing opto section still counts
  // its one marker byte, so p = 6 gives 11.
  const std::size_t used = 4 + p + (o == 0xFF ? 1 : o);
  const std::uint16_t crc = Crc16(b.data() + 4, used - 4, 0xFFFF);
  // CRC and size are stored high byte first, which is how Field reads them back.
  b[0] = static_cast<std::uint8_t>(crc >> 8);
  b[1] = static_cast<std::uint8_t>(crc);
  b[2] = static_cast<std::uint8_t>(used >> 8);
  b[3] = static_cast<std::uint8_t>(used);
  return b;
}

// Sets neither name nor CRC, so a test that finds either one afterwards sees the work of the code
// under test. The size is taken before the data is moved away.
std::unique_ptr<CELEMENT> Custom(Block data) {
  auto e = std::make_unique<CELEMENT>();
  e->type = PARAMS_CUSTOM;
  e->location = MCU_FLASH;
  e->size = static_cast<std::uint32_t>(data.size());
  e->data = std::move(data);
  return e;
}

std::uint16_t Field(const Block& b, std::size_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); }

// Needs a size field of at least 4 that stays within the block: a smaller one wraps the unsigned
// length, a larger one reads past the end.
bool CrcValid(const Block& b) { return Crc16(b.data() + 4, Field(b, 2) - 4u, 0xFFFF) == Field(b, 0); }

// Starts a new search on each call. Most tests dereference the result directly, so the package
// must hold a custom element by then.
CELEMENT* FirstCustom(CPackage& p) {
  PackagePosition pos;
  return p.FindByType(pos, PARAMS_CUSTOM);
}

class CustomParamsTest : public ::testing::Test {
 protected:
  UpdateLog log;
  // Holds on to `log`, so it has to be declared after it: members are constructed in order of
  // declaration.
  CCustomParamMerge merge{log};
  CPackage fresh, printer;
  // The added newline ties the match to the end of a line but not to its start; messages with a
  // variable tail are searched in log.Text() directly.
  bool Has(const std::string& line) const { return log.Text().find(line + "\n") != std::string::npos; }
};

TEST_F(CustomParamsTest, KeepsThePrinterCalibrationWithThePackageSettings) {
  fresh.AddTail(Custom(MakeBlock(512, 10, 5, 0xAA, 0x11)));
  printer.AddTail(Custom(MakeBlock(512, 6, 9, 0x55, 0xC7)));
  ASSERT_TRUE(merge.MergeCustomParams(fresh, printer, false, false));
  EXPECT_EQ(printer.CountParamsCustom(), 0);
  const Block& n = *FirstCustom(fresh)->data;
  // 4 header bytes + 10 of package parameters + 9 of printer opto = 23, so the opto length sits at
  // 4 + 10 = 14 and its data ends at 22.
  EXPECT_EQ(Field(n, 2), 23);
  EXPECT_EQ(n[4], 10);
  for (int i = 5; i < 14; ++i) EXPECT_EQ(n[i], 0xAA) << i;
  EXPECT_EQ(n[14], 9);
  for (int i = 15; i < 23; ++i) EXPECT_EQ(n[i], 0xC7) << i;
  for (int i = 23; i < 512; ++i) ASSERT_EQ(n[i], 0xFF) << i;
  EXPECT_TRUE(CrcValid(n));
  EXPECT_EQ(FirstCustom(fresh)->crc, Crc16(n.data(), n.size(), 0xFFFF));
  EXPECT_TRUE(Has("Copying opto parameters"));
  EXPECT_TRUE(Has("        - Param length: 6"));
  EXPECT_TRUE(Has("Remove printer custom param"));
}

TEST_F(CustomParamsTest, RemovingTheCalibrationLeavesItEmpty) {
  fresh.AddTail(Custom(MakeBlock(512, 10, 5, 0xAA, 0x11)));
  printer.AddTail(Custom(MakeBlock(512, 6, 9, 0x55, 0xC7)));
  ASSERT_TRUE(merge.MergeCustomParams(fresh, printer, false, true));
  const Block& n = *FirstCustom(fresh)->data;
  // An empty section is a length byte counting only itself, hence 1 rather than 0, and a size of 4
  // + 10 + 1 = 15.
  EXPECT_EQ(n[14], 1);
  EXPECT_EQ(Field(n, 2), 15);
  EXPECT_TRUE(CrcValid(n));
}

TEST_F(CustomParamsTest, EmptyingTheNewOptoSection) {
  // P = 10 in 512 bytes: size field 15, O = 1 at 14, 0xFF from 15 on.
  fresh.AddTail(Custom(MakeBlock(512, 10, 40, 0xAA, 0x11)));
  ASSERT_TRUE(merge.MergeCustomParams(fresh, printer, false, false));
  const Block& n = *FirstCustom(fresh)->data;
  EXPECT_EQ(Field(n, 2), 15);
  EXPECT_EQ(n[14], 1);
  // The old section of 40 bytes reached offset 53, so this also proves that its 0x11 bytes were
  // erased and not just cut off by the size field.
  for (int i = 15; i < 512; ++i) ASSERT_EQ(n[i], 0xFF);
  EXPECT_TRUE(CrcValid(n));
  EXPECT_TRUE(Has("No more custom params in the printer, so carry on..."));
}

TEST_F(CustomParamsTest, PrinterWithoutOptoSection) {
  fresh.AddTail(Custom(MakeBlock(512, 10, 5, 0xAA, 0x11)));
  printer.AddTail(Custom(MakeBlock(512, 6, 0xFF, 0x55, 0)));
  ASSERT_TRUE(merge.MergeCustomParams(fresh, printer, false, false));
  EXPECT_TRUE(Has("    => no optos to copy. So remove custom param from the printer..."));
  EXPECT_EQ(printer.CountParamsCustom(), 0);
  EXPECT_EQ((*FirstCustom(fresh)->data)[14], 1);
}

TEST_F(CustomParamsTest, InvalidBlocks) {
  // A new block with a bad CRC fails the merge; an invalid printer block is dropped.
  Block bad = MakeBlock(512, 10, 5, 0xAA, 0x11);
  // Flips a bit in a parameter byte after the CRC was stored, so only the checksum is wrong.
  bad[6] ^= 1;
  fresh.AddTail(Custom(bad));
  EXPECT_FALSE(merge.MergeCustomParams(fresh, printer, false, false));
  EXPECT_TRUE(log.Text().find("    -> Param CRC is invalid! Is:") != std::string::npos);

  // New packages, because the failed merge above leaves its bad block in `fresh`; the log carries
  // on.
  CPackage fresh2, printer2;
  fresh2.AddTail(Custom(MakeBlock(512, 10, 5, 0xAA, 0x11)));
  Block oversize = MakeBlock(64, 6, 9, 0x55, 0xC7);
  // The block uses 4 + 6 + 9 = 19 bytes (0x13), so a high byte of 2 makes the field 2 * 256 + 19 =
  // 531, the number in the expected message.
  oversize[2] = 0x02;  // size field 0x0217 > 64
  printer2.AddTail(Custom(oversize));
  EXPECT_TRUE(merge.MergeCustomParams(fresh2, printer2, false, false));
  EXPECT_TRUE(Has("    -> Param size (531) is out of range (64)"));
  EXPECT_TRUE(Has("    => Invalid params, so remove the structure "));
  EXPECT_EQ(printer2.CountParamsCustom(), 0);
}

TEST_F(CustomParamsTest, AnEmptyNewBlockLeavesThePrinterItsOwn) {
  Block empty(512, 0xFF);
  fresh.AddTail(Custom(empty));
  printer.AddTail(Custom(MakeBlock(512, 6, 9, 0x55, 0xC7)));
  EXPECT_TRUE(merge.MergeCustomParams(fresh, printer, false, false));
  EXPECT_EQ(fresh.CountParamsCustom(), 0);
  EXPECT_EQ(printer.CountParamsCustom(), 1);
  EXPECT_TRUE(Has("    -> The package custom params are empty (ParamCRC=0xFFFF) => removing param structure"));
}

TEST_F(CustomParamsTest, AnOptoSectionTooLongForTheNewElementIsCut) {
  // New element of 20 bytes with P = 10: 6 bytes of room from offset 14.
  fresh.AddTail(Custom(MakeBlock(20, 10, 3, 0xAA, 0x11)));
  printer.AddTail(Custom(MakeBlock(512, 6, 100, 0x55, 0xC7)));
  ASSERT_TRUE(merge.MergeCustomParams(fresh, printer, false, false));
  const Block& n = *FirstCustom(fresh)->data;
  ASSERT_EQ(n.size(), 20u);
  // The length byte keeps the printer's 100 although only it and five data bytes fit; the size
  // field of 20 is what bounds the CRC.
  EXPECT_EQ(n[14], 100);
  EXPECT_EQ(n[19], 0xC7);
  EXPECT_EQ(Field(n, 2), 20);
  EXPECT_TRUE(CrcValid(n));
  EXPECT_TRUE(log.Text().find("cut to 6 of 100 bytes") != std::string::npos);
}

TEST_F(CustomParamsTest, RemoveCustomPartsBoth) {
  printer.AddTail(Custom(MakeBlock(512, 6, 9, 0x55, 0xC7)));
  merge.RemoveCustomParts(printer, true, true);
  CELEMENT* c = FirstCustom(printer);
  const Block& d = *c->data;
  EXPECT_EQ(c->name, "Params_Custom_mcu");
  // Both sections shrink to a lone length byte: 4 + 1 + 1 = 6, leaving just two bytes under the
  // CRC.
  EXPECT_EQ(Field(d, 2), 6);
  EXPECT_EQ(d[4], 1);
  EXPECT_EQ(d[5], 1);
  const std::uint8_t sections[] = {1, 1};
  EXPECT_EQ(Field(d, 0), Crc16(sections, 2, 0xFFFF));
  EXPECT_TRUE(Has("    - Remove params: yes"));
}

TEST_F(CustomParamsTest, DumpMarksTheLengthBytes) {
  printer.AddTail(Custom(MakeBlock(32, 3, 2, 0x12, 0x34)));
  merge.DumpCustomParams("t", FirstCustom(printer));
  EXPECT_TRUE(Has("\t  | Custom param dump: t"));
  EXPECT_TRUE(Has("\t  |\tParam: offset=4, size=3 (03h)"));
  // Parentheses mark the lengths at offsets 4 and 7 (4 + 3); the FF is the first unused byte, at
  // offset 9.
  EXPECT_TRUE(log.Text().find("(03) 12  12 (02)-  34  FF ") != std::string::npos);
  merge.DumpCustomParams("none", nullptr);
  EXPECT_TRUE(Has("\t  |\t-> Empty..."));
}

// A kept block goes into the printer's element as it is, padded with erased flash, and the
// element is programmed again in place with the CRC of its whole buffer.
TEST_F(CustomParamsTest, AKeptBlockReplacesThePrinterElementInPlace) {
  auto old = Custom(Block(512, 0xFF));
  old->name = "Params_Custom_mcu";
  old->address = 0x1400;
  // Both flags start out true so that finding them false later shows the restore cleared them,
  // marking the element to be written again.
  old->savedInPrinter = true;
  old->savedInFile = true;
  printer.AddTail(std::move(old));
  const Block kept = MakeBlock(40, 4, 5, 0x21, 0x5A);
  ASSERT_EQ(CustomParamsBlockFault(kept), "");
  ASSERT_EQ(PutCustomParamsBlock(printer, kept, log), "");
  const CELEMENT* e = FirstCustom(printer);
  ASSERT_TRUE(e->HasData());
  Block expected = kept;
  expected.resize(512, 0xFF);
  EXPECT_EQ(*e->data, expected);
  EXPECT_EQ(e->crc, Crc16(expected.data(), expected.size(), 0xFFFF));
  EXPECT_EQ(e->address, 0x1400);
  EXPECT_EQ(e->size, 512u);
  EXPECT_FALSE(e->savedInPrinter);
  EXPECT_FALSE(e->savedInFile);
  EXPECT_EQ(e->protectedFlag, DefaultProtected(PARAMS_CUSTOM));
  EXPECT_TRUE(Has("Restoring Params_Custom_mcu (MCU_FLASH) from the kept block: 40 bytes"));
}

// What the printer package holds decides whether the block has one place to go.
TEST_F(CustomParamsTest, AKeptBlockWithoutOnePlaceToGoIsRefused) {
  const Block kept = MakeBlock(64, 4, 5, 0x21, 0x5A);
  const struct {
    const char* name;
    // One element is created per size, named P0, P1 and so on, which is where the P0 in the
    // messages comes from.
    std::vector<std::uint32_t> customSizes;
    const char* why;
  } cases[] = {
      {"none", {}, "The printer's tables hold no custom parameter element to restore into."},
      {"two", {512, 512}, "The printer holds more than one custom parameter element."},
      {"smaller than the block", {32}, "The file holds 64 bytes, more than the 32 of the printer's P0."},
      {"larger than a block can be", {0x10000}, "The printer's P0 claims 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPackage package;
    for (std::size_t i = 0; i < c.customSizes.size(); ++i) {
      auto e = std::make_unique<CELEMENT>();
      e->type = PARAMS_CUSTOM;
      e->location = MCU_FLASH;
      e->name = "P" + std::to_string(i);
      e->size = c.customSizes[i];
      e->savedInPrinter = true;
      package.AddTail(std::move(e));
    }
    EXPECT_NE(PutCustomParamsBlock(package, kept, log).find(c.why), std::string::npos);
    // A refusal must leave the package untouched: no data attached and no element marked for
    // programming.
    for (const auto& e : package.Elements()) {
      EXPECT_FALSE(e->HasData());
      EXPECT_TRUE(e->savedInPrinter);
    }
  }
}

TEST(UpdateLog, LinesAreCutAt260Characters) {
  UpdateLog log;
  log.AppendLog("%s", std::string(300, 'x').c_str());
  // The newline comes on top of the 260 characters kept.
  EXPECT_EQ(log.Text(), std::string(260, 'x') + "\n");
}

}  // namespace
}  // namespace varrow
