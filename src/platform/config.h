#pragma once
#include <array>
#include <string>
#include <vector>

namespace varrow {

// The value of an environment variable, or `fallback` when it is unset or empty.
std::string DefaultFromEnvironment(const char* variable, const char* fallback);

// What the operating system layer needs to know about this machine; read from the settings
// file's "Platform" section at start-up, set directly by tests.
struct PlatformConfig {
  static constexpr int kComCount = 16;
  std::array<std::string, kComCount> comPaths;  // "COM0".."COM15"; empty = numbered by the device list
  // "DeviceRoot" (or "UsbRoot", its older name): the folder under which sys/ and dev/ are read.
  std::string deviceRoot = "/";
  // The built-in defaults may be overridden by the environment (VARROW_DISCOVERY_ADDRESS,
  // VARROW_DISCOVERY_BIND, VARROW_REGISTRY_FILE): the test runs keep every probe on loopback so.
  std::string discoveryAddress = DefaultFromEnvironment("VARROW_DISCOVERY_ADDRESS", "255.255.255.255");
  std::string discoveryBind =
      DefaultFromEnvironment("VARROW_DISCOVERY_BIND", "");  // empty = every interface
  int discoveryPort = 9100;                                 // "DiscoveryPort"
  std::array<int, 2> usbVendorIds = {0x2D37, 0x2D38};       // "UsbVendorId1", "UsbVendorId2"
  std::string registryPath =
      DefaultFromEnvironment("VARROW_REGISTRY_FILE", "");  // "RegistryFile"; empty = the user's config folder

  // The device path that the "COMn" key gives; "" when there is none.
  std::string ComPath(int number) const;
  std::string RegistryFile() const;
};

// A copy of the process-wide configuration (threads may read it while a test sets it).
PlatformConfig GetPlatformConfig();
void SetPlatformConfig(const PlatformConfig& config);

// Defaults overlaid with the "Platform" sections of the files in turn, a later file winning key by
// key; returns the result and installs it.
PlatformConfig LoadPlatformConfig(const std::vector<std::string>& iniPaths);
PlatformConfig LoadPlatformConfig(const std::string& iniPath);

// The user's own settings: ${XDG_CONFIG_HOME:-$HOME/.config}/varrow/varrow.ini.
std::string UserSettingsFile();

// Where the "Platform" section is read from: `programFolder`'s SetupData/Setup.ini, then the
// user's settings, then `chosen` (a --settings file) when it is given and not one of those.
std::vector<std::string> PlatformSettingsFiles(const std::string& programFolder, const std::string& chosen);

}  // namespace varrow
