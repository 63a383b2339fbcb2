#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/dialogs.h"
#include "win32/gui_thread.h"

namespace varrow {

// The file-type filter of a file dialog, "Name|*.a;*.b|All|*.*||", as the common dialog's
// double-NUL-terminated list of name and pattern pairs.
std::wstring CommonDialogFilter(const std::string& filter);

// Message boxes and the common file dialogs. A call from another thread is carried to the GUI
// thread and waits there until the user answers, as a modal box does.
class CWin32Dialogs : public UserDialogs {
 public:
  // The window the boxes belong to; its thread shows them.
  void SetOwnerWindow(HWND window);
  int Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
          WindowHandle owner) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  // From now on nothing is shown; calls still waiting and later ones get the answer a box closed
  // without a choice gives.
  void Shutdown();
  CGuiThread& GuiThread() { return guiThread; }

 private:
  HWND Owner() const;
  int AskHere(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon);
  std::optional<std::string> ChooseFileHere(const FileDialogRequest& request);

  std::atomic<HWND> owner{nullptr};
  std::atomic<bool> shutDown{false};
  CGuiThread guiThread;
};

}  // namespace varrow
