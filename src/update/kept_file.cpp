/*
 * Writes a file to the first of two folders that accepts it, collecting the reason for each
 * refusal.
 */
#include "update/kept_file.h"

#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"
#include "results/result_codes.h"
#include "platform/user_folders.h"

namespace varrow {

KeptFile WriteKeptFile(const std::string& programFolder, const std::string& name, std::string_view bytes) {
  KeptFile kept;
  const std::string path = programFolder + name;
  int error = 0;
  if (WriteFileAtomically(path, bytes, &error)) {
    kept.path = path;
    return kept;
  }
  kept.problem = path + ": " + SystemErrorText(error);
  const std::string folder = UserStateFolder();
  if (folder.empty()) {
    kept.problem += "; " + std::string(kNoHomeFolder);
    return kept;
  }
  // A failure here needs no report of its own: the write below then fails and gives its error.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (WriteFileAtomically(folder + name, bytes, &error)) {
    kept.path = folder + name;
    // The first refusal no longer matters once the file is written.
    kept.problem.clear();
    return kept;
  }
  kept.problem += "; " + folder + name + ": " + SystemErrorText(error);
  return kept;
}

}  // namespace varrow
