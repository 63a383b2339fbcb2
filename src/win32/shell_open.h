#pragma once
#include <windows.h>

#include <string>

namespace varrow {

// Shows a page (the element page's temp.html, a help page) in the user's default browser: Wine
// and older systems have no browser engine to embed. False when no program took it.
bool OpenInBrowser(HWND owner, const std::string& path);

}  // namespace varrow
