/*
 * Checks the HTML page for one package element as text: header lines, hex dump table and closing
 * notes. Tests shape an element with Element(), pass it to BuildElementPage with a byte limit, and
 * compare the whole string or the part that Table() cuts out. The last tests move up to lookup by
 * index in a package, then to ElementViewPage, which adds a preamble, and ShowElement, which
 * writes that text to disk.
 */
#include "manager/element_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/element_builder.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

// Byte i holds i * 7 + 1 cut to 8 bits, so a dump starts 01, 08, 0F, 16 and byte 19 is 0x86. The
// expected strings below depend on this pattern and on the fixed fields, so a change here changes
// them too.
std::unique_ptr<CELEMENT> Element(std::uint32_t size, const std::string& name = "Params") {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto e = test::ElementWithData(name, PARAMS_CUSTOM, MCU_FLASH, ARCH_GVN, std::move(bytes));
  e->version = 3;
  e->crc = 0xBEEF;  // shown as stored, never checked here
  e->packetSize = 128;
  e->protectedFlag = 0;
  e->address = 0x1400;
  return e;
}

// Counts matches that do not overlap, since each search resumes after the last match. `what` must
// not be empty, or the position would stop advancing.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

// Drops the header so that its text cannot disturb the cell counts. A page without a table gives
// an empty string.
std::string Table(const std::string& page) {
  const std::size_t begin = page.find("<TABLE");
  return begin == std::string::npos ? std::string() : page.substr(begin);
}

TEST(ElementPage, HeaderFieldsInOrder) {
  const auto e = Element(4, "Params_Custom_mcu");
  const std::string page = BuildElementPage(*e, kElementPageLimit);
  // The whole page is compared, so field order, spelling and line breaks are all fixed here. The
  // address 0x1400 prints as eight hex digits in two groups, and the 4-byte row ends without
  // filler cells.
  const std::string expected =
      "<STYLE>body{font-family: courier; font-size:12px;} h1{font-family:times; font-weight:bold; font-size:25px; "
      "text-align:center;}td{font-family: courier; font-size:12px;} .bufftronc{text-align:center; font-family: "
      "courier; font-size:12px; font-weight:bold;} table{margin-top:15px;}</STYLE>\n"
      "<H1>Params_Custom_mcu</H1>\n"
      "<B>Version: </B>3\n"
      "<BR><B>Element type: </B>PARAMS_CUSTOM\n"
      "<BR><B>Printer Type: </B>ARCH_GVN\n"
      "<BR><B>Location: </B>MCU_FLASH\n"
      "<BR><B>Encryption: </B>NOT_CRYPTED\n"
      "<BR><B>Size: </B>4\n"
      "<BR><B>CRC: </B>0xBEEF\n"
      "<BR><B>Packet Size: </B>128\n"
      "<BR><B>Protected: </B>No\n"
      "<BR><B>Adress: </B>0000 1400h\n"
      "<TABLE ALIGN=\"center\">\n"
      "\t<TR>\n\t\t<TD>$0000</TD>\n\t\t<TD></TD>\n"
      "\t\t<TD>01</TD>\n\t\t<TD>08</TD>\n\t\t<TD>0F</TD>\n\t\t<TD>16</TD>\n"
      "\t</TR>\n"
      "</TABLE>\n";
  EXPECT_EQ(page, expected);
}

TEST(ElementPage, TwentyBytesGiveAFullRowAndAShortOne) {
  const auto e = Element(20);
  std::string cells;
  // Builds the first eight cells by hand, high hex digit first: i = 2 gives 15, so "0" then "F".
  for (int i = 0; i < 8; ++i)
    cells += "\t\t<TD>" + std::string(1, "0123456789ABCDEF"[((i * 7 + 1) >> 4) & 15]) +
             "0123456789ABCDEF"[(i * 7 + 1) & 15] + "</TD>\n";
  const std::string table = Table(BuildElementPage(*e, kElementPageLimit));
  // Comparing up to the first "-" proves that it directly follows the eighth byte. With no such
  // cell, substr would return the whole table and the comparison would fail.
  EXPECT_EQ(table.substr(0, table.find("\t\t<TD>-</TD>")),
            "<TABLE ALIGN=\"center\">\n\t<TR>\n\t\t<TD>$0000</TD>\n\t\t<TD></TD>\n" + cells);
  EXPECT_EQ(Count(table, "<TR>"), 2u);
  EXPECT_EQ(Count(table, "<TD>-</TD>"), 1u);
  // Offset 16: 4 bytes (0x71, 0x78, 0x7F, 0x86) and no "-" cell.
  EXPECT_NE(table.find("\t<TR>\n\t\t<TD>$0010</TD>\n\t\t<TD></TD>\n\t\t<TD>71</TD>\n\t\t<TD>78</TD>\n"
                       "\t\t<TD>7F</TD>\n\t\t<TD>86</TD>\n\t</TR>\n</TABLE>\n"),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find("troncated"), std::string::npos);
}

// The second row has exactly eight bytes, and the dash still follows the eighth although no byte
// comes after it.
TEST(ElementPage, TwentyFourBytesEndWithTheDashCell) {
  const std::string table = Table(BuildElementPage(*Element(24), kElementPageLimit));
  EXPECT_EQ(Count(table, "<TD>-</TD>"), 2u);
  const std::string tail = "\t\t<TD>A2</TD>\n\t\t<TD>-</TD>\n\t</TR>\n</TABLE>\n";  // byte 23 = 23*7+1
  // Keeps the unsigned subtraction below from wrapping round when the table is too short.
  ASSERT_GE(table.size(), tail.size());
  EXPECT_EQ(table.substr(table.size() - tail.size()), tail);
}

TEST(ElementPage, LimitCutsTheDumpAndSaysSo) {
  struct Case {
    std::uint32_t size;
    std::size_t limit;
    std::size_t rows;
    bool note;
    const char* lastOffset;
  };
  // 1024 bytes fill 64 rows of 16, the last at 63 * 16 = 0x3F0, and need no note. One byte more
  // keeps the same rows and adds it.
  for (const Case& c : {Case{1024, 1024, 64, false, "$03F0"}, Case{1028, 1024, 64, true, "$03F0"},
                        Case{1025, 1024, 64, true, "$03F0"}, Case{40, 20, 2, true, "$0010"}}) {
    const std::string table = Table(BuildElementPage(*Element(c.size), c.limit));
    EXPECT_EQ(Count(table, "<TR>"), c.rows) << c.size;
    EXPECT_EQ(Count(table, "<TD>$"), c.rows) << c.size;
    // Adding 4 skips "<TD>" and lands on the "$" of the last offset cell, which must be the
    // expected offset.
    EXPECT_EQ(table.rfind("<TD>$") + 4, table.rfind(c.lastOffset)) << c.size;
    const std::string note = "</TABLE>\n<DIV class=\"bufftronc\">Display buffer troncated...</DIV>";
    EXPECT_EQ(table.size() >= note.size() && table.substr(table.size() - note.size()) == note, c.note) << c.size;
  }
  // A limit of 20 cuts the second row after 4 bytes.
  const std::string cut = Table(BuildElementPage(*Element(40), 20));
  // Of 25 cells, 2 offsets, 2 blanks and 1 dash are taken away, leaving the 20 byte cells.
  EXPECT_EQ(Count(cut, "\t\t<TD>") - Count(cut, "<TD>$") - Count(cut, "<TD></TD>") - Count(cut, "<TD>-</TD>"), 20u);
}

TEST(ElementPage, ProtectionDecidesTheAddressLine) {
  auto firmware = Element(8, "FW");
  firmware->type = FIRMWARE;
  firmware->encryption = CODE_CRYPTED;
  firmware->protectedFlag = 1;
  const std::string protectedPage = BuildElementPage(*firmware, kElementPageLimit);
  // Searching across the line break shows that nothing stands between "Yes" and the table.
  EXPECT_NE(protectedPage.find("<BR><B>Protected: </B>Yes\n<TABLE"), std::string::npos);
  EXPECT_EQ(protectedPage.find("Adress"), std::string::npos);
  EXPECT_NE(protectedPage.find("<BR><B>Encryption: </B>CODE_CRYPTED\n"), std::string::npos);

  firmware->protectedFlag = 0;
  // All 32 bits set, so a negative address must print as eight F digits without a sign.
  firmware->address = -1;
  EXPECT_NE(
      BuildElementPage(*firmware, kElementPageLimit).find("<BR><B>Protected: </B>No\n<BR><B>Adress: </B>FFFF FFFFh\n"),
      std::string::npos);
  // A flag that is neither 0 nor 1 shows "?" and keeps the address line.
  firmware->protectedFlag = -1;
  EXPECT_NE(BuildElementPage(*firmware, kElementPageLimit).find("<BR><B>Protected: </B>?\n<BR><B>Adress: "),
            std::string::npos);
}

TEST(ElementPage, NoDataShowsBufferNotAvailable) {
  auto empty = Element(0);
  empty->data.reset();
  const std::string expectedEnd =
      "<BR><B>Adress: </B>0000 1400h\n<BR><BR><DIV class=\"bufftronc\">Buffer not available...</DIV>";
  for (std::uint32_t size : {0u, 16u}) {
    empty->size = size;  // a size without a buffer, or no size at all
    const std::string page = BuildElementPage(*empty, kElementPageLimit);
    EXPECT_EQ(page.substr(page.size() - expectedEnd.size()), expectedEnd);
    EXPECT_EQ(page.find("<TABLE"), std::string::npos);
  }
  auto zero = Element(0);  // a buffer but a size of 0
  EXPECT_NE(BuildElementPage(*zero, kElementPageLimit).find("Buffer not available..."), std::string::npos);
}

// The rows follow the 20 bytes really held, giving 2 instead of the 4 that 64 would need, while
// the header still prints the stored size.
TEST(ElementPage, SizeBeyondTheBufferDumpsOnlyTheBuffer) {
  auto e = Element(20);
  e->size = 64;  // claims more than it holds
  const std::string table = Table(BuildElementPage(*e, kElementPageLimit));
  EXPECT_EQ(Count(table, "<TR>"), 2u);
  EXPECT_NE(BuildElementPage(*e, kElementPageLimit).find("<B>Size: </B>64\n"), std::string::npos);
}

TEST(ElementPage, NameIsEscapedAndNothingElse) {
  const auto e = Element(0, "a<b>&\"c' d");
  EXPECT_NE(BuildElementPage(*e, kElementPageLimit).find("<H1>a&lt;b&gt;&amp;&quot;c' d</H1>\n"), std::string::npos);
  EXPECT_EQ(HtmlEscape("plain_name-1"), "plain_name-1");
}

TEST(ElementPage, PackageIndexAndViewPage) {
  CPackage package;
  package.AddTail(Element(4, "first"));
  package.AddTail(Element(4, "second"));
  EXPECT_NE(BuildElementPage(package, 1, kElementPageLimit).find("<H1>second</H1>"), std::string::npos);
  // Indexes start at 0, so 2 is just past the end; both sides of the range give an empty page.
  EXPECT_EQ(BuildElementPage(package, 2, kElementPageLimit), "");
  EXPECT_EQ(BuildElementPage(package, -1, kElementPageLimit), "");
  const std::string view = ElementViewPage(package, 0);
  EXPECT_EQ(view, std::string("<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n"
                              "<A HREF=\"web/modify_printer_pack_page1.html\">Back to the help</A>") +
                      BuildElementPage(package, 0, 1024));
}

TEST(ElementPage, ShowElementWritesCrLfAndReplacesTheFile) {
  test::TempDir dir;
  CPackage package;
  package.AddTail(Element(2000, "big"));
  // The old file is far longer than the new page, so any leftover tail would break the comparison.
  const std::string path = dir.Write("temp.html", std::string(100000, 'x'));
  ASSERT_TRUE(ShowElement(package, 0, path));
  std::string expected;
  for (char c : ElementViewPage(package, 0)) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(dir.Read("temp.html"), expected);
  EXPECT_NE(expected.find("troncated"), std::string::npos);
  EXPECT_FALSE(ShowElement(package, 0, dir.File("missing/folder/temp.html")));
}

}  // namespace
}  // namespace varrow
