#pragma once
#include <cstdint>

namespace varrow::sim {

// Faults the printer shows on purpose. Counters start when the plan is set; "k-th" counts
// from 1 and 0 means never.
struct FaultPlan {
  int corruptAnswer = 0;      // the k-th monitor answer goes out with a wrong CRC
  int dropAnswer = 0;         // the k-th monitor answer is not sent (its sequence number is used up)
  int ignoreRequest = 0;      // the k-th command is ignored as if it never came: no answer, no sequence number
  int shortBlock = 0;         // the k-th program block: only half is programmed, then ANS_FAILURE
  int failErase = 0;          // the k-th erase answers ANS_FAILURE and erases nothing
  int dropLinkAfterData = 0;  // the link is cut when the k-th data packet arrives inside a block
  int dropLinkMs = 1000;      // how long a cut serial or USB line stays deaf
  int restartAfterData = 0;   // the printer restarts into its normal firmware when the k-th data packet arrives
  bool offAfterRestart = false;  // ... and never comes back: it stays off, and refuses network connections
  bool silent = false;        // never answers anything, in any mode
  int monitorVersion = -1;    // reported monitor version byte; -1 keeps the profile's
  int throttleBaud = 0;       // every link moves 10 bits per byte at this rate; 0 is full speed
  int corruptAfterBlock = 0;  // after the k-th good program block one of its bytes silently changes
  int refuseRecord = 0;       // PLD: the k-th firmware record is answered 01 ...
  int refuseRecordTimes = 3;  // ... this many times before it is accepted
  int strayEscape = 0;        // the k-th monitor answer is preceded by a lone escape byte (0x7D)
  int noiseAnswer = 0;        // the k-th monitor answer is replaced by frame noise (no 0xC0) ...
  bool endlessIdentity = false;  // ... or every identity text by one that has no end ...
  bool endlessBoot = false;      // ... or (PLD) every answer to the boot probe ...
  int noiseMs = 4000;            // ... sent without a pause for this long
};

}  // namespace varrow::sim
