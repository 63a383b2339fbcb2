/*
 * Keeps registry values as INI entries in the profile store, with the key path as the section and
 * the value name as the key. Writers get the path from StoreFile, which creates the folder first;
 * readers take it straight from the configuration, so a lookup creates nothing.
 */
#include "platform/registry.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/config.h"
#include "platform/ini_store.h"

namespace varrow {
namespace {

std::string StoreFile() {
  std::string path = GetPlatformConfig().RegistryFile();
  std::error_code ec;
  // With ec given, a failure here does not throw; the write that follows reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return path;
}

}  // namespace

bool RegistrySetString(const std::string& keyPath, const std::string& name, const std::string& value) {
  return ProfileWriteString(StoreFile(), keyPath, name, value);
}

std::optional<std::string> RegistryGetString(const std::string& keyPath, const std::string& name) {
  return ProfileRead(GetPlatformConfig().RegistryFile(), keyPath, name);
}

bool RegistrySetDword(const std::string& keyPath, const std::string& name, std::uint32_t value) {
  // 255 is stored as "0x000000ff"; the prefix makes ParseSettingInt read it as hexadecimal.
  return ProfileWriteString(
      StoreFile(), keyPath, name, "0x" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", value);
        return std::string(buf);
      }());
}

std::optional<std::uint32_t> RegistryGetDword(const std::string& keyPath, const std::string& name) {
  auto text = RegistryGetString(keyPath, name);
  int value = 0;
  if (!text || !ParseSettingInt(*text, value)) return std::nullopt;
  // "0xffffffff" parses to -1, and the cast turns it back into 4294967295.
  return static_cast<std::uint32_t>(value);
}

}  // namespace varrow
