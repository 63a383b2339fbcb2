/*
 * Shows message boxes and file dialogs for callers on other threads as well as on the window's
 * own. Ask and ChooseFile check shutDown first, then the owner: with no owner the box opens on the
 * calling thread, otherwise guiThread carries the call to AskHere or ChooseFileHere. Captions,
 * texts and filters arrive as Windows-1252 and paths as UTF-8; both become UTF-16 for the system.
 * SetOwnerWindow has to come first for calls to be carried over, and Shutdown turns the later ones
 * into default answers.
 */
#include "win32/win32_dialogs.h"

#include <commdlg.h>

#include <vector>

#include "base/wide_text_windows.h"
#include "win32/win32_text.h"

namespace varrow {
namespace {

UINT BoxStyle(DialogButtons buttons, DialogIcon icon) {
  UINT style = MB_OK;
  switch (buttons) {
    case DialogButtons::Ok:
      style = MB_OK;
      break;
    case DialogButtons::OkCancel:
      style = MB_OKCANCEL;
      break;
    case DialogButtons::YesNo:
      style = MB_YESNO;
      break;
    case DialogButtons::YesNoCancel:
      style = MB_YESNOCANCEL;
      break;
  }
  switch (icon) {
    case DialogIcon::Error:
      return style | MB_ICONERROR;
    case DialogIcon::Warning:
      return style | MB_ICONWARNING;
    case DialogIcon::Information:
      return style | MB_ICONINFORMATION;
    case DialogIcon::Question:
      return style | MB_ICONQUESTION;
    case DialogIcon::None:
      break;
  }
  return style;
}

}  // namespace

std::wstring CommonDialogFilter(const std::string& filter) {
  // "|" separates the entries; the list ends at "||" or at the end of the text.
  std::wstring out;
  std::size_t start = 0;
  int fields = 0;
  while (start < filter.size()) {
    const std::size_t bar = filter.find('|', start);
    const std::size_t end = bar == std::string::npos ? filter.size() : bar;
    // An empty field is the "||" end mark. For "A|*.a||" the fields end at 1 and 5, then start and
    // bar are both 6, which leaves A, NUL, *.a, NUL and the closing NUL.
    if (end == start) break;
    out += WideFromCp1252(std::string_view(filter).substr(start, end - start));
    out.push_back(L'\0');
    ++fields;
    start = end + 1;
  }
  if (fields % 2 != 0) out += L"*.*" + std::wstring(1, L'\0');  // a name without its pattern
  out.push_back(L'\0');
  return out;
}

// The flag is cleared last, so after an earlier Shutdown callers keep getting default answers
// until the new window is attached. A null window leaves the flag as it is.
void CWin32Dialogs::SetOwnerWindow(HWND window) {
  owner = window;
  guiThread.Attach(window);
  if (window) shutDown = false;
}

HWND CWin32Dialogs::Owner() const {
  // A box belongs to the window the user is working in: the package manager over the wizard.
  HWND main = owner.load();
  if (!main) return nullptr;
  // GetActiveWindow knows only the calling thread's windows, so this has to run on the thread that
  // shows the box.
  HWND active = GetActiveWindow();
  return active ? active : main;
}

int CWin32Dialogs::Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
                       WindowHandle) {
  if (shutDown) return DefaultAnswer(buttons);
  if (!owner.load()) return AskHere(text, caption, buttons, icon);
  // Stays the result when the call ends without the box having run.
  int answer = DefaultAnswer(buttons);
  guiThread.Call([&] { answer = AskHere(text, caption, buttons, icon); });
  return answer;
}

std::optional<std::string> CWin32Dialogs::ChooseFile(const FileDialogRequest& request) {
  if (shutDown) return std::nullopt;
  if (!owner.load()) return ChooseFileHere(request);
  std::optional<std::string> chosen;
  guiThread.Call([&] { chosen = ChooseFileHere(request); });
  return chosen;
}

void CWin32Dialogs::Shutdown() {
  // Set before guiThread stops, so that no new call lines up while the waiting ones are let go.
  shutDown = true;
  guiThread.Shutdown();
}

int CWin32Dialogs::AskHere(const std::string& text, const std::string& caption, DialogButtons buttons,
                           DialogIcon icon) {
  const int answer = MessageBoxW(Owner(), WideFromCp1252(text).c_str(), WideFromCp1252(caption).c_str(),
                                 BoxStyle(buttons, icon) | MB_SETFOREGROUND);
  switch (answer) {
    case IDOK:
      return kAnswerOk;
    case IDCANCEL:
      return kAnswerCancel;
    case IDYES:
      return kAnswerYes;
    case IDNO:
      return kAnswerNo;
    // MessageBoxW returns 0 when it could not show the box.
    default:
      return DefaultAnswer(buttons);
  }
}

std::optional<std::string> CWin32Dialogs::ChooseFileHere(const FileDialogRequest& request) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring initial = WideFromUtf8(request.initialPath);
  // A path of up to 32767 units fits and keeps a NUL behind it from the zeroed buffer; a longer
  // one is dropped and the name field starts empty.
  if (initial.size() < file.size()) initial.copy(file.data(), initial.size());
  const std::wstring filter = CommonDialogFilter(request.filter);
  const std::wstring title = WideFromCp1252(request.title);
  std::wstring extension = WideFromUtf8(request.defaultExtension);
  // The dialog wants the extension without its dot: ".ini" becomes "ini".
  if (!extension.empty() && extension.front() == L'.') extension.erase(0, 1);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = Owner();
  // An empty filter converts to the closing NUL alone, size 1, and is passed as no filter.
  dialog.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // As on the system the wizard comes from, an open dialog also takes a file that is not there yet.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (request.save ? OFN_OVERWRITEPROMPT : 0);
  const BOOL chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  // Cancelling and a dialog that failed to open both end here.
  if (!chosen) return std::nullopt;
  return Utf8FromWide(file.data());
}

}  // namespace varrow
