#pragma once

namespace varrow {

// Ctrl-C and SIGTERM for a front end that runs a long operation: the first one is only noted,
// so that the operation can end through its abort path and say what state the printer is in; a
// second one ends the process at once (exit status 128 + the signal number).
void CatchInterrupts();

// The signal number of the first interrupt since CatchInterrupts, or 0.
int InterruptSignal();

// The exit status a process interrupted by `signal` reports: 128 + the signal number.
int InterruptExitStatus(int signal);

}  // namespace varrow
