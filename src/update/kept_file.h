#pragma once
#include <string>
#include <string_view>

namespace varrow {

// Where a file that the update keeps for the user (its log, the custom parameters it could not
// write back) ended up.
struct KeptFile {
  std::string path;     // the file really written; empty when none was
  std::string problem;  // why the program folder, and then the state folder, refused it
};

// Writes `name` atomically in `programFolder` (ending in '/'); a program folder that refuses it
// (installed as root's) sends it to the user's state folder, ${XDG_STATE_HOME:-~/.local/state}/varrow/.
KeptFile WriteKeptFile(const std::string& programFolder, const std::string& name, std::string_view bytes);

}  // namespace varrow
