#pragma once
#include <filesystem>
#include <string>

namespace varrow {

// The first line of a sysfs attribute, without its line end; false when it cannot be read.
bool ReadAttribute(const std::filesystem::path& file, std::string& text);

// A hexadecimal id of at most four digits (idVendor, idProduct); false when it is not one.
bool ReadHexId(const std::filesystem::path& file, unsigned& id);

// The USB device folder (the one with idVendor) at or above `folder`; empty when there is none.
std::filesystem::path UsbDeviceAbove(const std::filesystem::path& folder);

}  // namespace varrow
