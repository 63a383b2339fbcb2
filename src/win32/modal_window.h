#pragma once
#include <windows.h>

#include <functional>

namespace varrow {

// Registers the window class of a modal window of ours (the dialog's face colour, the arrow
// cursor, the default window procedure that the window replaces with its own); true when the
// class is there, also when it was registered before.
bool RegisterModalWindowClass(const wchar_t* name);

// Runs the thread's messages for a modal top-level window until `ended` says so: the owner is
// disabled meanwhile, as under a modal dialog, and enabled and activated again before the
// window goes, so the focus returns to it. `preTranslate` sees every message first and returns
// true for one it used up; dialog keys (Tab, Enter, Escape) then go through IsDialogMessage.
// A WM_QUIT ends the loop and is posted again for the loop outside.
void RunModalLoop(HWND window, HWND owner, const std::function<bool(MSG&)>& preTranslate,
                  const std::function<bool()>& ended);

}  // namespace varrow
