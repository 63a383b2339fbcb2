#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace varrow::test {

// Runs `check` in a child process that may not write files beyond `limit` bytes, as a full disk
// would refuse them (SIGXFSZ ignored, so the write fails with EFBIG). True when `check` ran there
// and returned true.
inline bool HoldsUnderFileSizeLimit(const std::function<bool()>& check, rlim_t limit = 16) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit cap {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace varrow::test
