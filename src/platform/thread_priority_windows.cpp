/*
 * Sets the calling thread to a fixed level, so repeating changes nothing.
 */
#include <windows.h>

#include "platform/thread_priority.h"

namespace varrow {

void RaiseThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

}  // namespace varrow
