#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/hardware_wizard_closer.h"
#include "app/ini_file.h"
#include "app/startup.h"
#include "app/wizard_model.h"
#include "win32/dpi.h"
#include "win32/gdi_picture.h"
#include "win32/gui_thread.h"
#include "win32/image_button.h"
#include "win32/package_manager_entry.h"
#include "win32/page_canvas.h"
#include "win32/printer_tree_control.h"
#include "win32/win32_dialogs.h"
#include "win32/wizard_fonts.h"

namespace varrow {

// The wizard's window: a fixed 500 x 400 (logical pixels) window whose pages are composed off
// screen by the wizard model and copied in, with the real controls placed on top.
class CUpdaterWindow : public CWizardView {
 public:
  // `dialogs`, when given, shows its boxes over this window from the GUI thread.
  CUpdaterWindow(HINSTANCE instance, const StartupOptions& options, std::unique_ptr<CIniFile> settings,
                 CWin32Dialogs* dialogs = nullptr);
  ~CUpdaterWindow() override;
  CUpdaterWindow(const CUpdaterWindow&) = delete;
  CUpdaterWindow& operator=(const CUpdaterWindow&) = delete;

  // Creates the window and its controls, runs the dialog's initialisation (pictures, fonts, the
  // model's start: page 1, a silent run or the printer page) and shows it; false when the window
  // system refused the window.
  bool Create();
  // Runs the messages until the wizard ends; the dialog's result (kAnswerOk after a successful
  // update, else kAnswerCancel).
  int RunMessageLoop();
  // What the message loop does with one message before dispatch; true when it is used up.
  bool PreTranslate(MSG& message);
  // Handles what the engine posted and follows the printer tree; the timer calls it.
  void Pump();
  // The window's end: set once it closed.
  std::optional<int> Result() const { return result; }

  HWND Window() const { return window; }
  HWND ControlWindow(int id) const;
  CImageButton* ImageButton(int id) const;
  CPrinterTreeControl* Tree() const { return tree.get(); }
  CWizardModel& Model() { return *model; }
  CUpdateEngine& Engine() { return *engine; }
  CGdiPicture* Background() const { return background.get(); }
  // What the window shows of the page, before the controls are painted over it.
  const CGdiPicture* WindowImage() const { return windowImage.get(); }
  const CDpiScale& Scale() const { return scale; }

  // The package manager's window; without it the action page's button and manual mode do nothing.
  PackageManagerWindowRun packageManagerWindow;
  // Opens the help pages; by default in the user's browser.
  std::function<void(const std::string& path)> openHelp;

  // CWizardView
  CPageSurface* Surface() override { return canvas.get(); }
  void ControlsChanged() override;
  void RedrawButton(int id) override;
  void BlitPage(const std::vector<WizardRect>& pieces, const std::optional<WizardRect>& untouched) override;
  void RepaintPageControls() override;
  void EndDialog(int result) override;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void MakeSurfaces();
  void LoadPictures();
  void ChangeDpi(int dpi, const RECT* suggested);
  void SyncControl(const WizardControl& control);
  void FollowPageOrder();
  void PlaceFocus();
  void PressDefaultButton();
  void OnCommand(int id, int code);
  void ShowAbout();
  bool OwnsWindow(HWND other) const;

  // The first member: built before the rest and stopped after the rest, so it watches for the
  // whole life of the wizard.
  CHardwareWizardCloser hardwareWizardCloser;
  HINSTANCE instance;
  StartupOptions options;
  std::unique_ptr<CIniFile> settings;
  CWin32Dialogs* dialogs;
  CGuiThread guiThread;  // carries manual mode's package manager from the worker to this thread
  std::unique_ptr<CUpdateEngine> engine;
  std::unique_ptr<CWizardModel> model;
  CDpiScale scale;
  std::unique_ptr<CWizardFonts> fonts;
  HFONT controlFont = nullptr;
  std::unique_ptr<CGdiPicture> background;
  std::unique_ptr<CGdiPageCanvas> canvas;
  std::unique_ptr<CGdiPicture> windowImage;
  HWND window = nullptr;
  HWND previous = nullptr;
  HWND next = nullptr;
  HWND cancel = nullptr;
  HWND edit = nullptr;
  HWND browse = nullptr;
  std::unique_ptr<CPrinterTreeControl> tree;
  std::map<int, std::unique_ptr<CImageButton>> imageButtons;
  bool updatingControls = false;
  int focusPage = 0;  // the page the focus was last placed for
  std::optional<int> result;
};

}  // namespace varrow
