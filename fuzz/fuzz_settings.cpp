// The settings file reader on an arbitrary file. The input's first line names one more section
// and key to look up ("section|key"); the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/ini_file.h"
#include "platform/ini_store.h"
#include "scratch_path.h"

namespace {

std::string FilePath() {
  // Built once, so each input in a process rewrites the same file.
  static const std::string path = varrow::fuzz::ScratchPath("settings") + ".ini";
  return path;
}

struct Lookup {
  const char* section;
  const char* key;
};

// Keys the program reads, and case and blank variants of them.
constexpr Lookup kLookups[] = {
    {"General", "IsSilent"}, {"General", "rem_cust_param"}, {"General", "rem_cust_calib"}, {"General", "Firmware File"},
    {"Platform", "COM1"},    {"Platform", "DiscoveryPort"}, {"platform", "usbroot"},       {"", ""},
    {"General", ""},
};

void Read(const varrow::CIniFile& ini, const std::string& path, const std::string& section, const std::string& key) {
  // The size counts a terminator: 16 allows at most 15 characters and 1 allows none. Size 0 must
  // also give an empty text and is tested apart, because buffer - 1 would wrap round to a huge
  // number.
  for (std::size_t buffer : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{1000}}) {
    const std::string value = varrow::ProfileGetString(path, section, key, "fallback", buffer);
    if (buffer != 0 && value.size() > buffer - 1) std::abort();
    if (buffer == 0 && !value.empty()) std::abort();
  }
  if (auto value = varrow::ProfileRead(path, section, key)) {
    int number = 0;
    varrow::ParseSettingInt(*value, number);
  }
  ini.GetInt(section, key, -7);
  ini.GetString(section, key, "fallback");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Without a line end, find gives npos and min turns it into the input's size, so the whole input
  // is the selector and the body is empty. For "A|b", a line end and "rest", lineEnd is 3, the
  // body starts at 4, bar is 1, and the section is "A" and the key "b".
  const std::size_t lineEnd = std::min(input.find('\n'), input.size());
  const std::string_view selector = input.substr(0, lineEnd);
  const std::string_view body = input.substr(std::min(lineEnd + 1, input.size()));
  const std::size_t bar = std::min(selector.find('|'), selector.size());
  const std::string section(selector.substr(0, bar));
  // With no bar the key is empty; min keeps the start within the text, as substr throws beyond it.
  const std::string key(selector.substr(std::min(bar + 1, selector.size())));

  int number = 0;
  varrow::ParseSettingInt(std::string(selector), number);

  const std::string path = FilePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
  // fclose stands first so that the file is closed even after a short write; buffered bytes may
  // also fail only there.
  if (std::fclose(file) != 0 || !written) return 0;

  const varrow::CIniFile ini(path);
  for (const Lookup& lookup : kLookups) Read(ini, path, lookup.section, lookup.key);
  Read(ini, path, section, key);
  ::unlink(path.c_str());
  return 0;
}
