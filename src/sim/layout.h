#pragma once
#include <array>
#include <optional>
#include <string>

#include "sim/flash.h"
#include "sim/profile.h"

namespace varrow::sim {

using FlashSet = std::array<std::optional<SimFlash>, 4>;

// An erased flash of the location with its sector map (the profile's DSP chip for DSP_FLASH).
SimFlash MakeFlash(const Profile& profile, int location);

// Where the location's file-entry table starts (units): sector 1 on MCU/KIOSK; on DSP the
// announced table sector with the full geometry answer, else sector 0.
std::uint32_t TableStart(const Profile& profile, const SimFlash& flash);
inline bool LongTable(int location) { return location == kDsp; }
inline std::uint32_t TableUnits(int location) { return location == kDsp ? 2048 : 896; }

// Every present location erased, then the start elements programmed and the tables written,
// placed as the tool places them. False with `error` when they do not fit.
bool BuildStartFlash(const Profile& profile, FlashSet& flashes, std::string& error);

}  // namespace varrow::sim
