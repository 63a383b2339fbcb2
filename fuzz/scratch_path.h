#pragma once
// A file name of this process under the temporary folder, for targets that must go through a file.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace varrow::fuzz {

inline std::string ScratchPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/varrow_fuzz_" + name + "." + std::to_string(::getpid());
}

}  // namespace varrow::fuzz
