#pragma once

namespace varrow {

// Raises the calling thread a step above normal where the system lets us; staying at normal
// priority is no failure.
void RaiseThreadPriority();

}  // namespace varrow
