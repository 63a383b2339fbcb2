/*
 * Registers window classes on demand and runs a nested message loop that keeps one window modal.
 * The loop asks `ended` before it waits for the next message, so the answer should be set while a
 * message is being handled.
 */
#include "win32/modal_window.h"

namespace varrow {

bool RegisterModalWindowClass(const wchar_t* name) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  if (GetClassInfoExW(instance, name, &type)) return true;
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  type.lpszClassName = name;
  return RegisterClassExW(&type) != 0;
}

void RunModalLoop(HWND window, HWND owner, const std::function<bool(MSG&)>& preTranslate,
                  const std::function<bool()>& ended) {
  // An owner that was already disabled, say by an outer modal window, is left disabled afterwards.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  MSG message{};
  while (!ended()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns -1 on failure, which would otherwise pass for a message.
    if (got == -1) break;
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (preTranslate && preTranslate(message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (ownerWasEnabled) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
}

}  // namespace varrow
