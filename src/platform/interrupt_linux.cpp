/*
 * Notes the first SIGINT or SIGTERM in an atomic that InterruptSignal reads, and ends the process
 * on the second.
 */
#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace varrow {
namespace {

std::atomic<int> caught{0};

void OnInterrupt(int signal) {
  int none = 0;
  // The exchange succeeds only while caught is 0. _exit may be called from a signal handler; exit
  // may not.
  if (!caught.compare_exchange_strong(none, signal)) _exit(InterruptExitStatus(signal));
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls that can be restarted resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return caught.load(); }

int InterruptExitStatus(int signal) { return 128 + signal; }

}  // namespace varrow
