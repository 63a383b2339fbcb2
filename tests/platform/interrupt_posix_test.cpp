// Ctrl-C and SIGTERM as a long command sees them. Each case runs in a child process: the signal
// handler stays installed and the second signal ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/interrupt.h"

namespace varrow {
namespace {

// The first signal is only noted, so that the command can end through its abort path; a second
// one, of either kind, ends the process at once with 128 + its number.
TEST(InterruptDeathTest, TheFirstSignalIsNotedAndTheSecondEndsTheProcess) {
  struct Case {
    int first, second;
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    EXPECT_EXIT(
        {
          CatchInterrupts();
          if (InterruptSignal() != 0) _exit(1);
          raise(c.first);
          if (InterruptSignal() != c.first) _exit(2);
          raise(c.second);
          _exit(3);
        },
        ::testing::ExitedWithCode(InterruptExitStatus(c.second)), "");
  }
  EXPECT_EQ(InterruptExitStatus(SIGINT), 130);
  EXPECT_EQ(InterruptExitStatus(SIGTERM), 143);
}

}  // namespace
}  // namespace varrow
