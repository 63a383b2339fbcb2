#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varrow {

// A small registry: one INI section per key path (root included, e.g.
// "HKEY_LOCAL_MACHINE\SOFTWARE\..."), in the file named by the platform configuration.
bool RegistrySetString(const std::string& keyPath, const std::string& name, const std::string& value);
std::optional<std::string> RegistryGetString(const std::string& keyPath, const std::string& name);
bool RegistrySetDword(const std::string& keyPath, const std::string& name, std::uint32_t value);
std::optional<std::uint32_t> RegistryGetDword(const std::string& keyPath, const std::string& name);

}  // namespace varrow
