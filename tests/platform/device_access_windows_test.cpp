/*
 * Checks that failed opens come back as errno values on Windows, and that group and holders are
 * empty there even for an existing file. The busy case holds the file through its own handle and
 * probes again once that is closed.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "base/wide_text_windows.h"
#include "platform/device_access.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

TEST(DeviceAccessWindows, ProbeOpenGivesTheReasonAsAnErrorNumber) {
  test::TempDir dir;
  const std::string path = dir.Write("COM-like", "x");
  EXPECT_EQ(ProbeOpen(path), 0);
  EXPECT_EQ(ProbeOpen(dir.File("missing")), ENOENT);
  // Windows has separate codes for a missing file and a missing folder; both must map to ENOENT.
  EXPECT_EQ(ProbeOpen(dir.File("no/such/folder")), ENOENT);

  // Held by another opener without sharing, as a COM port in use is.
  const HANDLE held = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ProbeOpen(path), EBUSY);
  CloseHandle(held);
  EXPECT_EQ(ProbeOpen(path), 0);
}

TEST(DeviceAccessWindows, GroupAndHoldersAreUnknown) {
  test::TempDir dir;
  const std::string path = dir.Write("f", "x");
  EXPECT_EQ(DeviceGroup(path), "");
  EXPECT_TRUE(DeviceHolders(path).empty());
}

}  // namespace
}  // namespace varrow
