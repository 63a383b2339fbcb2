#include "ports/sysfs_linux.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace varrow {

namespace fs = std::filesystem;

bool ReadAttribute(const fs::path& file, std::string& text) {
  std::ifstream in(file);
  if (!in) return false;
  // The kernel gives at most a page; a file under another device root may give anything.
  constexpr std::streamsize kAttributeLimit = 4096;
  text.assign(static_cast<std::size_t>(kAttributeLimit), '\0');
  in.read(text.data(), kAttributeLimit);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return true;
}

bool ReadHexId(const fs::path& file, unsigned& id) {
  std::string text;
  if (!ReadAttribute(file, text) || text.empty() || text.size() > 4) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  // "2d37" gives 0x2D37 = 11575; id is left untouched on failure.
  id = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

fs::path UsbDeviceAbove(const fs::path& folder) {
  std::error_code ec;
  // The error code overload keeps exists from throwing; a folder that cannot be examined counts as
  // having no idVendor.
  for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    if (fs::exists(at / "idVendor", ec)) return at;
    if (at.filename() == "devices") break;  // the top of the device tree
  }
  return {};
}

}  // namespace varrow
