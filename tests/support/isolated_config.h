#pragma once
#include <string>

#include "platform/config.h"

namespace varrow::test {

// A configuration in which no COM number reaches a real device, no USB tree exists and the
// discovery stays on loopback; tests then point the parts they use at their own fixtures.
inline PlatformConfig IsolatedConfig(const std::string& folder) {
  PlatformConfig config;
  for (int n = 0; n < PlatformConfig::kComCount; ++n)
    config.comPaths[static_cast<std::size_t>(n)] = folder + "/no-such-tty" + std::to_string(n);
  config.deviceRoot = folder + "/no-device-root";
  config.discoveryAddress = "127.0.0.1";
  config.discoveryBind = "127.0.0.1";
  config.registryPath = folder + "/registry.ini";
  return config;
}

}  // namespace varrow::test
