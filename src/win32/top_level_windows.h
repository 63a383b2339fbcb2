#pragma once
#include <memory>

#include "app/hardware_wizard_closer.h"

namespace varrow {

// The desktop's top-level windows through EnumWindows; titles through GetWindowTextA, in the
// system's single-byte code page (Windows-1252 on the systems the titles come from).
std::unique_ptr<CTopLevelWindows> OpenWin32TopLevelWindows();

}  // namespace varrow
