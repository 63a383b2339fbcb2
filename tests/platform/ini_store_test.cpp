/*
 * Pins down how INI files are read and written, and how their numbers are parsed. Most tests put
 * raw bytes in a temporary file, call the profile functions on its path and compare the value
 * found or the whole file afterwards. Lookups go to the file each time, except while a
 * CProfileCacheScope lives, when they are answered from its kept copy.
 */
#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::TempDir;

// IsSilent occurs as 1, 2 and 3, the last under a repeated section, and the first one wins. Blanks
// around key and value are dropped, those inside the value stay. A key ahead of the first section
// belongs to none.
TEST(Profile, SectionsAndKeysIgnoreCaseAndFirstDuplicateWins) {
  TempDir dir;
  std::string path = dir.Write("a.ini",
                               "orphan=1\r\n[General]\r\n  IsSilent = 1 \r\nissilent=2\r\nnoequals\r\n"
                               "[general]\r\nIsSilent=3\r\n[Other]\nkey=value with  blanks\n");
  EXPECT_EQ(ProfileRead(path, "GENERAL", "issilent"), "1");
  EXPECT_EQ(ProfileRead(path, "other", "KEY"), "value with  blanks");
  EXPECT_FALSE(ProfileRead(path, "General", "orphan"));
  EXPECT_FALSE(ProfileRead(path, "General", "noequals"));
  EXPECT_FALSE(ProfileRead(path, "Missing", "IsSilent"));
  EXPECT_FALSE(ProfileRead(dir.File("none.ini"), "General", "IsSilent"));
}

// Outer blanks go first, then a single matching pair, and blanks inside that pair stay. One quote
// alone is no pair.
TEST(Profile, OnePairOfMatchingQuotesIsDropped) {
  TempDir dir;
  struct Case {
    const char* written;
    const char* read;
  } cases[] = {
      {"\"1\"", "1"},
      {"'text'", "text"},
      {"  \"  inner blanks  \"  ", "  inner blanks  "},
      {"\"\"", ""},
      {"\"\"x\"\"", "\"x\""},
      {"\"", "\""},
      {"\"mixed'", "\"mixed'"},
      {"a \"b\"", "a \"b\""},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write("q.ini", std::string("[S]\nk=") + c.written + "\n");
    EXPECT_EQ(ProfileRead(path, "S", "k"), c.read) << c.written;
  }
}

TEST(Profile, AByteOrderMarkHidesNoSectionAndStaysWhenWritten) {
  TempDir dir;
  std::string path = dir.Write("bom.ini", "\xEF\xBB\xBF[General]\r\nIsSilent=1\r\n");
  EXPECT_EQ(ProfileRead(path, "General", "IsSilent"), "1");
  ASSERT_TRUE(ProfileWriteString(path, "General", "No FW Selection", "0"));
  EXPECT_EQ(dir.Read("bom.ini"), "\xEF\xBB\xBF[General]\r\nIsSilent=1\r\nNo FW Selection=0\r\n");
  // Only a whole mark at the very start is one.
  path = dir.Write("half.ini", "\xEF\xBB[General]\nIsSilent=1\n");
  // The two stray bytes stay in front of the bracket, so the line is no section header and the key
  // has no section.
  EXPECT_FALSE(ProfileRead(path, "General", "IsSilent"));
}

TEST(Profile, GetStringCutsToTheBuffer) {
  TempDir dir;
  std::string path = dir.Write("a.ini", "[S]\nk=" + std::string(5000, 'x') + "\n");
  // The size counts a closing zero, so 16 leaves room for 15 characters.
  EXPECT_EQ(ProfileGetString(path, "S", "k", "", 16).size(), 15u);
  EXPECT_EQ(ProfileGetString(path, "S", "k", "", 1000).size(), 999u);
  EXPECT_EQ(ProfileGetString(path, "S", "missing", "dflt", 1000), "dflt");
}

TEST(Profile, WriteCreatesReplacesAndAppendsWithCrLf) {
  TempDir dir;
  std::string path = dir.File("w.ini");
  ASSERT_TRUE(ProfileWriteString(path, "General", "No FW Selection", "0"));
  EXPECT_EQ(dir.Read("w.ini"), "[General]\r\nNo FW Selection=0\r\n");
  ASSERT_TRUE(ProfileWriteString(path, "general", "Firmware File", "a.qor_package"));
  ASSERT_TRUE(ProfileWriteString(path, "GENERAL", "no fw selection", "5"));
  ASSERT_TRUE(ProfileWriteString(path, "Other", "x", "y"));
  // A replaced key keeps its place but takes the new spelling, while the section header keeps its
  // old one. A new key goes to the end of its section, a new section to the end of the file.
  EXPECT_EQ(dir.Read("w.ini"), "[General]\r\nno fw selection=5\r\nFirmware File=a.qor_package\r\n[Other]\r\nx=y\r\n");
}

TEST(Profile, WriteIntoASectionKeepsTheLinesAfterIt) {
  TempDir dir;
  std::string path = dir.Write("w.ini", "[A]\na=1\n\n[B]\nb=2\n");
  ASSERT_TRUE(ProfileWriteString(path, "A", "c", "3"));
  // The new key goes before the blank line that parts the sections, and the rewrite turns each LF
  // into CRLF.
  EXPECT_EQ(dir.Read("w.ini"), "[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n");
}

TEST(Profile, BinaryAndOddContentNeverBreaksReading) {
  TempDir dir;
  // The length is passed because the data starts with a zero byte, where a plain C string would
  // end. The last key is k plus a zero byte, so a lookup of k misses it.
  std::string junk("\x00\xff[\x01]=\n[S\n]]\n=\n[S]\nk\x00=v\x01\n", 26);
  std::string path = dir.Write("b.ini", junk);
  EXPECT_FALSE(ProfileRead(path, "S", "k"));
  EXPECT_TRUE(ProfileWriteString(path, "S", "k", "v"));
  EXPECT_EQ(ProfileRead(path, "S", "k"), "v");
}

TEST(Profile, WriteToAnUnwritablePathFails) {
  EXPECT_FALSE(ProfileWriteString("/nonexistent-folder/x.ini", "S", "k", "v"));
  EXPECT_FALSE(ProfileWriteString("", "S", "k", "v"));
}

TEST(Profile, AScopeReadsEachFileOnceAndKeepsOurOwnWrites) {
  TempDir dir;
  const std::string path = dir.Write("s.ini", "[S]\nk=1\n");
  {
    CProfileCacheScope scope;
    EXPECT_EQ(ProfileRead(path, "S", "k"), "1");
    // Another program's change is not read again while the scope lives...
    dir.Write("s.ini", "[S]\nk=2\n");
    EXPECT_EQ(ProfileRead(path, "S", "k"), "1");
    // ...but a write starts from the file as it is now, and its result is what lookups see.
    ASSERT_TRUE(ProfileWriteString(path, "S", "w", "3"));
    // The 2 comes from the disk and not from the kept copy, which still had 1, so the write does
    // not undo the other program's change.
    EXPECT_EQ(dir.Read("s.ini"), "[S]\r\nk=2\r\nw=3\r\n");
    dir.Write("s.ini", "[S]\nk=4\nw=5\n");
    EXPECT_EQ(ProfileRead(path, "S", "k"), "2");
    EXPECT_EQ(ProfileRead(path, "S", "w"), "3");
    // A file missing at its first lookup stays missing for the scope.
    const std::string late = dir.File("late.ini");
    EXPECT_FALSE(ProfileRead(late, "S", "k"));
    dir.Write("late.ini", "[S]\nk=6\n");
    EXPECT_FALSE(ProfileRead(late, "S", "k"));
  }
  // Without a scope every lookup reads the file.
  EXPECT_EQ(ProfileRead(path, "S", "k"), "4");
  dir.Write("s.ini", "[S]\nk=7\n");
  EXPECT_EQ(ProfileRead(path, "S", "k"), "7");
  EXPECT_EQ(ProfileRead(dir.File("late.ini"), "S", "k"), "6");
}

struct IntCase {
  const char* text;
  bool ok;
  int value;
};

TEST(ParseSettingInt, FormsInOrder) {
  // 0x and # mark hexadecimal, so 1F gives 1 * 16 + 15 = 31. Otherwise the leading decimal number
  // counts and the rest is ignored, as in 12abc. With no number in front the parse fails, and the
  // value is then not checked.
  const IntCase cases[] = {{"0x1F", true, 31}, {"#1F", true, 31}, {"12abc", true, 12}, {"-7", true, -7},
                           {"0x1", true, 1},   {"#1", true, 1},   {"abc", false, 0},   {"", false, 0}};
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(ParseSettingInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace varrow
