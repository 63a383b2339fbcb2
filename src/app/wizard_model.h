#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/startup.h"
#include "app/wizard_page_surface.h"
#include "discovery/printer_tree.h"
#include "platform/window.h"
#include "update/update_engine.h"

namespace varrow {

class CPackage;

// The wizard's pages, numbered as the dialog numbers them.
enum WizardPage : int {
  kPageWelcome = 1,
  kPageTask = 2,        // update, build a package or read the help
  kPagePrinter = 3,     // the printer tree
  kPageFirmware = 4,    // the firmware file and the update's options
  kPageOutputFile = 5,  // the binary output file
  kPageProtection = 6,  // PLD write protection
  kPageProgress = 7,
  kPageFailed = 8,
  kPageDone = 9,
};

// Control numbers of the wizard dialog.
enum WizardControlId : int {
  kIdPrevious = 1000,
  kIdNext = 1001,
  kIdCancel = 1002,
  kIdTree = 1003,
  kIdEdit = 1004,
  kIdBrowse = 1005,
  kIdCryptB4 = 1012,
  kIdCryptAfter = 1013,
  kIdPackageManager = 1014,
  kIdManualPack = 1015,
  kIdShowHelp = 1016,
  kIdFlash = 1017,
  kIdAllowGetData = 1018,
  kIdRemoveCustomParam = 1019,
  kIdRemoveCustomOpto = 1020,
};

// Every control of the dialog, in the order the view creates them.
constexpr std::array<int, 15> kWizardControls = {
    kIdPrevious,        kIdNext,           kIdCancel,     kIdTree,     kIdEdit,  kIdBrowse,       kIdCryptB4,
    kIdCryptAfter,      kIdPackageManager, kIdManualPack, kIdShowHelp, kIdFlash, kIdAllowGetData, kIdRemoveCustomParam,
    kIdRemoveCustomOpto};
constexpr std::array<int, 9> kImageButtons = {kIdCryptB4,      kIdCryptAfter,        kIdPackageManager,
                                              kIdManualPack,   kIdShowHelp,          kIdFlash,
                                              kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto};

// Image-button states.
constexpr int kButtonOff = 0;
constexpr int kButtonOn = 1;
constexpr int kButtonDisabledLook = 2;

// Key codes the wizard looks at before dispatch.
constexpr int kKeyF1 = 0x70;
constexpr int kKeyF5 = 0x74;
constexpr int kKeyF6 = 0x75;

// What the view shows of one control. Image buttons carry their picture files, state, text
// and margin; the view draws them.
struct WizardControl {
  int id = 0;
  bool visible = false;
  bool enabled = true;
  WizardRect rect;
  std::string text;
  std::vector<std::string> images;  // one picture file per state; empty for other controls
  int state = kButtonOff;
  int textMargin = 0;
  int imageHeight = 32;  // height of the first picture as loaded (32 until pictures are loaded)
};

// What the wizard's window does for the model.
class CWizardView {
 public:
  virtual ~CWizardView() = default;
  // The off-screen page surface; nullptr when it could not be made.
  virtual CPageSurface* Surface() = 0;
  // Controls changed: visibility, places, enabling, texts, button states and the edit text.
  virtual void ControlsChanged() = 0;
  // One image button changed state or text and is repainted at once.
  virtual void RedrawButton(int id) = 0;
  // Copies these pieces of the surface to the same place in the window. The rest of the window,
  // except `untouched` (the control that must not flicker), shows the window's own background.
  virtual void BlitPage(const std::vector<WizardRect>& pieces, const std::optional<WizardRect>& untouched) = 0;
  // Repaints the image buttons, the edit field and "..." at once.
  virtual void RepaintPageControls() = 0;
  virtual void EndDialog(int result) = 0;
};

struct PackageManagerResult {
  bool ok = false;
  std::string savedPath;  // where the package manager last saved a package; empty for none
};

// The wizard: nine pages that lead to a printer update. It owns no printer work: it sets the
// engine's request flags and acts on the messages the engine's worker posts to `Window()`.
class CWizardModel {
 public:
  // The engine must be destroyed before the model: its worker posts into the model's window
  // and rebuilds the model's printer tree.
  CWizardModel(CUpdateEngine& engine, const CIniFile& settings, const StartupOptions& options, CWizardView& view);
  ~CWizardModel();
  CWizardModel(const CWizardModel&) = delete;
  CWizardModel& operator=(const CWizardModel&) = delete;

  // Runs the dialog's initialisation once the view has its controls and surface: page 1, the
  // engine's window and start-up flags, the tree, then a silent run or the printer page.
  void Initialise();
  // The view loaded the pictures of an image button; `height` is its first picture's height.
  void SetImageHeight(int id, int height);

  // Events of the controls.
  void OnNext();
  void OnPrevious();
  void OnCancel();
  void OnBrowse();
  void OnManualPack();
  void OnPackageManager();
  void OnHelp();
  void OnImageButton(int id);
  void OnEditChanged(const std::string& text);
  void OnTreeSelection();
  // Looked at before dispatch; true when the key is swallowed.
  bool OnKeyDown(int key);
  // False when the window must stay open.
  bool OnCloseRequest();
  void OnMessage(const WindowMessage& message);
  // Handles the posted messages, waiting up to timeoutMs for the first; returns how many. It also
  // hands the progress page's choices to the engine once a search that was running is done.
  int PumpMessages(int timeoutMs = 0);

  void ShowPage();
  void DrawPage();
  void DrawTitle(const std::string& text);
  void DrawBody(const std::string& text);
  void DrawProgressLine(const std::string& text, int percent);
  void DrawProgressBar(const WizardRect& rect, int percent);
  void DrawMonitorVersion();
  void DrawResetWarning();

  WizardPage Page() const { return page; }
  // The button that Enter presses: "Finish" (the Cancel button) on the success page, else Next.
  int DefaultButton() const { return page == kPageDone ? kIdCancel : kIdNext; }
  const WizardControl& Control(int id) const;
  bool SetButtonState(int id, int state, bool redraw);
  int ButtonState(int id) const { return Control(id).state; }
  const std::string& EditText() const { return editText; }
  const std::string& FirmwarePath() const { return firmwarePath; }
  const std::string& OutputBinaryPath() const { return outputBinaryPath; }
  int TextTop() const { return textTop; }
  const std::optional<WizardRect>& ProtectedRect() const { return protectedRect; }
  std::optional<int> EndResult() const { return endResult; }
  std::string HelpPath() const;

  MessageQueue& Window() { return window; }
  CPrinterTree& Tree() { return tree; }
  CUpdateEngine& Engine() { return engine; }
  const CIniFile& Settings() const { return settings; }

  // The package manager: runs modally on the given working package and start page.
  std::function<PackageManagerResult(CPackage& package, const std::string& startPage)> packageManager;
  // Opens the help pages; the view sizes and centres its window.
  std::function<void(const std::string& path)> openHelp;
  // Where the progress page takes its texts from; the engine unless a test draws chosen values.
  std::function<ProgressTexts()> progressSource;

 private:
  struct SlotInfo {
    std::string description;
    bool identified = false;
  };

  WizardControl& Mutable(int id);
  bool SearchPending() const;
  bool HandOverBlocked() const;
  SlotInfo SelectedSlot() const;
  int HandOverWhenReady();
  void ApplyPageTable();
  void ApplyCheckButtonRules();
  void HandOverToEngine();
  void FirmwarePageNext();
  void EndDialog(int result);
  void DrawText(PageFont font, const std::string& text);
  void DrawPageContents(int pictureHeight);
  void DrawTaskPage();
  void DrawFirmwarePage();
  void DrawProgressPage();

  CUpdateEngine& engine;
  const CIniFile& settings;
  StartupOptions options;
  CWizardView& view;
  MessageQueue window;
  CPrinterTree tree;
  std::vector<WizardControl> controls;

  WizardPage page = kPageWelcome;
  std::string editText;
  std::string firmwarePath;
  std::string outputBinaryPath;
  int textTop = 20;
  std::optional<WizardRect> protectedRect;
  std::optional<int> endResult;
  bool silentHandOverDone = false;
  bool handOverWaiting = false;  // the progress page was entered while a search or the last update ran
};

// The shown controls as the page reads, top to bottom, then left to right: the Tab order.
std::vector<int> ReadingOrder(const CWizardModel& model);

}  // namespace varrow
