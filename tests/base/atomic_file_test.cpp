/*
 * Exercises atomic writing through both routes: the one-call WriteFileAtomically, and CAtomicFile
 * taken through Open, Write and then Commit or Discard. Each test works in its own temporary
 * directory, reading results back from disk or counting entries to catch leftovers.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, CreatesAndReplaces) {
  test::TempDir dir;
  const std::string path = dir.File("out.bin");
  ASSERT_TRUE(WriteFileAtomically(path, "first"));
  EXPECT_EQ(dir.Read("out.bin"), "first");
  // The explicit length 10 counts six letters, CR, LF, NUL and 0x1A. Without it the string would
  // end at the NUL and hold only eight bytes.
  ASSERT_TRUE(WriteFileAtomically(path, std::string("second\r\n\0\x1a", 10)));
  EXPECT_EQ(dir.Read("out.bin"), std::string("second\r\n\0\x1a", 10));  // bytes, never text mode
  EXPECT_EQ(dir.EntryCount(), 1u);  // no temporary left behind
}

TEST(AtomicFile, StreamsMoreThanItsBuffer) {
  test::TempDir dir;
  // 204807 bytes is no multiple of a power-of-two block, so a short tail remains. The one-byte
  // writes on either side show that order survives when small and large pieces mix.
  const std::string big(200 * 1024 + 7, 'x');
  CAtomicFile file;
  ASSERT_TRUE(file.Open(dir.File("big")));
  ASSERT_TRUE(file.Write("<"));
  ASSERT_TRUE(file.Write(big));
  ASSERT_TRUE(file.Write(">"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(dir.Read("big"), "<" + big + ">");
}

TEST(AtomicFile, FailuresKeepTheirReasonAndDiscardLeavesNothing) {
  test::TempDir dir;
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically(dir.File("no/such/folder"), "x", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(dir.EntryCount(), 0u);

  CAtomicFile dropped;  // nothing committed: nothing appears
  ASSERT_TRUE(dropped.Open(dir.File("never")));
  dropped.Write("x");
  dropped.Discard();
  EXPECT_FALSE(fs::exists(dir.File("never")));
  EXPECT_EQ(dir.EntryCount(), 0u);
}

}  // namespace
}  // namespace varrow
