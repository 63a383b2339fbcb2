/*
 * Builds the platform configuration by layering ini files over defaults, and keeps the installed
 * copy behind a mutex. PlatformSettingsFiles lists the paths in rising priority;
 * LoadPlatformConfig overlays them in the order given and installs the result through
 * SetPlatformConfig. GetPlatformConfig hands out whole copies, so a later change does not reach a
 * copy already held.
 */
#include "platform/config.h"

#include <cstdlib>
#include <mutex>

#include "platform/ini_store.h"
#include "platform/user_folders.h"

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
  return comPaths[static_cast<std::size_t>(number)];
}

std::string PlatformConfig::RegistryFile() const {
  if (!registryPath.empty()) return registryPath;
  const std::string folder = UserConfigFolder();
  // The name is appended without a separator, so the folder has to end in a slash.
  return folder.empty() ? "" : folder + "registry.ini";
}

std::string UserSettingsFile() {
  const std::string folder = UserConfigFolder();
  return folder.empty() ? "" : folder + "varrow.ini";
}

std::vector<std::string> PlatformSettingsFiles(const std::string& programFolder, const std::string& chosen) {
  std::string folder = programFolder;
  // Without the slash, "/opt/app" would give "/opt/appSetupData/Setup.ini". An empty folder stays
  // empty and yields a path relative to the working directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::vector<std::string> files = {folder + "SetupData/Setup.ini", UserSettingsFile()};
  if (!chosen.empty() && chosen != files[0] && chosen != files[1]) files.push_back(chosen);
  return files;
}

PlatformConfig GetPlatformConfig() {
  std::lock_guard<std::mutex> lock(configMutex);
  return current;
}

void SetPlatformConfig(const PlatformConfig& config) {
  std::lock_guard<std::mutex> lock(configMutex);
  current = config;
}

namespace {

void OverlayPlatformSection(PlatformConfig& config, const std::string& iniPath) {
  const char* section = "Platform";
  for (int n = 0; n < PlatformConfig::kComCount; ++n) {
    // An empty value is accepted here and clears the path an earlier file set, unlike the keys
    // below that also test for empty.
    if (auto v = ProfileRead(iniPath, section, "COM" + std::to_string(n)))
      config.comPaths[static_cast<std::size_t>(n)] = *v;
  }
  if (auto v = ProfileRead(iniPath, section, "UsbRoot"); v && !v->empty()) config.deviceRoot = *v;
  // Read after UsbRoot so that DeviceRoot wins when one file has both; across files the later file
  // wins, whichever key it uses.
  if (auto v = ProfileRead(iniPath, section, "DeviceRoot"); v && !v->empty()) config.deviceRoot = *v;
  if (auto v = ProfileRead(iniPath, section, "DiscoveryAddress"); v && !v->empty()) config.discoveryAddress = *v;
  if (auto v = ProfileRead(iniPath, section, "DiscoveryBind")) config.discoveryBind = *v;
  if (auto v = ProfileRead(iniPath, section, "RegistryFile")) config.registryPath = *v;
  // Scratch for the numeric keys. It is copied only after ParseSettingInt accepts the text, so a
  // rejected number leaves the earlier value standing.
  int number = 0;
  if (auto v = ProfileRead(iniPath, section, "DiscoveryPort"); v && ParseSettingInt(*v, number))
    config.discoveryPort = number;
  if (auto v = ProfileRead(iniPath, section, "UsbVendorId1"); v && ParseSettingInt(*v, number))
    config.usbVendorIds[0] = number;
  if (auto v = ProfileRead(iniPath, section, "UsbVendorId2"); v && ParseSettingInt(*v, number))
    config.usbVendorIds[1] = number;
}

}  // namespace

PlatformConfig LoadPlatformConfig(const std::vector<std::string>& iniPaths) {
  // Constructing this reads the environment again, so nothing from a previous load carries over.
  PlatformConfig config;
  for (const std::string& path : iniPaths) OverlayPlatformSection(config, path);
  SetPlatformConfig(config);
  return config;
}

PlatformConfig LoadPlatformConfig(const std::string& iniPath) {
  return LoadPlatformConfig(std::vector<std::string>{iniPath});
}

}  // namespace varrow
