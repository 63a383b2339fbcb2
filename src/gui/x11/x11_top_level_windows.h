#pragma once
#include <memory>

#include "app/hardware_wizard_closer.h"

namespace varrow {

// The top-level windows of an X11 display for the hardware-wizard watcher, on a connection of
// its own (`displayName` null: $DISPLAY). The windows are those of the window manager's
// _NET_CLIENT_LIST, else the children of the root window; a title is _NET_WM_NAME, else WM_NAME;
// a close request is a WM_DELETE_WINDOW message to a window that takes it. Without a display
// (a Wayland session without X, no desktop at all) there is nothing to watch: returns null and
// says so once on standard error.
std::unique_ptr<CTopLevelWindows> OpenX11TopLevelWindows(const char* displayName = nullptr);

}  // namespace varrow
