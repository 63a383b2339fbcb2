/*
 * Drives the nine-page update wizard. Control events and the engine's posted messages change the
 * current page; ShowPage then sets what is visible and enabled, starts the search or update the
 * page needs, and draws it. Choices gather in button states and path strings until
 * HandOverToEngine copies them to the engine, whose worker does the job. The slots and request
 * flags are shared with that worker, so slot texts are read through SelectedSlot, and a hand-over
 * waits while the worker is busy. Initialise must come before the events, and PumpMessages must
 * keep running, since it delivers both messages and delayed hand-overs.
 */
#include "app/wizard_model.h"

#include <algorithm>
#include <cctype>

#include "app/silent_run.h"
#include "base/text.h"
#include "package/package.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "results/string_table.h"

namespace varrow {
namespace {

constexpr const char* kSearchingText = "Searching...";

// Start-up look of one image button, copied into its control by the constructor. The number of
// pictures also fixes how many states SetButtonState accepts for that button.
struct ImageButtonSetup {
  int id;
  std::vector<std::string> images;
  int textId;  // 0: the literal text below
  const char* text;
  int margin;
};

// The order must match kButtonOff, kButtonOn and kButtonDisabledLook, because a button's state is
// the index of its picture.
const std::vector<std::string> kCheckImages = {"SetupData/Check_OFF.jpg", "SetupData/Check_ON.jpg",
                                               "SetupData/Check_Disabled.jpg"};

const ImageButtonSetup kButtonSetup[] = {
    {kIdCryptB4, {"SetupData/OFF.jpg", "SetupData/ON.jpg"}, kTextUnprotectedBefore, "", 10},
    {kIdCryptAfter, {"SetupData/OFF.jpg", "SetupData/ON.jpg"}, kTextUnprotectedAfter, "", 10},
    {kIdManualPack, kCheckImages, kTextManualMode, "", 8},
    {kIdAllowGetData, kCheckImages, kTextGetPrinterData, "", 8},
    {kIdRemoveCustomParam, kCheckImages, 0, "Remove printer settings from the custom parameters.", 8},
    {kIdRemoveCustomOpto, kCheckImages, 0, "Remove calibration settings from the custom parameters.", 8},
    {kIdPackageManager, {"SetupData/config.jpg"}, kTextBuildPackageButton, "", 10},
    {kIdFlash, {"SetupData/printer.jpg"}, kTextUpdateButton, "", 10},
    {kIdShowHelp, {"SetupData/help.jpg"}, kTextHelpButton, "", 10},
};

// One row per page, found by page number minus one, so the rows of kPages must stay in the order
// of WizardPage. Previous, Next and Cancel are not listed in `shown`: they stay visible and are
// merely enabled or disabled.
struct PageRow {
  std::vector<int> shown;
  bool previous, next, cancel;
};

// Controls shown and navigation buttons enabled, by page.
const PageRow kPages[kPageDone] = {
    {{}, false, true, true},
    {{kIdFlash, kIdPackageManager, kIdShowHelp}, true, false, true},
    {{kIdTree}, true, true, true},
    {{kIdEdit, kIdBrowse, kIdManualPack, kIdAllowGetData, kIdRemoveCustomParam, kIdRemoveCustomOpto}, true, true, true},
    {{kIdEdit, kIdBrowse}, true, true, true},
    {{kIdCryptB4, kIdCryptAfter}, true, true, true},
    {{}, false, false, false},
    {{}, true, false, true},
    {{}, true, false, true},
};

// The match is case-sensitive and may be anywhere in the text.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

CWizardModel::CWizardModel(CUpdateEngine& engine, const CIniFile& settings, const StartupOptions& options,
                           CWizardView& view)
    : engine(engine), settings(settings), options(options), view(view) {
  // One control per number, in the order the view creates them. The vector does not grow after
  // this loop, so references and pointers to its elements stay valid for the model's life.
  for (int id : kWizardControls) {
    WizardControl control;
    control.id = id;
    // Parks the control outside the window, as a 1x1 rectangle, until a page's drawing code gives
    // it a place.
    control.rect = WizardRect::At(-10, -10, 1, 1);
    control.visible = id == kIdPrevious || id == kIdNext || id == kIdCancel;
    controls.push_back(control);
  }
  Mutable(kIdPrevious).rect = WizardRect::At(231, 362, 75, 23);
  Mutable(kIdNext).rect = WizardRect::At(315, 362, 75, 23);
  Mutable(kIdCancel).rect = WizardRect::At(396, 362, 75, 23);
  Mutable(kIdPrevious).text = "Previous";
  Mutable(kIdNext).text = "Next";
  Mutable(kIdCancel).text = "Cancel";
  Mutable(kIdTree).rect = {};
  for (const ImageButtonSetup& setup : kButtonSetup) {
    WizardControl& button = Mutable(setup.id);
    for (const std::string& image : setup.images) button.images.push_back(options.appDirectory + image);
    button.text = setup.textId != 0 ? LoadText(setup.textId) : setup.text;
    button.textMargin = setup.margin;
  }
  // Captures `this`, which stays valid because the model can be neither copied nor assigned.
  progressSource = [this] { return this->engine.Progress(); };
}

CWizardModel::~CWizardModel() = default;

// An unknown number yields the first control (Previous) instead of failing. Callers that take a
// number from outside therefore compare the returned control's id with the one they asked for.
WizardControl& CWizardModel::Mutable(int id) {
  for (WizardControl& control : controls)
    if (control.id == id) return control;
  return controls.front();
}

const WizardControl& CWizardModel::Control(int id) const {
  for (const WizardControl& control : controls)
    if (control.id == id) return control;
  return controls.front();
}

// Refuses a state that has no picture. With two pictures a protection button takes 0 and 1 but not
// 2, a one-picture button takes just 0, and a control without pictures takes none. Pass redraw as
// false when a ShowPage follows, since that repaints the buttons anyway.
bool CWizardModel::SetButtonState(int id, int state, bool redraw) {
  WizardControl& button = Mutable(id);
  if (button.id != id || state < 0 || state >= static_cast<int>(button.images.size())) return false;
  button.state = state;
  if (redraw) view.RedrawButton(id);
  return true;
}

// DrawTaskPage derives the height and spacing of the task buttons from this value, so it takes
// effect at the next draw.
void CWizardModel::SetImageHeight(int id, int height) {
  WizardControl& button = Mutable(id);
  if (button.id == id && !button.images.empty()) button.imageHeight = height;
}

std::string CWizardModel::HelpPath() const { return options.appDirectory + "web/help/index.html"; }

void CWizardModel::Initialise() {
  editText.clear();
  page = kPageWelcome;
  view.ControlsChanged();
  ShowPage();

  // The engine gets plain pointers to the model's own queue and tree. The queue is set before the
  // start-up options are applied, and so before any request made here can lead to a posted
  // message.
  engine.wizardWindow = &window;
  ApplyStartupOptions(options, engine);
  engine.AttachTree(&tree);

  if (options.silentMode) {
    // The silent run hands the settings' choices to the engine and requests the update itself.
    PrepareSilentRun(engine, settings);
    firmwarePath = settings.GetString("General", "Firmware File", "");
    outputBinaryPath = settings.GetString("General", "Output Binary", "");
    // Must be set before ShowPage. Otherwise the progress page would see the update that was just
    // requested, mark a hand-over as waiting and run a second update after the first.
    silentHandOverDone = true;
    page = kPageProgress;
    ShowPage();
  }
  // A search now would empty the printer table under the silent run's port.
  if (options.skipFirmwareSelection && !options.silentMode) {
    page = kPagePrinter;
    ShowPage();
  }
}

// The worker rewrites the slots' texts while it searches; until it is done they read as a slot
// still being searched.
bool CWizardModel::SearchPending() const { return engine.searchRequested.load() || engine.IsSearching(); }

CWizardModel::SlotInfo CWizardModel::SelectedSlot() const {
  if (SearchPending()) return {kSearchingText, false};
  const int index = engine.selectedSlot.load();
  // No selection gives an empty description and `identified` false, which OnNext treats as an
  // empty port.
  if (index < 0 || index >= CPrinterManager::kSlotCount) return {};
  const PrinterSlot& slot = engine.slots[static_cast<std::size_t>(index)];
  return {slot.description, slot.identified};
}

void CWizardModel::ApplyPageTable() {
  // Page 1 reads row 0 and page 9 reads row 8; a value outside the range falls back to the welcome
  // row.
  const PageRow& row = kPages[page >= kPageWelcome && page <= kPageDone ? page - kPageWelcome : 0];
  // This only turns controls on, so the caller must have hidden the previous page's controls
  // first, as ShowPage does.
  for (int id : row.shown) Mutable(id).visible = true;
  Mutable(kIdPrevious).enabled = row.previous;
  Mutable(kIdNext).enabled = row.next;
  Mutable(kIdCancel).enabled = row.cancel;
}

void CWizardModel::ApplyCheckButtonRules() {
  const SlotInfo slot = SelectedSlot();
  WizardControl& manual = Mutable(kIdManualPack);
  // An unidentified printer whose description contains "PLD" cannot use manual mode. Its button
  // gets the disabled look, which also makes manualMode false below, so the file field and "..."
  // stay usable.
  if (!slot.identified && Contains(slot.description, "PLD")) {
    SetButtonState(kIdManualPack, kButtonDisabledLook, false);
    manual.enabled = false;
  } else {
    // Lifts a disabled look left from another printer, but keeps an On or Off that the user chose.
    if (manual.state == kButtonDisabledLook) SetButtonState(kIdManualPack, kButtonOff, false);
    manual.enabled = true;
  }
  // Manual mode and a firmware file exclude each other: reading printer data is offered with
  // manual mode, while the file and the two removal options are offered without it.
  const bool manualMode = manual.state == kButtonOn;
  Mutable(kIdBrowse).enabled = !manualMode;
  Mutable(kIdEdit).enabled = !manualMode;
  Mutable(kIdAllowGetData).enabled = manualMode;
  Mutable(kIdRemoveCustomParam).enabled = !manualMode;
  Mutable(kIdRemoveCustomOpto).enabled = !manualMode;
}

// The worker ends a request (its log) after posting the end message and reads the hand-over's
// fields until it has cleared the request; a request set before that would be cleared unrun.
bool CWizardModel::HandOverBlocked() const { return SearchPending() || engine.updateRequested.load(); }

// Call this only when HandOverBlocked is false or the request flag is otherwise known to be clear,
// because it writes fields that the worker reads during an update.
void CWizardModel::HandOverToEngine() {
  engine.firmwarePath = firmwarePath;
  engine.outputBinaryPath = outputBinaryPath;
  engine.pldMonitor.cryptAfter = ButtonState(kIdCryptAfter) != 0;
  engine.pldMonitor.cryptBefore = ButtonState(kIdCryptB4) != 0;
  // A silent run uses slot 0 whatever is selected. An index outside the table, such as a negative
  // one for no selection, gives a null port.
  const int slot = options.silentMode ? 0 : engine.selectedSlot.load();
  engine.port = slot >= 0 && slot < CPrinterManager::kSlotCount
                    ? engine.slots[static_cast<std::size_t>(slot)].port.get()
                    : nullptr;
  // The check buttons are compared with kButtonOn because they have a third state:
  // kButtonDisabledLook is 2 and must count as off. The protection buttons above have two states,
  // so a test against 0 is enough for them.
  engine.manualMode = ButtonState(kIdManualPack) == kButtonOn;
  engine.allowGetData = ButtonState(kIdAllowGetData) == kButtonOn;
  engine.removeCustomParams = ButtonState(kIdRemoveCustomParam) == kButtonOn;
  engine.removeCustomCalib = ButtonState(kIdRemoveCustomOpto) == kButtonOn;
  // Comes last, so that the worker finds all the fields filled in when it sees the request.
  engine.RequestUpdate();
}

// Enters the current page, which is more than a repaint: on the printer page it starts a new
// search and on the progress page it hands over an update. Use DrawPage where just the picture
// must be renewed.
void CWizardModel::ShowPage() {
  Mutable(kIdPrevious).text = LoadText(kTextPrevious);
  Mutable(kIdNext).text = LoadText(kTextNext);
  Mutable(kIdCancel).text = LoadText(kTextCancel);
  Mutable(kIdTree).visible = false;
  Mutable(kIdBrowse).visible = false;
  Mutable(kIdEdit).visible = false;
  for (int id : kImageButtons) Mutable(id).visible = false;
  // The edit field and "..." are parked here and placed again by the pages that use them.
  Mutable(kIdBrowse).rect = WizardRect::At(-10, -10, 1, 1);
  Mutable(kIdEdit).rect = WizardRect::At(-10, -10, 1, 1);
  Mutable(kIdPrevious).enabled = Mutable(kIdNext).enabled = Mutable(kIdCancel).enabled = true;
  ApplyPageTable();

  if (page == kPagePrinter) engine.RequestSearch();
  if (page == kPageFirmware) ApplyCheckButtonRules();
  if (page == kPageProgress) {
    // The slots are the worker's while it searches: the choices follow once it is done, and the
    // update (which the worker would run after the search anyway) starts with the slot as found.
    // The same when the worker is still ending the last update: the pump hands over after it.
    if (silentHandOverDone)
      silentHandOverDone = false;
    else if (HandOverBlocked())
      handOverWaiting = true;
    else
      HandOverToEngine();
  }
  // Previous and Cancel change their labels here, and the top of ShowPage restores them on other
  // pages.
  if (page == kPageDone) {
    Mutable(kIdPrevious).text = LoadText(kTextRestart);
    Mutable(kIdCancel).text = LoadText(kTextFinish);
  }
  view.ControlsChanged();
  DrawPage();
}

void CWizardModel::OnNext() {
  if (!Control(kIdNext).enabled || !Control(kIdNext).visible) return;
  switch (page) {
    case kPageWelcome:
      page = kPageTask;
      break;
    case kPagePrinter: {
      const SlotInfo slot = SelectedSlot();
      // While a search is pending the slot reads as "Searching...", so that case asks the same
      // question as an empty port. Answering No stays on the page; another answer goes on.
      if (slot.description.empty() || slot.description == kSearchingText) {
        if (ShowMessage(LoadText(kTextUseEmptyPort), "", DialogButtons::YesNo, DialogIcon::Warning, &window) ==
            kAnswerNo)
          return;
      }
      page = kPageFirmware;
      // Choices from an earlier visit are dropped. Manual mode starts off, so reading printer data
      // starts with the disabled look, and the removal options take their start-up defaults.
      SetButtonState(kIdManualPack, kButtonOff, true);
      SetButtonState(kIdAllowGetData, kButtonDisabledLook, true);
      SetButtonState(kIdRemoveCustomParam, options.defaultRemoveCustomParams ? kButtonOn : kButtonOff, true);
      SetButtonState(kIdRemoveCustomOpto, options.defaultRemoveCustomCalib ? kButtonOn : kButtonOff, true);
      if (options.skipFirmwareSelection) {
        FirmwarePageNext();
        return;
      }
      break;
    }
    case kPageFirmware:
      FirmwarePageNext();
      return;
    case kPageOutputFile:
      outputBinaryPath = editText;
      page = kPageProgress;
      break;
    case kPageProtection:
      page = kPageProgress;
      break;
    default:
      return;
  }
  ShowPage();
}

// Picks the page after the firmware page. Manual mode goes straight to the progress page without a
// file. Otherwise a "p32" file leads to the protection page, and a "qor_package" file to the
// output page, or to the progress page when firmware selection is skipped.
void CWizardModel::FirmwarePageNext() {
  if (ButtonState(kIdManualPack) == kButtonOn) {
    page = kPageProgress;
    ShowPage();
    return;
  }
  const SlotInfo slot = SelectedSlot();
  bool serialReflashPrinter = Contains(slot.description, "PLD") || Contains(slot.description, "ZRT 418");
  // An identified printer does not count as a serial reflash, even when its description contains
  // one of the two names.
  if (slot.identified) serialReflashPrinter = false;

  firmwarePath = editText;
  if (options.skipFirmwareSelection) firmwarePath = settings.GetString("General", "Firmware File", "");
  if (firmwarePath.empty()) {
    ShowMessage(LoadText(kTextSelectFirmwareFile), "", DialogButtons::Ok, DialogIcon::Error, &window);
    return;
  }
  const std::string extension = LowerExtension(firmwarePath);
  // A mismatch of file and printer asks first and may be overridden. For example, a "p32" file
  // with an identified printer asks kTextP32NotPld, and Yes leads on to the protection page. An
  // unknown extension is refused whatever was answered.
  const bool p32 = extension == "p32";
  if (p32 && !serialReflashPrinter &&
      ShowMessage(LoadText(kTextP32NotPld), "", DialogButtons::YesNo, DialogIcon::Question, &window) == kAnswerNo)
    return;
  if (!p32 && serialReflashPrinter &&
      ShowMessage(LoadText(kTextPldNotP32), "", DialogButtons::YesNo, DialogIcon::Question, &window) == kAnswerNo)
    return;
  if (!p32 && extension != "qor_package") {
    ShowMessage(LoadText(kTextUnknownExtension), "", DialogButtons::Ok, DialogIcon::Error, &window);
    return;
  }
  page = p32 ? kPageProtection : options.skipFirmwareSelection ? kPageProgress : kPageOutputFile;
  ShowPage();
}

void CWizardModel::OnPrevious() {
  if (!Control(kIdPrevious).enabled || !Control(kIdPrevious).visible) return;
  switch (page) {
    case kPageTask:
      page = kPageWelcome;
      break;
    case kPagePrinter:
      page = kPageTask;
      break;
    case kPageFirmware:
      page = kPagePrinter;
      break;
    case kPageOutputFile:
    case kPageProtection:
    // After a failure the user returns to the file and options, not to the progress page, so a
    // retry passes the checks of FirmwarePageNext again.
    case kPageFailed:
      page = kPageFirmware;
      break;
    case kPageDone:
      page = kPageWelcome;
      break;
    default:
      break;
  }
  ShowPage();
}

// The progress page disables Cancel, so this does nothing there. On the success page the same
// button reads "Finish" and still ends with kAnswerCancel.
void CWizardModel::OnCancel() {
  if (!Control(kIdCancel).enabled || !Control(kIdCancel).visible) return;
  EndDialog(kAnswerCancel);
}

void CWizardModel::EndDialog(int result) {
  // Stored before the view is told, so EndResult already holds the value while the view closes.
  endResult = result;
  view.EndDialog(result);
}

void CWizardModel::OnBrowse() {
  if (!Control(kIdBrowse).enabled || (page != kPageFirmware && page != kPageOutputFile)) return;
  FileDialogRequest request;
  request.save = false;
  if (page == kPageFirmware) {
    request.defaultExtension = ".QOR_Package";
    request.filter = LoadText(kTextFirmwareFileFilter);
  } else {
    request.defaultExtension = ".QOR_Package.bin";
    request.initialPath = "noname.QOR_Package.bin";
    request.filter = LoadText(kTextOutputFileFilter);
  }
  const std::optional<std::string> chosen = Dialogs().ChooseFile(request);
  // A cancelled dialog leaves the edit text, the path and the settings as they were.
  if (!chosen) return;
  editText = *chosen;
  if (page == kPageFirmware) {
    firmwarePath = editText;
    // The setting must be written too, because drawing the page reloads the edit text from it.
    settings.WriteString("General", "Firmware File", firmwarePath);
  } else {
    outputBinaryPath = editText;
    settings.WriteString("General", "Output Binary", outputBinaryPath);
  }
  view.ControlsChanged();
}

// Both On and the disabled look lead to Off. The dependent buttons change without a redraw, since
// the ShowPage at the end applies the enabling rules and repaints them.
void CWizardModel::OnManualPack() {
  const int next = ButtonState(kIdManualPack) == kButtonOff ? kButtonOn : kButtonOff;
  SetButtonState(kIdManualPack, next, true);
  Mutable(kIdEdit).enabled = Mutable(kIdBrowse).enabled = next == kButtonOff;
  if (next == kButtonOff) {
    SetButtonState(kIdAllowGetData, kButtonDisabledLook, false);
    SetButtonState(kIdRemoveCustomParam, kButtonOff, false);
    SetButtonState(kIdRemoveCustomOpto, kButtonOff, false);
  } else {
    SetButtonState(kIdAllowGetData, kButtonOff, false);
    SetButtonState(kIdRemoveCustomParam, kButtonDisabledLook, false);
    SetButtonState(kIdRemoveCustomOpto, kButtonDisabledLook, false);
  }
  ShowPage();
}

void CWizardModel::OnPackageManager() {
  if (!packageManager) return;
  CPackage package;
  const PackageManagerResult result = packageManager(package, "create_pack_page1.html");
  // Stored under the key that the firmware page reads, so a newly saved package is already filled
  // in when that page opens.
  if (result.ok && !result.savedPath.empty()) settings.WriteString("General", "Firmware File", result.savedPath);
}

void CWizardModel::OnHelp() {
  if (openHelp) openHelp(HelpPath());
}

void CWizardModel::OnImageButton(int id) {
  const WizardControl& button = Control(id);
  // Clicks on hidden or disabled buttons are ignored, as is a number that matches no control.
  if (button.id != id || !button.visible || !button.enabled) return;
  switch (id) {
    case kIdFlash:
      page = kPagePrinter;
      ShowPage();
      break;
    case kIdPackageManager:
      OnPackageManager();
      break;
    case kIdShowHelp:
      OnHelp();
      break;
    case kIdManualPack:
      OnManualPack();
      break;
    case kIdAllowGetData:
    case kIdRemoveCustomParam:
    case kIdRemoveCustomOpto:
      SetButtonState(id, button.state == kButtonOff ? kButtonOn : kButtonOff, true);
      ShowPage();
      break;
    case kIdCryptB4:
    case kIdCryptAfter: {
      const bool before = id == kIdCryptB4;
      const bool on = button.state == kButtonOff;
      // The text changes before the state, because SetButtonState repaints at once and must show
      // the new text.
      Mutable(id).text = LoadText(on ? (before ? kTextProtectedBefore : kTextProtectedAfter)
                                     : (before ? kTextUnprotectedBefore : kTextUnprotectedAfter));
      SetButtonState(id, on ? kButtonOn : kButtonOff, true);
      break;
    }
    default:
      break;
  }
}

void CWizardModel::OnEditChanged(const std::string& text) { editText = text; }

// While a search runs the worker rebuilds the table's tree items, and it makes its own choice
// of slot when it ends; a click in that time would race it and be overridden anyway.
void CWizardModel::OnTreeSelection() {
  if (SearchPending()) return;
  engine.SelectFromTree();
}

// F1 is swallowed. On the printer page F5 starts a normal search and F6 a deep one; both keys
// still go on to normal dispatch.
bool CWizardModel::OnKeyDown(int key) {
  if (key == kKeyF1) return true;
  if (page == kPagePrinter && (key == kKeyF5 || key == kKeyF6)) {
    // Set before ShowPage, which requests the search that uses it.
    engine.deepScan = key == kKeyF6;
    ShowPage();
  }
  return false;
}

bool CWizardModel::OnCloseRequest() {
  // A waiting hand-over counts as a running update: closing then would lose an update the user has
  // already started.
  if (!engine.updateRequested.load() && !handOverWaiting) return true;
  ShowMessage(LoadText(kTextWaitForUpdate), "", DialogButtons::Ok, DialogIcon::Error, &window);
  return false;
}

void CWizardModel::OnMessage(const WindowMessage& message) {
  switch (message.message) {
    case MSG_UPDATE_FAILED:
    case MSG_UPDATE_SUCCEEDED:
      // While a hand-over waits, an end message is the last update's: the new one runs next.
      if (handOverWaiting) break;
      page = message.message == MSG_UPDATE_SUCCEEDED ? kPageDone : kPageFailed;
      ShowPage();
      // Unattended runs close themselves after success. After a failure the dialog stays open on
      // the failure page.
      if (page == kPageDone && (options.silentMode || options.skipFirmwareSelection)) EndDialog(kAnswerOk);
      break;
    case MSG_REFLASH_TICK:
    case WM_PAINT_MESSAGE:
      // Just draws. ShowPage would hand the update over again on the progress page, or restart the
      // search on the printer page.
      DrawPage();
      break;
    default:
      break;
  }
}

// The worker posts a request's end message before it clears the request, so once it is clear the
// last update's end message is queued: it is handled (and passed over) before the hand-over, or it
// would end the new update's progress page. Returns the messages handled.
int CWizardModel::HandOverWhenReady() {
  if (!handOverWaiting || HandOverBlocked()) return 0;
  int handled = 0;
  // handOverWaiting must stay true during this loop, since that is what makes OnMessage pass over
  // the old end message.
  while (const std::optional<WindowMessage> message = window.Take(0)) {
    OnMessage(*message);
    ++handled;
  }
  handOverWaiting = false;
  if (page == kPageProgress) HandOverToEngine();
  return handled;
}

int CWizardModel::PumpMessages(int timeoutMs) {
  constexpr int kPollMs = 20;
  // Unsigned ticks are subtracted, so the elapsed time stays right when the counter wraps.
  const std::uint32_t start = TickMs();
  int handled = 0;
  for (;;) {
    handled += HandOverWhenReady();
    // After the first message only what is queued already; before it, the wait goes in short
    // steps while a hand-over is due, so that the wait does not hold it up.
    int wait = 0;
    if (handled == 0) {
      const int left = timeoutMs - static_cast<int>(TickMs() - start);
      // With 100 ms left and a hand-over due, this waits 20 ms and then checks again; with none
      // due, it waits the full 100 ms.
      wait = left <= 0 ? 0 : handOverWaiting ? std::min(kPollMs, left) : left;
    }
    if (const std::optional<WindowMessage> message = window.Take(wait)) {
      OnMessage(*message);
      ++handled;
      continue;
    }
    // With a timeout of 0 and an empty queue this returns 0 after one pass.
    if (handled > 0 || static_cast<int>(TickMs() - start) >= timeoutMs) return handled;
  }
}

std::vector<int> ReadingOrder(const CWizardModel& model) {
  std::vector<const WizardControl*> order;
  for (int id : kWizardControls)
    if (model.Control(id).visible) order.push_back(&model.Control(id));
  // Previous, Next and Cancel share top 362 and so follow their left edges 231, 315 and 396.
  // Controls at the same place keep the order of kWizardControls.
  std::stable_sort(order.begin(), order.end(), [](const WizardControl* a, const WizardControl* b) {
    return a->rect.top != b->rect.top ? a->rect.top < b->rect.top : a->rect.left < b->rect.left;
  });
  std::vector<int> ids;
  for (const WizardControl* control : order) ids.push_back(control->id);
  return ids;
}

}  // namespace varrow
