/*
 * Shows the package manager's model in a window and feeds user input back to it. For a command,
 * the list's selection is copied to the model, the model handles the event, and the list and
 * buttons are filled again from it, so the model holds the truth and the controls mirror it. Mouse
 * presses are caught before dispatch, keyboard presses arrive as WM_COMMAND. Closing sets an
 * answer that the modal loop notices, and the window is destroyed after the loop. Create has to
 * succeed before RunModal.
 */
#include "win32/package_manager_window.h"

#include <commctrl.h>

#include "base/wide_text_windows.h"
#include "platform/dialogs.h"
#include "win32/modal_window.h"
#include "win32/package_manager_glyphs.h"
#include "win32/param_viewer_window.h"
#include "win32/report_list.h"
#include "win32/shell_open.h"
#include "win32/win32_text.h"

namespace varrow {
namespace {

constexpr wchar_t kWindowClass[] = L"VarrowPackageManager";
constexpr int kOpenButtonHeight = 28;
constexpr int kPanelMargin = 8;

// The element icons: 16 x 16 pieces of the program's picture, pure green transparent.
HIMAGELIST LoadElementImages(const std::string& appDirectory) {
  // The names are simply joined, so the directory has to end with a separator.
  const std::wstring path = WideFromUtf8(appDirectory + "SetupData/elements.bmp");
  auto* strip = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (!strip) return nullptr;
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 20, 4);
  if (images) ImageList_AddMasked(images, strip, RGB(0, 255, 0));
  // The image list holds its own copy of the pixels, so the strip can go.
  DeleteObject(strip);
  return images;
}

// Where a window of this size stands centred on the work area of the owner's screen.
POINT CentredOn(HWND owner, int width, int height) {
  MONITORINFO screen{};
  screen.cbSize = sizeof screen;
  HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(monitor, &screen)) return {0, 0};
  const RECT& area = screen.rcWork;
  // The work area's origin is added because another monitor need not start at 0. On a work area of
  // 1920 x 1040 at the origin, a window of 920 x 550 lands at 500, 245.
  return {area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
}

void Place(HWND control, const PanelRect& rect) {
  MoveWindow(control, rect.left, rect.top, rect.width, rect.height, TRUE);
}

}  // namespace

CPackageManagerWindow::CPackageManagerWindow(CPackage& package, bool modifyMode, const std::string& startPage,
                                             const std::string& appDirectory)
    : programDirectory(appDirectory) {
  // The model keeps a pointer, so the package must outlive this object. The callbacks set below
  // capture `this`, which is one reason the class cannot be copied.
  model.package = &package;
  model.modifyMode = modifyMode;
  model.startPage = startPage;
  model.navigate = [this](const std::string& url) { Navigate(url); };
  model.runParamEditor = [this](CParamEditorDlg& viewer) { RunParamViewer(viewer); };
  openPage = OpenInBrowser;
}

CPackageManagerWindow::~CPackageManagerWindow() {
  // The window goes before the font, which its controls still use. After RunModal the handle is
  // already null.
  if (window) DestroyWindow(window);
  if (images) ImageList_Destroy(images);
  if (font) DeleteObject(font);
}

HWND CPackageManagerWindow::Button(int button) const {
  return button >= 0 && button < kPackageButtonCount ? buttons[static_cast<std::size_t>(button)] : nullptr;
}

bool CPackageManagerWindow::Create(HWND ownerWindow) {
  if (!RegisterModalWindowClass(kWindowClass)) return false;
  owner = ownerWindow;
  const POINT at = CentredOn(owner, kPackageManagerWidth, kPackageManagerHeight);
  window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kWindowClass,
                           WideFromCp1252(kPackageManagerCaption).c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN, at.x, at.y,
                           kPackageManagerWidth, kPackageManagerHeight, owner, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  if (!window) return false;
  // The object pointer is stored before the procedure is replaced, because WindowProcedure finds
  // its object through it. Messages sent during creation get the default handling.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure));
  CreateControls();
  Layout();
  // The controls have to exist by now, since Navigate writes into browserText. A page the model
  // navigates to during this call comes before `opened` is set, so it is named in the window but
  // not opened in the browser.
  model.OnInitDialog(programDirectory);
  opened = true;
  ShowList();
  ShowWindow(window, SW_SHOW);
  SetFocus(list);
  return true;
}

void CPackageManagerWindow::CreateControls() {
  font = CreateDialogFont();
  list = CreateReportList(window, kPackageListId, 0);
  for (const PackageListColumn& column : kPackageListColumns)
    AddReportColumn(list, column.title, column.width, column.rightAligned);
  images = LoadElementImages(programDirectory);
  if (images) ListView_SetImageList(list, images, LVSIL_SMALL);
  // The control number is the first id plus the index, and the handlers subtract it again: 1003
  // stands for button 2.
  for (int b = 0; b < kPackageButtonCount; ++b) {
    buttons[static_cast<std::size_t>(b)] =
        CreateWindowExW(0, WC_BUTTONW, WideFromCp1252(PackageButtonName(b)).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0,
                        window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPackageButtonFirstId + b)),
                        GetModuleHandleW(nullptr), nullptr);
  }
  browserText = CreateWindowExW(WS_EX_CLIENTEDGE, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0,
                                window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPackageBrowserId)),
                                GetModuleHandleW(nullptr), nullptr);
  openButton = CreateWindowExW(0, WC_BUTTONW, L"Open in the web browser", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                               0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOpenPageButtonId)),
                               GetModuleHandleW(nullptr), nullptr);
  // The painted buttons are left out because their glyphs use no font.
  for (HWND control : {list, browserText, openButton})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void CPackageManagerWindow::Layout() {
  RECT client{};
  GetClientRect(window, &client);
  const PackageManagerLayout layout = LayoutPackageManager(client.right, client.bottom);
  Place(list, layout.list);
  for (int b = 0; b < kPackageButtonCount; ++b)
    Place(buttons[static_cast<std::size_t>(b)], layout.buttons[static_cast<std::size_t>(b)]);
  PanelRect text = layout.browser;
  // Leaves room for the open button with a margin above and below it: a browser half 500 high
  // gives a text of 456 and puts the button at 464. The lower limit of 0 keeps a very small window
  // from producing a negative size.
  text.height = std::max(0, text.height - kOpenButtonHeight - 2 * kPanelMargin);
  Place(browserText, text);
  Place(openButton, {layout.browser.left + kPanelMargin, layout.browser.height - kOpenButtonHeight - kPanelMargin,
                     std::max(0, layout.browser.width - 2 * kPanelMargin), kOpenButtonHeight});
}

void CPackageManagerWindow::Navigate(const std::string& url) {
  shownPage = url;
  // Takes what follows the last slash or backslash. Without either, find_last_of returns npos,
  // adding 1 wraps to 0, and the whole address serves as the name.
  const std::string name = url.substr(url.find_last_of("/\\") + 1);
  const std::wstring text = L"\r\n  " + WideFromUtf8(name) + L"\r\n\r\n  " + WideFromUtf8(url) +
                            L"\r\n\r\n  The page opens in your web browser.";
  SetWindowTextW(browserText, text.c_str());
  // The start page waits for the button; the element page is what the user asked to see.
  if (opened && openPage) openPage(window, url);
}

int CPackageManagerWindow::RunModal() {
  if (!window) return kAnswerCancel;
  RunModalLoop(
      window, owner, [this](MSG& message) { return PreTranslate(message); }, [this] { return result.has_value(); });
  // Clearing the handle keeps the destructor from destroying the window twice, and makes a second
  // RunModal return kAnswerCancel at once.
  DestroyWindow(window);
  window = nullptr;
  // There is no answer when the loop ended through WM_QUIT or a failed GetMessageW; that counts as
  // cancelled.
  return result.value_or(kAnswerCancel);
}

bool CPackageManagerWindow::PreTranslate(MSG& message) {
  if (message.hwnd == list) {
    switch (message.message) {
      case WM_LBUTTONDOWN:
        // The list has not handled the press yet, so the model gets the selection as it was before
        // the click. Returning false lets the list process the press afterwards.
        TakeSelection();
        model.listView.HandleMessage(PackageListEvent::ListLeftButtonDown);
        ShowButtons();
        return false;
      case WM_LBUTTONDBLCLK:
        TakeSelection();
        model.listView.HandleMessage(PackageListEvent::ListDoubleClick);
        PostMessageW(window, kPumpDialogMessages, 0, 0);
        return false;
      case WM_RBUTTONDOWN:
        // Acts on the row the selection was last started from; the press changes nothing else.
        TakeSelection();
        model.listView.HandleMessage(PackageListEvent::ListRightButtonDown);
        return true;
      default:
        return false;
    }
  }
  // The second press of a quick pair arrives as a double-click. Without that case, fast clicking
  // on a button such as move up would lose presses.
  if (message.message != WM_LBUTTONDOWN && message.message != WM_LBUTTONDBLCLK) return false;
  for (int b = 0; b < kPackageButtonCount; ++b) {
    if (message.hwnd != buttons[static_cast<std::size_t>(b)]) continue;
    // The action runs when the button goes down; the button never sees the press, so a dialog
    // that the action opens leaves no button held down behind it.
    if (IsWindowEnabled(message.hwnd)) Act(PressEventOf(b));
    return true;
  }
  return false;
}

// Shared by mouse and keyboard. The selection is taken first because the model acts on its own
// copy, and the list is filled afterwards because the action may have changed the rows or the
// selection. A true return from the model closes the window with kAnswerCancel.
void CPackageManagerWindow::Act(PackageListEvent event) {
  TakeSelection();
  const bool close = model.listView.HandleMessage(event);
  ShowList();
  if (close) End(kAnswerCancel);
}

void CPackageManagerWindow::TakeSelection() {
  model.listView.SetSelection(SelectedReportRows(list), ListView_GetSelectionMark(list));
}

void CPackageManagerWindow::ShowList() {
  const CPackageListView& view = model.listView;
  std::vector<std::vector<std::string>> texts;
  std::vector<int> icons;
  for (const PackageListRow& row : view.Rows()) {
    texts.emplace_back(row.texts.begin(), row.texts.end());
    icons.push_back(row.image);
  }
  FillReportList(list, texts, icons);
  // Selection, mark and focus come from the model and are set after the fill, as they refer to row
  // numbers that must exist by then.
  for (int row : view.SelectedRows()) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
  const int mark = view.SelectionMark();
  ListView_SetSelectionMark(list, mark);
  // A negative mark means that there is no such row to focus or scroll to.
  if (mark >= 0) {
    ListView_SetItemState(list, mark, LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(list, mark, FALSE);
  }
  ShowButtons();
}

void CPackageManagerWindow::ShowButtons() {
  for (int b = 0; b < kPackageButtonCount; ++b)
    EnableWindow(buttons[static_cast<std::size_t>(b)], model.listView.ButtonEnabled(b));
}

void CPackageManagerWindow::RunParamViewer(CParamEditorDlg& viewer) {
  CParamViewerWindow shown(viewer);
  // If the viewer's window cannot be created, the call returns and the viewer is not run.
  if (!shown.Create(window)) return;
  if (paramViewerShown) paramViewerShown(shown);
  shown.RunModal();
}

void CPackageManagerWindow::End(int answer) {
  // The first answer stands; a later one is ignored. The window stays up until the modal loop
  // checks the result.
  if (!result) result = answer;
}

LRESULT CALLBACK CPackageManagerWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CPackageManagerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || self->window != window) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT CPackageManagerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The id is made signed before the subtraction, so that one below the range turns negative
      // and is rejected by the check.
      const int button = static_cast<int>(item.CtlID) - kPackageButtonFirstId;
      if (button < 0 || button >= kPackageButtonCount) break;
      PaintPackageButton(item, button);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // IsDialogMessageW sends IDOK for Enter and IDCANCEL for Escape, also without buttons of
      // those names.
      if (id == IDOK) End(kAnswerOk);
      if (id == IDCANCEL) End(kAnswerCancel);
      if (id == kOpenPageButtonId && HIWORD(wParam) == BN_CLICKED && openPage && !shownPage.empty())
        openPage(window, shownPage);
      // A button pressed from the keyboard; the mouse acts on the press (PreTranslate).
      const int button = id - kPackageButtonFirstId;
      if (button >= 0 && button < kPackageButtonCount && HIWORD(wParam) == BN_CLICKED) Act(PressEventOf(button));
      return 0;
    }
    case kPumpDialogMessages:
      model.PumpMessages();
      return 0;
    case WM_CLOSE:
      // Returning 0 here keeps the default procedure from destroying the window while the modal
      // loop still uses it.
      End(kAnswerCancel);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

PackageManagerResult RunPackageManagerWindow(HWND owner, CPackage& package, const std::string& startPage,
                                             bool modifyMode, const std::string& appDirectory) {
  CPackageManagerWindow shown(package, modifyMode, startPage, appDirectory);
  PackageManagerResult result;
  if (!shown.Create(owner)) return result;
  result.ok = shown.RunModal() == kAnswerOk;
  // The path is read whatever the answer was, because an accepted save in modify mode closes with
  // kAnswerCancel.
  result.savedPath = shown.Model().listView.savedPackagePath;
  return result;
}

}  // namespace varrow
