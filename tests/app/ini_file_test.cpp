/*
 * Checks the settings reader by what can be seen from outside: the path it settled on, the values
 * it returns and the file left on disk. Where a value is stored, the default passed differs from
 * it, so a fallback cannot pass for a real read.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::TempDir;

TEST(CIniFile, EmptyPathGivesDefaultsAndWritesNothing) {
  CIniFile ini("");
  EXPECT_EQ(ini.Path(), "");
  EXPECT_EQ(ini.GetInt("General", "IsSilent", 7), 7);
  EXPECT_EQ(ini.GetString("General", "Firmware File", "d"), "d");
  ini.WriteInt("General", "IsSilent", 1);  // must not crash or create anything
}

TEST(CIniFile, CreatesAMissingFileOrFallsBackToNoFile) {
  TempDir dir;
  CIniFile created(dir.File("new.ini"));
  EXPECT_EQ(created.Path(), dir.File("new.ini"));
  EXPECT_EQ(dir.Read("new.ini"), "");
  CIniFile impossible(dir.File("no/such/folder/x.ini"));
  EXPECT_EQ(impossible.Path(), "");
}

TEST(CIniFile, IntegersInTheirThreeForms) {
  TempDir dir;
  // Hexadecimal starts with 0x or #, a decimal ends at the first other character (12abc gives 12),
  // and text without a leading digit gives the default. For h, 123456789012345 keeps its low 32
  // bits, 2249056121, which as an int is -2045911175.
  CIniFile ini(dir.Write("s.ini", "[General]\na=0x1F\nb=#1F\nc=12abc\nd=abc\ne=\nf=0x1\ng=#1\nh=123456789012345678\n"));
  EXPECT_EQ(ini.GetInt("General", "a", -1), 31);
  EXPECT_EQ(ini.GetInt("General", "b", -1), 31);
  EXPECT_EQ(ini.GetInt("General", "c", -1), 12);
  EXPECT_EQ(ini.GetInt("General", "d", -1), -1);
  EXPECT_EQ(ini.GetInt("General", "e", -1), -1);
  EXPECT_EQ(ini.GetInt("General", "f", -1), 1);
  EXPECT_EQ(ini.GetInt("General", "g", -1), 1);
  EXPECT_EQ(ini.GetInt("General", "missing", 5), 5);
  // Read through a 16-character buffer: only the first 15 digits reach the parser.
  EXPECT_EQ(ini.GetInt("General", "h", -1), static_cast<int>(static_cast<std::uint32_t>(123456789012345LL)));
  ini.WriteInt("General", "n", -42);
  EXPECT_EQ(ini.GetInt("General", "n", 0), -42);
}

TEST(CIniFile, ReadsAFileAsEditorsWriteIt) {
  // A byte-order mark before the first section and quoted values.
  TempDir dir;
  CIniFile ini(dir.Write("s.ini", "\xEF\xBB\xBF[General]\r\nIsSilent=\"1\"\r\nFirmware File='/fw/a.p32'\r\n"));
  EXPECT_EQ(ini.GetInt("General", "IsSilent", 0), 1);
  EXPECT_EQ(ini.GetString("General", "Firmware File", ""), "/fw/a.p32");
}

}  // namespace
}  // namespace varrow
