#pragma once
#include <windows.h>

#include <optional>

#include "manager/param_view.h"

namespace varrow {

constexpr int kParamListId = 1016;

// The parameter viewer as a Win32 window over CParamEditorDlg: "Edit printer parameters", a menu
// "&File" with "&Save as QOR_Package", and a read-only list control in report mode with one row
// per parameter (the rows that the dialog model's Open filled).
class CParamViewerWindow {
 public:
  explicit CParamViewerWindow(CParamEditorDlg& viewer);
  ~CParamViewerWindow();
  CParamViewerWindow(const CParamViewerWindow&) = delete;
  CParamViewerWindow& operator=(const CParamViewerWindow&) = delete;

  // Creates the window with its menu and list, fills the list and shows it; false when the
  // window system refused it.
  bool Create(HWND owner);
  // Runs until Escape, Enter or the close box; the owner is disabled meanwhile.
  void RunModal();

  HWND Window() const { return window; }
  HWND List() const { return list; }
  HMENU Menu() const { return menu; }
  CParamEditorDlg& Viewer() { return viewer; }
  bool Ended() const { return ended; }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Fill();

  CParamEditorDlg& viewer;
  HWND owner = nullptr;
  HWND window = nullptr;
  HWND list = nullptr;
  HMENU menu = nullptr;
  HFONT font = nullptr;
  bool ended = false;
};

}  // namespace varrow
