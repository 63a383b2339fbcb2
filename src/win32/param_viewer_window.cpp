/*
 * Shows the rows of a parameter model in a modal popup with a menu and a report list. Create must
 * succeed first: it builds the window, hooks its procedure and fills the list; RunModal then loops
 * until a handler sets the ended flag. Handlers only set that flag, and the window is destroyed by
 * RunModal, or by the destructor when RunModal never ran. Saving goes straight to the model.
 */
#include "win32/param_viewer_window.h"

#include <commctrl.h>

#include <algorithm>

#include "win32/modal_window.h"
#include "win32/report_list.h"
#include "win32/win32_text.h"

namespace varrow {
namespace {

constexpr wchar_t kWindowClass[] = L"VarrowParamViewer";
constexpr int kViewerHeight = 420;

// Appending the popup hands it to the bar, so destroying the bar, or the window that holds it,
// frees both.
HMENU CreateViewerMenu() {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kSaveAsPackageCommand, WideFromCp1252(kSaveAsPackageMenuText).c_str());
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), WideFromCp1252(kParamEditorFileMenu).c_str());
  return bar;
}

}  // namespace

CParamViewerWindow::CParamViewerWindow(CParamEditorDlg& shown) : viewer(shown) {}

CParamViewerWindow::~CParamViewerWindow() {
  // The menu goes with its window; without one it is ours to destroy.
  if (window) DestroyWindow(window);
  else if (menu) DestroyMenu(menu);
  if (font) DeleteObject(font);
}

bool CParamViewerWindow::Create(HWND ownerWindow) {
  if (!RegisterModalWindowClass(kWindowClass)) return false;
  owner = ownerWindow;
  menu = CreateViewerMenu();
  int width = 0;
  for (const ParamColumn& column : kParamColumns) width += column.width;
  RECT frame{0, 0, width + GetSystemMetrics(SM_CXVSCROLL) + 4, kViewerHeight};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, TRUE, WS_EX_DLGMODALFRAME);
  RECT ownerFrame{};
  // With no readable owner, a frame of the viewer's own width at 0, 0 makes the centring come out
  // at x 0 and y 40. An owner from 100 to 600 and a viewer 400 wide give 100 + (500 - 400) / 2 =
  // 150; negative results become 0.
  if (!owner || !GetWindowRect(owner, &ownerFrame)) ownerFrame = {0, 0, frame.right - frame.left, 0};
  const int x = std::max(0L, ownerFrame.left + ((ownerFrame.right - ownerFrame.left) - (frame.right - frame.left)) / 2);
  const int y = std::max(0L, ownerFrame.top + 40);
  window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kWindowClass,
                           WideFromCp1252(kParamEditorCaption).c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN, x, y,
                           frame.right - frame.left, frame.bottom - frame.top, owner, menu,
                           GetModuleHandleW(nullptr), nullptr);
  if (!window) return false;
  // The object's address must be stored before the procedure is swapped, because WindowProcedure
  // looks it up on each message. Messages sent during creation still go to the class's own
  // procedure, so Handle never sees them.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure));
  list = CreateReportList(window, kParamListId, LVS_SINGLESEL);
  font = CreateDialogFont();
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const ParamColumn& column : kParamColumns) AddReportColumn(list, column.title, column.width);
  RECT client{};
  GetClientRect(window, &client);
  MoveWindow(list, 0, 0, client.right, client.bottom, FALSE);
  Fill();
  ShowWindow(window, SW_SHOW);
  SetFocus(list);
  return true;
}

void CParamViewerWindow::Fill() {
  const std::vector<ParamRow>& rows = viewer.view.Fill();
  std::vector<std::vector<std::string>> texts;
  texts.reserve(rows.size());
  for (const ParamRow& row : rows) texts.emplace_back(row.begin(), row.end());
  FillReportList(list, texts);
}

void CParamViewerWindow::RunModal() {
  if (!window) return;
  RunModalLoop(window, owner, nullptr, [this] { return ended; });
  DestroyWindow(window);
  window = nullptr;
}

LRESULT CALLBACK CParamViewerWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CParamViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || self->window != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT CParamViewerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      MoveWindow(list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kSaveAsPackageCommand) viewer.OnSaveAsPackage();
      // Setting the flag is enough: RunModal tests it through its lambda and destroys the window
      // only after the loop has returned, not inside a message.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) ended = true;
      return 0;
    case WM_CLOSE:
      ended = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace varrow
