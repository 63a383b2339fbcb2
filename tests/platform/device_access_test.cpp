/*
 * Checks what opening a device reports and which processes are listed as holding it, with a
 * temporary file in the device's place. A forked child opens that file and says so through a pipe
 * before the parent asks for the holders, so the list is not read too early.
 */
#include "platform/device_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace varrow {
namespace {

TEST(DeviceAccess, OpenErrorsAndTheProcessesThatHoldAFile) {
  test::TempDir dir;
  const std::string file = dir.Write("node", "x");
  EXPECT_EQ(ProbeOpen(file), 0);
  EXPECT_EQ(ProbeOpen(dir.File("missing")), ENOENT);
  EXPECT_EQ(DeviceGroup(dir.File("missing")), "");
  EXPECT_FALSE(DeviceGroup(file).empty());
  EXPECT_TRUE(DeviceHolders(file).empty());  // this process's own descriptors do not count

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(file.c_str(), O_RDONLY);
    const char byte = fd >= 0 ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  const std::vector<std::string> holders = DeviceHolders(file);
  // Ends the child before the checks on the list, so a failed assertion there leaves no process
  // paused.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_NE(holders[0].find("(pid " + std::to_string(child) + ")"), std::string::npos) << holders[0];
}

}  // namespace
}  // namespace varrow
