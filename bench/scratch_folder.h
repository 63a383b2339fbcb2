#pragma once
// The files a bench program writes live in a folder of its own run, removed when it ends.
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace varrow::bench {

// "<temp>/varrow-<program>-<pid>/", made at the first call.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const auto p = std::filesystem::temp_directory_path() /
                   ("varrow-" + std::string(program_invocation_short_name) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p.string() + "/";
  }();
  return folder;
}

// At the end of a run; VARROW_BENCH_KEEP keeps the files for a look.
inline void RemoveScratchFolder() {
  std::error_code ec;
  if (!std::getenv("VARROW_BENCH_KEEP")) std::filesystem::remove_all(ScratchFolder(), ec);
}

}  // namespace varrow::bench
