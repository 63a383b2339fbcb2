// The registry store on an arbitrary store file. The input's first three lines are a key path, a
// value name and a value; the rest is the file. The name is looked up, then set and read back:
// a value the file format can hold must come back as it was set.
//   The key path's first byte: bit 0 the lookups run inside a read-once scope.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/config.h"
#include "platform/ini_store.h"
#include "platform/registry.h"
#include "scratch_path.h"

namespace {

std::string StorePath() {
  static const std::string path = varrow::fuzz::ScratchPath("registry") + ".ini";
  return path;
}

bool Edged(std::string_view text) {
  const std::string_view blanks = " \t\r";
  return !text.empty() &&
         (blanks.find(text.front()) != std::string_view::npos || blanks.find(text.back()) != std::string_view::npos);
}

// What one line of the store cannot keep: line ends anywhere, blanks at the edges, a section's
// closing bracket in the key path, '=' in a name or a name that reads as a section, a value in a
// pair of quotes (they are taken off).
bool Storable(std::string_view keyPath, std::string_view name, std::string_view value) {
  if (keyPath.find('\n') != std::string_view::npos || keyPath.find(']') != std::string_view::npos || Edged(keyPath))
    return false;
  if (name.find('\n') != std::string_view::npos || name.find('=') != std::string_view::npos || Edged(name) ||
      (!name.empty() && name.front() == '['))
    return false;
  if (value.find('\n') != std::string_view::npos || Edged(value)) return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front());
}

std::string_view TakeLine(std::string_view& input) {
  const std::size_t end = std::min(input.find('\n'), input.size());
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(std::min(end + 1, input.size()));
  return line;
}

void Exercise(const std::string& keyPath, const std::string& name, const std::string& value) {
  varrow::RegistryGetString(keyPath, name);
  varrow::RegistryGetDword(keyPath, name);
  if (!varrow::RegistrySetString(keyPath, name, value)) return;
  const auto back = varrow::RegistryGetString(keyPath, name);
  if (Storable(keyPath, name, value) && back != value) std::abort();
  if (varrow::RegistrySetDword(keyPath, name, 0x1234ABCDu) && varrow::RegistryGetDword(keyPath, name) != 0x1234ABCDu &&
      Storable(keyPath, name, "0x1234abcd"))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varrow::PlatformConfig config;
  config.registryPath = StorePath();
  varrow::SetPlatformConfig(config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const bool scoped = (input.front() & 1) != 0;
  const std::string keyPath(TakeLine(input));
  const std::string name(TakeLine(input));
  const std::string value(TakeLine(input));

  const std::string path = StorePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(input.data(), 1, input.size(), file) == input.size();
  if (std::fclose(file) != 0 || !written) return 0;
  if (scoped) {
    varrow::CProfileCacheScope scope;
    Exercise(keyPath, name, value);
  } else {
    Exercise(keyPath, name, value);
  }
  ::unlink(path.c_str());
  return 0;
}
