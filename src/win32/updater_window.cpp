/*
 * Runs the wizard's main window: the model decides what a page holds, and the code here turns that
 * into Win32 controls and a composed picture. Create builds the surfaces, the controls and the
 * pictures in that order, then starts the model and a timer; RunMessageLoop delivers input until
 * the window is gone. Clicks, keys and edits go to the model, whose callbacks move controls,
 * redraw buttons and blit page pieces. The timer pumps the model's messages and brings the tree up
 * to date. Calls queued for the GUI thread run when their window message arrives.
 */
#include "win32/updater_window.h"

#include <algorithm>

#include "app/version.h"
#include "base/wide_text_windows.h"
#include "manager/package_manager.h"
#include "platform/dialogs.h"
#include "platform/pld_settings.h"
#include "results/string_table.h"
#include "win32/resource_ids.h"
#include "win32/shell_open.h"
#include "win32/top_level_windows.h"
#include "win32/win32_text.h"

namespace varrow {
namespace {

constexpr wchar_t kWindowClass[] = L"VarrowWizard";
constexpr UINT_PTR kPumpTimer = 1;
constexpr UINT kPumpPeriodMs = 20;
constexpr UINT kEndMessage = WM_APP + 0x101;  // closes the window once the model's call is over
// The system uses the low four bits of a system command itself, so this id leaves them zero; it
// also stays below 0xF000, where the system's own commands begin.
constexpr UINT kAboutCommand = 0x0010;        // the system menu's About entry
constexpr int kPageWidth = 500;
constexpr int kPageHeight = 400;
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

HFONT MakeControlFont(const CDpiScale& scale) {
  // The system's message font, at this screen's size.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC screen = GetDC(nullptr);
  const int systemDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDefaultDpi;
  if (screen) ReleaseDC(nullptr, screen);
  // The height was given for the system's resolution and is carried over to the window's: -12 at
  // 96 dpi becomes -12 * 144 / 96 = -18 on a window at 144 dpi.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, scale.Dpi(), systemDpi > 0 ? systemDpi : kDefaultDpi);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// Children start without area and without WS_VISIBLE; SyncControl places and shows them once the
// model has laid out the page.
HWND MakeChild(HWND parent, const wchar_t* type, DWORD style, DWORD extended, int id, const wchar_t* text = L"") {
  return CreateWindowExW(extended, type, text, WS_CHILD | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

bool IsPushButton(HWND control) {
  wchar_t type[16] = {};
  GetClassNameW(control, type, 16);
  return lstrcmpiW(type, L"BUTTON") == 0;
}

}  // namespace

CUpdaterWindow::CUpdaterWindow(HINSTANCE module, const StartupOptions& startOptions,
                               std::unique_ptr<CIniFile> settingsFile, CWin32Dialogs* userDialogs)
    : hardwareWizardCloser(OpenWin32TopLevelWindows()),
      instance(module),
      options(startOptions),
      settings(std::move(settingsFile)),
      dialogs(userDialogs) {
  if (!settings) settings = std::make_unique<CIniFile>();
  engine = std::make_unique<CUpdateEngine>();
  engine->pldMonitor.SetPldSettings(LoadPldSettings(settings->Path()));
  model = std::make_unique<CWizardModel>(*engine, *settings, options, *this);
  // The hook is looked up when help is asked for, so it may be set after construction; without it
  // the page goes to the browser.
  model->openHelp = [this](const std::string& path) {
    if (openHelp) {
      openHelp(path);
      return;
    }
    OpenInBrowser(window, path);
  };
}

CUpdaterWindow::~CUpdaterWindow() {
  if (window) KillTimer(window, kPumpTimer);
  // The worker may be waiting for an answer of ours; it must not wait for the GUI thread while
  // the GUI thread waits for it.
  if (dialogs) dialogs->Shutdown();
  guiThread.Shutdown();
  engine.reset();
  model.reset();
  if (window) {
    // With the pointer cleared, WindowProcedure passes the messages of destruction to the default
    // handler instead of to an object whose model is gone. No quit message is posted on this path.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

bool CUpdaterWindow::Create() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = &CUpdaterWindow::WindowProcedure;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VARROW));
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);
  // The object itself travels as the creation parameter, from which WindowProcedure sets both the
  // user data and the window member before the call returns. The size is provisional: the window's
  // resolution is known only once it exists.
  window = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, WideFromCp1252(WindowTitle()).c_str(), kStyle,
                           CW_USEDEFAULT, CW_USEDEFAULT, kPageWidth, kPageHeight, nullptr, nullptr, instance, this);
  if (!window) return false;
  scale = CDpiScale(WindowDpi(window));
  // Centred on the work area, at the page's size on this screen.
  RECT frame{0, 0, scale.ToPixels(kPageWidth), scale.ToPixels(kPageHeight)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_CONTROLPARENT);
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  // A frame 600 wide in a work area from 0 to 1920 starts at (1920 - 600) / 2 = 660. A frame
  // larger than the work area starts at its edge, so the caption stays on the screen.
  SetWindowPos(window, nullptr, work.left + std::max(0L, (work.right - work.left - frameWidth) / 2),
               work.top + std::max(0L, (work.bottom - work.top - frameHeight) / 2), frameWidth, frameHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);

  guiThread.Attach(window);
  if (dialogs) dialogs->SetOwnerWindow(window);
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    const std::string about = LoadText(kTextAbout);
    if (!about.empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, kAboutCommand, WideFromCp1252(about).c_str());
    }
  }
  // Tested once here, so unlike openHelp this hook must be set before Create.
  if (packageManagerWindow) {
    model->packageManager = [this](CPackage& package, const std::string& startPage) {
      return packageManagerWindow(window, package, startPage, false, options.appDirectory);
    };
    // On the worker: the package is the printer's, which nothing else touches while it waits.
    engine->manualEditor = [this](CPackage& printer) {
      // The capture by reference holds only because the worker waits in Call until the manager
      // window has closed.
      guiThread.Call([this, &printer] { packageManagerWindow(window, printer, kModifyStartPage, true, options.appDirectory); });
    };
  }

  // The order matters: the controls take the scale and the font that MakeSurfaces sets, and
  // LoadPictures needs both the buttons and the fonts. It also tells the model each image height
  // before the model starts.
  MakeSurfaces();
  CreateControls();
  LoadPictures();
  model->Initialise();
  SetTimer(window, kPumpTimer, kPumpPeriodMs, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return true;
}

void CUpdaterWindow::MakeSurfaces() {
  // The canvas refers to the background and the fonts, so it goes before they are replaced.
  canvas.reset();
  fonts = std::make_unique<CWizardFonts>(scale);
  HFONT oldFont = controlFont;
  controlFont = MakeControlFont(scale);
  // The fallback from MakeControlFont is a stock object and isn't ours to delete. Existing
  // controls still hold the old handle here, so the caller must send them the new one before they
  // paint again.
  if (oldFont && oldFont != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(oldFont);
  background = std::make_unique<CGdiPicture>(kPageWidth, kPageHeight, scale);
  background->Load(options.appDirectory + "SetupData/Setup.bmp");
  canvas = std::make_unique<CGdiPageCanvas>(*background, *fonts);
  windowImage = std::make_unique<CGdiPicture>(kPageWidth, kPageHeight, scale);
  windowImage->Fill(GetSysColor(COLOR_BTNFACE));
}

void CUpdaterWindow::CreateControls() {
  previous = MakeChild(window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdPrevious);
  next = MakeChild(window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdNext);
  cancel = MakeChild(window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdCancel);
  tree = std::make_unique<CPrinterTreeControl>(window, kIdTree);
  tree->onSelection = [this] { model->OnTreeSelection(); };
  edit = MakeChild(window, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kIdEdit);
  browse = MakeChild(window, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, kIdBrowse, L"...");
  for (int id : kImageButtons) imageButtons[id] = std::make_unique<CImageButton>(window, id, scale);
  for (HWND control : {previous, next, cancel, tree->Handle(), edit, browse})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), FALSE);
}

void CUpdaterWindow::LoadPictures() {
  for (int id : kImageButtons) {
    CImageButton& button = *imageButtons[id];
    const WizardControl& control = model->Control(id);
    // A change of resolution comes through here again; images already loaded are kept, while the
    // font handle must be renewed because MakeSurfaces replaced the fonts.
    if (button.ImageCount() == 0)
      for (const std::string& file : control.images) button.AddImage(file);
    model->SetImageHeight(id, button.ImageHeight());
    button.font = fonts->Body();
    button.textMargin = control.textMargin;
    button.text = control.text;
  }
  tree->SetImages(LoadTreeImages(options.appDirectory + "SetupData/tree.bmp", scale));
}

// New surfaces come first, because the buttons' font and the controls' font come from them. The
// page picture is new as well, so the page has to be shown again at the end, after the controls
// have their new places. Without a suggested frame the window keeps its place and size.
void CUpdaterWindow::ChangeDpi(int dpi, const RECT* suggested) {
  scale = CDpiScale(dpi);
  MakeSurfaces();
  for (auto& [id, button] : imageButtons) button->SetScale(scale);
  LoadPictures();
  for (HWND control : {previous, next, cancel, tree->Handle(), edit, browse})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), FALSE);
  if (suggested)
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  ControlsChanged();
  model->ShowPage();
}

HWND CUpdaterWindow::ControlWindow(int id) const {
  switch (id) {
    case kIdPrevious:
      return previous;
    case kIdNext:
      return next;
    case kIdCancel:
      return cancel;
    case kIdTree:
      return tree ? tree->Handle() : nullptr;
    case kIdEdit:
      return edit;
    case kIdBrowse:
      return browse;
    default:
      break;
  }
  const CImageButton* button = ImageButton(id);
  return button ? button->Handle() : nullptr;
}

CImageButton* CUpdaterWindow::ImageButton(int id) const {
  auto found = imageButtons.find(id);
  return found == imageButtons.end() ? nullptr : found->second.get();
}

void CUpdaterWindow::SyncControl(const WizardControl& control) {
  HWND handle = ControlWindow(control.id);
  if (!handle) return;
  // A rectangle turned inside out (no background picture) leaves the control without area.
  const RECT place = scale.ToPixels(RECT{control.rect.left, control.rect.top, control.rect.right, control.rect.bottom});
  SetWindowPos(handle, nullptr, place.left, place.top, std::max(0L, place.right - place.left),
               std::max(0L, place.bottom - place.top), SWP_NOZORDER | SWP_NOACTIVATE);
  EnableWindow(handle, control.enabled);
  ShowWindow(handle, control.visible ? SW_SHOWNA : SW_HIDE);
  // The browse button keeps the dots it was made with, and the edit's text is set by
  // ControlsChanged, so only these three push buttons take their caption here.
  if (handle == previous || handle == next || handle == cancel)
    SetWindowTextW(handle, WideFromCp1252(control.text).c_str());
  if (CImageButton* button = ImageButton(control.id)) {
    button->text = control.text;
    button->textMargin = control.textMargin;
    button->SetState(control.state, false);
    InvalidateRect(handle, nullptr, FALSE);
  }
}

void CUpdaterWindow::ControlsChanged() {
  // Setting the edit's text raises EN_CHANGE at once; the flag makes OnCommand drop it, so the
  // model doesn't hear its own text back as typing.
  updatingControls = true;
  for (int id : kWizardControls) SyncControl(model->Control(id));
  const std::wstring text = WideFromUtf8(model->EditText());
  // Room for the terminator, which the second resize cuts off again: for abc the buffer is 4 long
  // and ends up 3.
  std::wstring shown(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  shown.resize(static_cast<std::size_t>(GetWindowTextW(edit, shown.data(), static_cast<int>(shown.size()))));
  // Equal text is left alone, because setting it would move the caret while the user types.
  if (shown != text) SetWindowTextW(edit, text.c_str());
  updatingControls = false;
  FollowPageOrder();
}

void CUpdaterWindow::FollowPageOrder() {
  // Tab goes through the page as it reads: the children's order is the Tab order.
  HWND after = HWND_TOP;
  for (int id : ReadingOrder(*model)) {
    HWND control = ControlWindow(id);
    // Each control goes directly behind the one before it, and the flags keep place, size and
    // activation as they are.
    SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = control;
  }
  // Exactly one of the two wears the default frame. PressDefaultButton and PlaceFocus ask the
  // model the same question, so look and effect agree.
  const bool finish = model->DefaultButton() == kIdCancel;
  SendMessageW(next, BM_SETSTYLE, finish ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
  SendMessageW(cancel, BM_SETSTYLE, finish ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

bool CUpdaterWindow::OwnsWindow(HWND other) const { return other && (other == window || IsChild(window, other)); }

void CUpdaterWindow::PlaceFocus() {
  // A new page starts on its default button, or on its first control when that is disabled; on
  // the same page the focus stays where the user put it while it can.
  HWND focused = GetFocus();
  const bool samePage = focusPage == model->Page();
  focusPage = model->Page();
  if (samePage && OwnsWindow(focused) && focused != window && IsWindowVisible(focused) && IsWindowEnabled(focused))
    return;
  HWND defaultButton = model->DefaultButton() == kIdCancel ? cancel : next;
  if (IsWindowEnabled(defaultButton) && IsWindowVisible(defaultButton)) {
    SetFocus(defaultButton);
    return;
  }
  for (int id : ReadingOrder(*model)) {
    HWND control = ControlWindow(id);
    if (IsWindowVisible(control) && IsWindowEnabled(control)) {
      SetFocus(control);
      return;
    }
  }
}

void CUpdaterWindow::PressDefaultButton() {
  // A focused button is pressed by Enter, as on a dialog; from any other control Enter presses
  // the page's default button.
  HWND focused = GetFocus();
  if (OwnsWindow(focused) && focused != window && IsPushButton(focused) && IsWindowVisible(focused) &&
      IsWindowEnabled(focused)) {
    OnCommand(GetDlgCtrlID(focused), BN_CLICKED);
    return;
  }
  HWND button = model->DefaultButton() == kIdCancel ? cancel : next;
  if (IsWindowVisible(button) && IsWindowEnabled(button)) OnCommand(GetDlgCtrlID(button), BN_CLICKED);
}

void CUpdaterWindow::OnCommand(int id, int code) {
  if (id == kIdEdit) {
    if (code != EN_CHANGE || updatingControls) return;
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    model->OnEditChanged(Utf8FromWide(text));
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kIdPrevious:
      model->OnPrevious();
      return;
    case kIdNext:
      model->OnNext();
      return;
    case kIdCancel:
      model->OnCancel();
      return;
    case kIdBrowse:
      model->OnBrowse();
      return;
    default:
      if (ImageButton(id)) model->OnImageButton(id);
  }
}

void CUpdaterWindow::RedrawButton(int id) {
  updatingControls = true;
  SyncControl(model->Control(id));
  updatingControls = false;
  // Painted before the call returns, so the new look shows even while the caller is still busy.
  if (HWND button = ControlWindow(id)) RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CUpdaterWindow::BlitPage(const std::vector<WizardRect>& pieces, const std::optional<WizardRect>& untouched) {
  HDC image = windowImage->Context();
  if (!image) return;
  // What the pieces leave out is the window's background, not what an earlier page drew there.
  const int saved = SaveDC(image);
  // The untouched area is cut from the clip in device pixels, so the fill leaves its old content
  // alone. RestoreDC lifts the clip before the pieces are copied, so a piece may overlap that
  // area.
  if (untouched) {
    const RECT keep = scale.ToPixels(RECT{untouched->left, untouched->top, untouched->right, untouched->bottom});
    ExcludeClipRect(image, keep.left, keep.top, keep.right, keep.bottom);
  }
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  const RECT all{0, 0, scale.ToPixels(kPageWidth), scale.ToPixels(kPageHeight)};
  FillRect(image, &all, face);
  RestoreDC(image, saved);
  for (const WizardRect& piece : pieces)
    background->CopyToWindow(image, piece.left, piece.top, piece.Width(), piece.Height(), piece.left, piece.top);
  InvalidateRect(window, nullptr, FALSE);
}

void CUpdaterWindow::RepaintPageControls() {
  // The page is composed and its controls are in place.
  PlaceFocus();
  for (auto& [id, button] : imageButtons)
    if (IsWindowVisible(button->Handle())) RedrawWindow(button->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  for (HWND control : {edit, browse})
    if (IsWindowVisible(control)) RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// The first answer wins; a second call changes nothing. Hiding is immediate, while destruction
// waits for the posted message.
void CUpdaterWindow::EndDialog(int code) {
  if (result) return;
  result = code;
  ShowWindow(window, SW_HIDE);
  PostMessageW(window, kEndMessage, 0, 0);
}

// Driven by the timer instead of by the main loop, so it also runs while a message box or another
// modal loop dispatches this thread's messages.
void CUpdaterWindow::Pump() {
  model->PumpMessages(0);
  tree->Sync(model->Tree());
}

int CUpdaterWindow::RunMessageLoop() {
  MSG message;
  // GetMessageW gives 0 for the quit message and -1 on failure; both end the loop. PreTranslate
  // has to come before IsDialogMessageW, which would otherwise use up Enter and Escape itself.
  while (window && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (PreTranslate(message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A window that went without EndDialog counts as cancelled.
  return result.value_or(kAnswerCancel);
}

bool CUpdaterWindow::PreTranslate(MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  // F1 does nothing anywhere, in any window of the program.
  if (message.wParam == VK_F1) return true;
  // From here on only plain keys count, not Alt combinations, and only in this window and its
  // children: other windows keep their own Enter and Escape.
  if (!OwnsWindow(message.hwnd) || message.message != WM_KEYDOWN) return false;
  switch (message.wParam) {
    case VK_F5:
    case VK_F6:
      // They reach the window from whichever control has the focus: none of them takes these.
      model->OnKeyDown(message.wParam == VK_F5 ? kKeyF5 : kKeyF6);
      return true;
    case VK_ESCAPE:
      // Escape is the Cancel button, which is disabled while an update runs.
      model->OnCancel();
      return true;
    case VK_RETURN:
      PressDefaultButton();
      return true;
    default:
      return false;
  }
}

void CUpdaterWindow::ShowAbout() {
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof(box);
  box.hwndOwner = window;
  box.hInstance = instance;
  box.lpszText = L"Varrow";
  box.lpszCaption = L"A propos de Kelvane";
  box.dwStyle = MB_OK | MB_USERICON;
  box.lpszIcon = MAKEINTRESOURCEW(IDI_VARROW);
  MessageBoxIndirectW(&box);
}

LRESULT CALLBACK CUpdaterWindow::WindowProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE brings the object. A message that comes earlier finds no pointer and gets the
  // default treatment. The window member is set here because Handle uses it while CreateWindowExW
  // is still running.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    static_cast<CUpdaterWindow*>(created->lpCreateParams)->window = handle;
  }
  auto* self = reinterpret_cast<CUpdaterWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (!self) return DefWindowProcW(handle, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT CUpdaterWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && tree && header->hwndFrom == tree->Handle()) tree->OnNotify(*header);
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (CImageButton* button = item ? ImageButton(static_cast<int>(item->CtlID)) : nullptr) {
        button->Draw(*item);
        return TRUE;
      }
      break;
    }
    case WM_ERASEBKGND:
      // Reported as erased without drawing: WM_PAINT covers the page from the picture, and a
      // separate erase would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC context = BeginPaint(window, &paint);
      // The image doesn't exist until MakeSurfaces; BeginPaint and EndPaint must still run, or
      // Windows would keep sending WM_PAINT.
      if (windowImage) windowImage->CopyToWindow(context, 0, 0, kPageWidth, kPageHeight, 0, 0);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kPumpTimer) Pump();
      return 0;
    case kRunQueuedCallsMessage:
      guiThread.RunQueued();
      // The dialogs have a queue of their own that shares this window's message, so both are run.
      if (dialogs) dialogs->GuiThread().RunQueued();
      return 0;
    case WM_HELP:
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kAboutCommand) {
        ShowAbout();
        return 0;
      }
      break;
    case WM_DPICHANGED:
      ChangeDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      if (model->OnCloseRequest()) EndDialog(kAnswerCancel);
      return 0;
    case kEndMessage:
      KillTimer(window, kPumpTimer);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Ends RunMessageLoop and tells the destructor that no window is left to destroy.
      window = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace varrow
