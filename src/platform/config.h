#pragma once
#include <array>
#include <string>

namespace varrow {

// The value of an environment variable, or `fallback` when it is unset or empty.
std::string DefaultFromEnvironment(const char* variable, const char* fallback);

// What the operating system layer needs to know about this machine; read from the settings
// file's "Platform" section at start-up, set directly by tests.
struct PlatformConfig {
  static constexpr int kComCount = 16;
  std::array<std::string, kComCount> comPaths;  // "COM0".."COM15"; empty = the default path
  std::string usbRoot = "/";                    // "UsbRoot"
  // The built-in defaults may be overridden by the environment (VARROW_DISCOVERY_ADDRESS,
  // VARROW_DISCOVERY_BIND, VARROW_REGISTRY_FILE): the test runs keep every probe on loopback so.
  std::string discoveryAddress = DefaultFromEnvironment("VARROW_DISCOVERY_ADDRESS", "255.255.255.255");
  std::string discoveryBind =
      DefaultFromEnvironment("VARROW_DISCOVERY_BIND", "");  // empty = first address of the host name
  int discoveryPort = 9100;                                 // "DiscoveryPort"
  std::array<int, 2> usbVendorIds = {0x2D37, 0x2D38};       // "UsbVendorId1", "UsbVendorId2"
  std::string registryPath =
      DefaultFromEnvironment("VARROW_REGISTRY_FILE", "");  // "RegistryFile"; empty = the user's config folder

  // Device path of a COM number: the key's value, else /dev/ttyS<n-1>; COM0 has none.
  std::string ComPath(int number) const;
  std::string RegistryFile() const;
};

// A copy of the process-wide configuration (threads may read it while a test sets it).
PlatformConfig GetPlatformConfig();
void SetPlatformConfig(const PlatformConfig& config);

// Defaults overlaid with the "Platform" section of `iniPath`; returns the result and installs it.
PlatformConfig LoadPlatformConfig(const std::string& iniPath);

}  // namespace varrow
