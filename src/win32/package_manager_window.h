#pragma once
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/wizard_model.h"
#include "manager/package_manager.h"

namespace varrow {

class CParamViewerWindow;

// The package manager's controls: the element list, the five buttons (the first id plus
// PackageButton) and the browser half with its button that opens the shown page.
constexpr int kPackageListId = 1;
constexpr int kPackageButtonFirstId = 1001;
constexpr int kPackageBrowserId = 1013;
constexpr int kOpenPageButtonId = 1014;
// Posted to the window after a double-click: the dialog's own messages are handled once the
// click is done with, as a posted message is.
constexpr UINT kPumpDialogMessages = WM_APP + 0x124;

// The package manager as a Win32 window over CPackageManagerDlg: a list control in report mode
// with the element icons, five painted buttons that act when the left button goes down on them,
// and a browser half that names the page shown and opens it in the user's web browser (Wine and
// older systems have no browser engine to embed). Message boxes and file dialogs go through the
// process's UserDialogs.
class CPackageManagerWindow {
 public:
  CPackageManagerWindow(CPackage& package, bool modifyMode, const std::string& startPage,
                        const std::string& appDirectory);
  ~CPackageManagerWindow();
  CPackageManagerWindow(const CPackageManagerWindow&) = delete;
  CPackageManagerWindow& operator=(const CPackageManagerWindow&) = delete;

  // Creates the window (920 x 550, centred on the owner's screen), its controls and the list, and
  // shows it; false when the window system refused it.
  bool Create(HWND owner);
  // Runs until Enter (kAnswerOk), Escape, the close box or modify mode's accepted save
  // (kAnswerCancel); the owner is disabled meanwhile.
  int RunModal();
  // What the dialog does with a message before dispatch; true when it is used up.
  bool PreTranslate(MSG& message);

  HWND Window() const { return window; }
  HWND List() const { return list; }
  HWND Button(int button) const;
  HWND BrowserText() const { return browserText; }
  CPackageManagerDlg& Model() { return model; }
  // The page the browser half shows now.
  const std::string& ShownPage() const { return shownPage; }
  std::optional<int> Result() const { return result; }

  // Shows a page (the element page) in the user's browser; by default through the shell.
  std::function<bool(HWND owner, const std::string& path)> openPage;
  // Called with the parameter viewer once its window is up, before it runs modally.
  std::function<void(CParamViewerWindow& viewer)> paramViewerShown;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void Layout();
  void Navigate(const std::string& url);
  void Act(PackageListEvent event);
  void TakeSelection();
  void ShowList();
  void ShowButtons();
  void RunParamViewer(CParamEditorDlg& viewer);
  void End(int answer);

  CPackageManagerDlg model;
  std::string programDirectory;
  HWND owner = nullptr;
  HWND window = nullptr;
  HWND list = nullptr;
  HWND browserText = nullptr;
  HWND openButton = nullptr;
  std::array<HWND, kPackageButtonCount> buttons{};
  HIMAGELIST images = nullptr;
  HFONT font = nullptr;
  std::string shownPage;
  bool opened = false;  // the start page is shown in place, later pages also in the browser
  std::optional<int> result;
};

// The wizard's entry: the package manager modally over `owner`, then what it saved.
PackageManagerResult RunPackageManagerWindow(HWND owner, CPackage& package, const std::string& startPage,
                                             bool modifyMode, const std::string& appDirectory);

}  // namespace varrow
