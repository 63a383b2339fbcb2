// What only a POSIX file system has: modes, symbolic links, a file size limit.
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, CreatesAndReplacesKeepingTheMode) {
  test::TempDir dir;
  const std::string path = dir.File("out.bin");
  ASSERT_TRUE(WriteFileAtomically(path, "first"));
  EXPECT_EQ(dir.Read("out.bin"), "first");
  // Mode 0600 differs from what a new file gets under a common umask such as 022, so the later
  // check shows that the second write carried the mode over from the file it replaced.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "second"));
  EXPECT_EQ(dir.Read("out.bin"), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.EntryCount(), 1u);  // no temporary left behind
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  test::TempDir dir;
  const std::string victim = dir.Write("victim", "precious");
  // The target exists only as a link to the victim. Opening that path for writing would follow the
  // link and overwrite "precious", so both names are read back afterwards.
  fs::create_symlink(victim, dir.File("log"));
  ASSERT_TRUE(WriteFileAtomically(dir.File("log"), "log text"));
  EXPECT_EQ(dir.Read("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(dir.File("log")));
  EXPECT_EQ(dir.Read("log"), "log text");
}

TEST(AtomicFile, AFullDiskLeavesTheOldFileAndNoTemporary) {
  test::TempDir dir;
  const std::string path = dir.Write("keep", "old contents");
  // The lambda yields true only if the write fails and reports EFBIG. Starting error at 0 means a
  // failure that sets no reason does not pass. The 4096 bytes have to exceed the limit the helper
  // imposes.
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit([&] {
    int error = 0;
    return !WriteFileAtomically(path, std::string(4096, 'n'), &error) && error == EFBIG;
  }));
  EXPECT_EQ(dir.Read("keep"), "old contents");
  EXPECT_EQ(dir.EntryCount(), 1u);
}

TEST(AtomicFile, AFolderAtTheTargetIsRefusedWithItsReason) {
  test::TempDir dir;
  int error = 0;
  fs::create_directory(dir.File("folder"));
  EXPECT_FALSE(WriteFileAtomically(dir.File("folder"), "x", &error));
  EXPECT_EQ(error, EISDIR);
  // The one entry is the folder itself, so the refused write left no temporary beside it.
  EXPECT_EQ(dir.EntryCount(), 1u);
}

}  // namespace
}  // namespace varrow
