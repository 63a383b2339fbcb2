/*
 * Checks that the running program's folder comes back with forward slashes and a closing slash, so
 * a file name can be appended directly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/program_dir.h"

namespace varrow {
namespace {

TEST(ProgramDirectoryWindows, IsTheFolderOfTheRunningProgramWithForwardSlashes) {
  const std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.find('\\'), std::string::npos) << dir;
  EXPECT_TRUE(std::filesystem::exists(dir + "platform_tests.exe")) << dir;
}

TEST(ProgramDirectoryWindows, DirectoryOfTakesEitherSeparator) {
  EXPECT_EQ(DirectoryOf("C:\\Program Files\\Varrow\\varrow-cli.exe"), "C:/Program Files/Varrow/");
  EXPECT_EQ(DirectoryOf("C:/Varrow/varrow-cli.exe"), "C:/Varrow/");
  EXPECT_EQ(DirectoryOf("varrow-cli.exe"), "");
  // A bare name has no folder in it, so the running program's own folder is given instead.
  EXPECT_EQ(ProgramDirectoryFor("varrow-cli.exe"), ProgramDirectory());
}

}  // namespace
}  // namespace varrow
