/*
 * Checks the sentences that tell a user why a port failed to open or a printer did not answer.
 * FailedPort hands the functions under test a system error and a device path, so no port is ever
 * opened. The first test runs through fixed errors, while the other two use a real temporary file
 * because the expected text depends on which process has it open or which group owns it.
 */
#include "ports/port_problem.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace varrow {
namespace {

// A port whose last open failed with a given system error on a given device.
class FailedPort : public CPort {
 public:
  // osError belongs to the base class, so it is assigned in the body and not in the initializer
  // list.
  FailedPort(int error, std::string device) : device(std::move(device)) { osError = error; }
  std::string DevicePath() const override { return device; }

 private:
  std::string device;
};

TEST(OpenProblem, NamesTheCauseTheSystemGave) {
  struct Case {
    int error;
    const char* device;
    const char* text;
  };
  // Busy paths lie under /nonexistent so that no process can hold them and the text ends at the
  // path. An empty device also drops the colon, and EIO shows the form with the system's own
  // wording.
  const Case cases[] = {
      {0, "/dev/ttyUSB0", ""},
      {ENOENT, "/dev/ttyUSB0", "no such device: /dev/ttyUSB0"},
      {ENOENT, "", "no such device"},
      {ENXIO, "/dev/usb/lp0", "no such device: /dev/usb/lp0"},
      {EBUSY, "/nonexistent/ttyUSB0", "device busy: /nonexistent/ttyUSB0"},
      {EWOULDBLOCK, "/nonexistent/ttyS0", "device busy: /nonexistent/ttyS0"},
      {kOsErrorHostUnknown, "printer.example:9100", "host unknown: printer.example:9100"},
      {EHOSTUNREACH, "10.0.0.9:9100", "host unreachable: 10.0.0.9:9100"},
      {ECONNREFUSED, "127.0.0.1:9100", "connection refused: 127.0.0.1:9100"},
      {ETIMEDOUT, "127.0.0.1:9100", "host unreachable: 127.0.0.1:9100 did not accept a connection in time"},
      {EIO, "/dev/ttyACM0", "/dev/ttyACM0: Input/output error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenProblem(FailedPort(c.error, c.device)), c.text) << c.error;
    EXPECT_FALSE(IsPermissionProblem(FailedPort(c.error, c.device)));
  }
  // With error 0 there is no open failure to report, so the 7 seconds waited appear; with ENOENT
  // the open problem takes precedence.
  EXPECT_EQ(ConnectionProblem(FailedPort(0, "/dev/ttyUSB0"), 7), "the printer did not answer in 7 s");
  EXPECT_EQ(ConnectionProblem(FailedPort(ENOENT, "/x"), 7), "no such device: /x");
}

// Another program has the device open: the text names it.
TEST(OpenProblem, BusyNamesTheProcessThatHoldsTheDevice) {
  test::TempDir dir;
  const std::string node = dir.Write("node", "");
  // Without O_CLOEXEC the descriptor stays open across the exec in the spawned process.
  const int held = open(node.c_str(), O_RDONLY);  // inherited by the holder
  ASSERT_GE(held, 0);
  char sleepName[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleepName, seconds, nullptr};
  pid_t holder = 0;
  const int spawned = posix_spawnp(&holder, "sleep", nullptr, nullptr, argv, environ);
  // Closing this copy leaves the child as the only holder, and doing it before the assertion
  // covers a failed spawn too.
  close(held);
  ASSERT_EQ(spawned, 0);
  // The holder has its own name once it runs the program.
  const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
  std::string name;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       name != "sleep" && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    std::getline(std::ifstream(comm), name);
  EXPECT_EQ(OpenProblem(FailedPort(EBUSY, node)),
            "device busy: " + node + " (held by sleep (pid " + std::to_string(holder) + "))");
  // The checks since the spawn are non-fatal, so the child is always killed. Waiting for it
  // ensures its descriptor is gone before the text is checked again without a holder.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(OpenProblem(FailedPort(EBUSY, node)), "device busy: " + node);
}

TEST(OpenProblem, PermissionNamesTheGroupThatOwnsTheNode) {
  test::TempDir dir;
  const std::string node = dir.Write("node", "");
  struct stat info{};
  ASSERT_EQ(stat(node.c_str(), &info), 0);
  const FailedPort denied(EACCES, node);
  EXPECT_TRUE(IsPermissionProblem(denied));
  // A group id without an entry gives null, and the expected text then carries the number.
  const group* owner = getgrgid(info.st_gid);
  const std::string groupName = owner ? owner->gr_name : std::to_string(info.st_gid);
  EXPECT_EQ(OpenProblem(denied), "permission denied on " + node + ": add your user to the " + groupName +
                                     " group and log in again, or install the udev rule 60-varrow.rules "
                                     "(packaging/udev/ in the sources, udev/ in the program folder)");
}

}  // namespace
}  // namespace varrow
