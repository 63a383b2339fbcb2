/*
 * Turns console control events into signal numbers, keeps the first in an atomic and ends the
 * process on the next.
 */
#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace varrow {
namespace {

constexpr int kSigInt = 2, kSigTerm = 15;  // the numbers the exit status is made of, as on Linux

// Atomic because Windows runs the console handler on a thread of its own.
std::atomic<int> caught{0};

BOOL WINAPI OnConsoleEvent(DWORD type) {
  // FALSE hands other events, such as a logoff, to the next handler.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  const int signal = type == CTRL_C_EVENT ? kSigInt : kSigTerm;
  int none = 0;
  if (!caught.compare_exchange_strong(none, signal)) ExitProcess(static_cast<UINT>(InterruptExitStatus(signal)));
  return TRUE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int InterruptSignal() { return caught.load(); }

int InterruptExitStatus(int signal) { return 128 + signal; }

}  // namespace varrow
