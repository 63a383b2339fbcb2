#include "platform/config.h"

#include <cstdlib>
#include <mutex>

#include "platform/profile.h"

namespace varrow {
namespace {
std::mutex configMutex;
PlatformConfig current;
}  // namespace

std::string DefaultFromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? value : fallback;
}

std::string PlatformConfig::ComPath(int number) const {
  if (number < 0 || number >= kComCount) return "";
  if (!comPaths[static_cast<std::size_t>(number)].empty()) return comPaths[static_cast<std::size_t>(number)];
  if (number == 0) return "";
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string PlatformConfig::RegistryFile() const {
  if (!registryPath.empty()) return registryPath;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/varrow/registry.ini";
}

PlatformConfig GetPlatformConfig() {
  std::lock_guard<std::mutex> lock(configMutex);
  return current;
}

void SetPlatformConfig(const PlatformConfig& config) {
  std::lock_guard<std::mutex> lock(configMutex);
  current = config;
}

PlatformConfig LoadPlatformConfig(const std::string& iniPath) {
  PlatformConfig config;
  const char* section = "Platform";
  for (int n = 0; n < PlatformConfig::kComCount; ++n) {
    if (auto v = ProfileRead(iniPath, section, "COM" + std::to_string(n)))
      config.comPaths[static_cast<std::size_t>(n)] = *v;
  }
  if (auto v = ProfileRead(iniPath, section, "UsbRoot"); v && !v->empty()) config.usbRoot = *v;
  if (auto v = ProfileRead(iniPath, section, "DiscoveryAddress"); v && !v->empty()) config.discoveryAddress = *v;
  if (auto v = ProfileRead(iniPath, section, "DiscoveryBind")) config.discoveryBind = *v;
  if (auto v = ProfileRead(iniPath, section, "RegistryFile")) config.registryPath = *v;
  int number = 0;
  if (auto v = ProfileRead(iniPath, section, "DiscoveryPort"); v && ParseSettingInt(*v, number))
    config.discoveryPort = number;
  if (auto v = ProfileRead(iniPath, section, "UsbVendorId1"); v && ParseSettingInt(*v, number))
    config.usbVendorIds[0] = number;
  if (auto v = ProfileRead(iniPath, section, "UsbVendorId2"); v && ParseSettingInt(*v, number))
    config.usbVendorIds[1] = number;
  SetPlatformConfig(config);
  return config;
}

}  // namespace varrow
