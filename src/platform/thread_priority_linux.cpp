/*
 * Lowers the calling thread's own nice value by one, addressed by thread id; a refusal is ignored.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/thread_priority.h"

namespace varrow {

void RaiseThreadPriority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  const int current = getpriority(PRIO_PROCESS, tid);
  setpriority(PRIO_PROCESS, tid, current - 1);
}

}  // namespace varrow
