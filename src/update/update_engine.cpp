/*
 * Runs printer searches and updates on one worker thread for a front end that asks through request
 * flags and hears of the end through window messages. RequestSearch and RequestUpdate raise a flag
 * under requestMutex, WorkerLoop does the work, and EndRequest lowers the flag so that waiters go
 * on. runUpdate chooses between the package update and the serial reflash. Progress texts cross
 * between the threads under textMutex. The port and the options must be set before the update is
 * requested.
 */
#include "update/update_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/atomic_file.h"
#include "base/text.h"
#include "platform/clock.h"
#include "results/result_codes.h"
#include "results/string_table.h"
#include "update/kept_file.h"

namespace varrow {

namespace {

// Each line feed of the log is written as CR LF.
std::string LogFileText(const std::string& text) {
  std::string out;
  // The extra sixteenth holds the added CRs when lines average 16 characters or more; with shorter
  // lines the string simply grows. The text must come without CRs, since "a\r\n" would turn into
  // "a\r\r\n".
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

bool SaveLogFile(const std::string& path, const std::string& text, int* error) {
  return WriteFileAtomically(path, LogFileText(text), error);
}

void CUpdateEngine::SaveLog(const char* name, const std::string& text) {
  // Kept before the write and with plain line feeds, so the log can still be shown when no file
  // could be written.
  lastLogText = text;
  // A program folder that may not be written (the package installs it root's) must not cost
  // the user the log: it goes to the user's state folder instead.
  const KeptFile kept = WriteKeptFile(appDirectory, name, LogFileText(text));
  lastLogPath = kept.path;
  lastLogProblem = kept.problem;
}

CUpdateEngine::CUpdateEngine() {
  worker.Start([this] { WorkerLoop(); },
               [this] {
                 {
                   // The flag changes under the mutex because WorkerLoop tests it under the same
                   // one; otherwise the change could fall between its test and its wait, and the
                   // wake-up would be lost.
                   std::lock_guard<std::mutex> lock(requestMutex);
                   workerRunning = false;
                 }
                 requestChanged.notify_all();
               });
}

// The worker uses this object's members, so it is stopped here, before any of them is destroyed.
CUpdateEngine::~CUpdateEngine() { worker.Stop(); }

void CUpdateEngine::WorkerLoop() {
  for (;;) {
    WaitForCondition(requestMutex, requestChanged, -1,
                     [this] { return searchRequested.load() || updateRequested.load() || !workerRunning.load(); });
    // A request made just before the end still runs: its front end waits for it.
    if (searchRequested.load()) {
      // When both requests are pending, the search runs first. deepScan is read only now, so it
      // has to be set before RequestSearch.
      Search(false, false, deepScan.load());
      EndRequest(searchRequested);
    }
    if (updateRequested.load()) {
      runUpdate();
      // An abort ends the update it came during, not the next one.
      abortRequested = false;
      commandGenerator.link.ClearAbort();
      pldMonitor.ClearAbort();
      EndRequest(updateRequested);
    }
    if (!workerRunning.load() && !searchRequested.load() && !updateRequested.load()) return;
  }
}

void CUpdateEngine::EndRequest(std::atomic<bool>& flag) {
  {
    std::lock_guard<std::mutex> lock(requestMutex);
    // A request raised again while its operation runs is lowered here along with the first, so a
    // caller that wants a second run waits for the end of the first.
    flag = false;
  }
  requestChanged.notify_all();
}

void CUpdateEngine::RequestSearch() {
  {
    std::lock_guard<std::mutex> lock(requestMutex);
    searchRequested = true;
  }
  requestChanged.notify_all();
}

void CUpdateEngine::RequestUpdate() {
  {
    std::lock_guard<std::mutex> lock(requestMutex);
    updateRequested = true;
  }
  requestChanged.notify_all();
}

bool CUpdateEngine::WaitUntilUpdateOver(int timeoutMs) {
  return WaitForCondition(requestMutex, requestChanged, timeoutMs, [this] { return !updateRequested.load(); });
}

void CUpdateEngine::UsePort(std::unique_ptr<CPort> port, PortType kind, const std::string& name) {
  ReleaseSlots();
  ResetSlots();
  PrinterSlot& first = slots[0];
  // The kind is chosen before the move below, which leaves the parameter null. The slot then owns
  // the port, and the engine's own member is just a pointer to it, valid as long as the slot keeps
  // it.
  first.kind = port ? kind : PortType::None;
  first.portName = name;
  first.port = std::move(port);
  selectedSlot = 0;
  this->port = first.port.get();
}

std::uint32_t CUpdateEngine::WaitForUpdate(MessageQueue& window,
                                           const std::function<void(const ProgressTexts&)>& onProgress, int timeoutMs) {
  const std::uint32_t start = TickMs();
  for (;;) {
    int wait = 250;
    if (timeoutMs >= 0) {
      // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
      // gives 32 ms. With a limit of 1000 and 900 spent, the next wait is 100 ms instead of 250.
      // Running out of time returns 0 but does not stop the update.
      const auto spent = static_cast<int>(TickMs() - start);
      if (spent >= timeoutMs) return 0;
      wait = std::min(250, timeoutMs - spent);
    }
    const auto message = window.Take(wait);
    if (message && (message->message == MSG_UPDATE_SUCCEEDED || message->message == MSG_UPDATE_FAILED)) {
      // The message comes before the log is saved.
      WaitUntilUpdateOver(-1);
      return message->message;
    }
    if (onProgress) onProgress(Progress());
  }
}

ProgressTexts CUpdateEngine::Progress() const {
  std::lock_guard<std::mutex> lock(textMutex);
  ProgressTexts copy = texts;
  if (copy.pldMode) {
    copy.statusText = pldMonitor.Status();
    copy.totalText = FormatLine("Total: %d%%", pldMonitor.Percent());
    copy.totalPercent = pldMonitor.Percent();
  }
  return copy;
}

void CUpdateEngine::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(textMutex);
  texts.statusText = text;
}

void CUpdateEngine::Abort() {
  // The flag is set before the waits are broken off: the worker may return from one at once, and
  // runSerialReflash reads the flag to tell an abort from a failure.
  abortRequested = true;
  commandGenerator.link.Abort();
  pldMonitor.Abort();
  if (CPort* running = port) running->Abort();
}

void CUpdateEngine::Finish(std::uint32_t message) { PostMessage(wizardWindow, message, 0, 0); }

void CUpdateEngine::Fail(const std::string& title, const std::string& details) {
  // Title and details are stored before the message is posted, as its receiver may read them at
  // once. The log's path comes later, from SaveLog.
  finishTitle = title;
  finishDetails = details;
  Finish(MSG_UPDATE_FAILED);
}

void CUpdateEngine::runUpdate() {
  lastLogPath.clear();
  finishResult = 0;
  lastLogProblem.clear();
  const std::string extension = LowerExtension(firmwarePath);
  const bool package = extension == "qor_package", reflash = extension == "p32";
  // Manual mode ignores the file's extension. Holding a parameter block as well makes it a
  // restore, which runs as a package update with a log.
  const bool restoring = manualMode && restoreCustomParams.has_value();
  // Manual mode neither clears nor saves the log; a restore writes its own, as an update does.
  const bool logged = restoring || (package && !manualMode);
  if (!manualMode && !package && !reflash) {
    // The wizard refuses such files before; an unattended run has nobody to refuse them and
    // would wait for the end of an update that never starts.
    if (silentMode) Fail(LoadText(kTextUnknownExtension), firmwarePath);
    return;
  }

  // An update without a port (a silent run whose settings named none) cannot reach a printer.
  if (!port) {
    if (logged) updateLog.Clear();
    updateLog.AppendLog("Error: no printer port was given for this update");
    Fail(
        "No printer port...",
        silentMode
            ? "The settings name no port to update: \"Silent mode config\"/\"Port type\" must be \"SERIAL\" or \"USB\"."
            : "No printer is selected.");
    if (logged) SaveLog(packageLogName.c_str(), updateLog.Text());
    return;
  }
  // After the checks above, what reaches the last branch can only be a "p32" file outside manual
  // mode.
  if (manualMode && !restoring) {
    runPackageUpdate();
  } else if (logged) {
    updateLog.Clear();
    runPackageUpdate();
    SaveLog(packageLogName.c_str(), updateLog.Text());
  } else {
    runSerialReflash();
  }
}

void CUpdateEngine::runSerialReflash() {
  fontACount = 0;
  fontBCount = 0;
  // One font is assumed, so the font test prints a single sample: number 0 in command set 1,
  // number 2 in command set 2.
  fontCount = 1;
  {
    std::lock_guard<std::mutex> lock(textMutex);
    // From here on Progress() takes the status and the total from pldMonitor instead of the stored
    // texts.
    texts.pldMode = true;
  }
  pldMonitor.ClearLog();
  pldMonitor.AttachPort(port);
  pldMonitor.SetFirmwarePath(firmwarePath);
  pldMonitor.SetProgressTarget(MSG_REFLASH_TICK, wizardWindow, 200);
  const bool ok = pldMonitor.Reflash();
  if (ok) {
    if (printFontTest) PrintFontTest();
    Finish(MSG_UPDATE_SUCCEEDED);
  } else if (abortRequested.load()) {
    pldMonitor.AppendReflashLog("Error: aborted by the user: %s", kAbortedInLoader);
    Fail(kAbortedTitle, kAbortedInLoader);
  } else {
    Fail("Error while reflashing the printer...", pldMonitor.LastFailure());
  }
  std::string log = pldMonitor.Log();
  // LogFileText adds a CR to every line feed, so those already in the monitor's log are dropped
  // first.
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  SaveLog(kReflashLogName, log);
}

void CUpdateEngine::WaitForCommand() {
  if (!commandGenerator.IsBusy()) return;
  // Progress is shown every 100 ms; the end of the command wakes at once.
  for (bool idle = false; !idle;) {
    // The pass that finds the generator idle still publishes, so the final counts reach the page.
    idle = commandGenerator.WaitUntilIdle(100);
    PublishProgress();
  }
}

void CUpdateEngine::PublishProgress() {
  const CommandProgress p = commandGenerator.GetProgress();
  {
    std::lock_guard<std::mutex> lock(textMutex);
    texts.statusText = p.status;
    // A total of 0 leaves the old percentage and avoids a division by zero. The product is taken
    // in 64 bits because 30,000,000 * 100 no longer fits an int; the result is cut, so 3 of 8
    // shows 37.
    if (p.elementsTotal != 0)
      texts.totalPercent = static_cast<int>(static_cast<long long>(p.elementsDone) * 100 / p.elementsTotal);
    if (p.unitsTotal != 0)
      texts.progressPercent = static_cast<int>(static_cast<long long>(p.unitsDone) * 100 / p.unitsTotal);
    texts.totalText = FormatLine(LoadText(kTextTotalProgress).c_str(), p.elementsDone, p.elementsTotal);
    texts.progressText = FormatLine(LoadText(kTextBlockProgress).c_str(), p.unitsDone, p.unitsTotal);
  }
  PostMessage(wizardWindow, WM_PAINT_MESSAGE, 0, 0);
}

void CUpdateEngine::DumpPackage(CPackage& package) {
  for (const auto& e : package.Elements()) {
    updateLog.AppendLog("\t%s", e->name.c_str());
    updateLog.AppendLog("\t\t- Saved in File: %s", FlagText(e->savedInFile));
    updateLog.AppendLog("\t\t- Saved in printer: %s", FlagText(e->savedInPrinter));
    updateLog.AppendLog("\t\t- Header up to date: %s", FlagText(e->headerUpToDate));
    // An element counts as up to date here when it carries no data.
    updateLog.AppendLog("\t\t- Data up to date: %s", FlagText(!e->HasData()));
  }
}

void CUpdateEngine::PrintFontTest() {
  {
    std::lock_guard<std::mutex> lock(textMutex);
    texts.statusText = "Waiting printer to boot...";
    texts.showTotal = texts.showProgress = false;
  }
  PostMessage(wizardWindow, WM_PAINT_MESSAGE, 0, 0);
  SleepMs(1000);
  CPort* printer = SlotPort(-1);
  if (!printer) return;
  // The printer has 51 attempts to answer; a 52nd is still made, but its answer comes too late.
  constexpr int kAnswerAttempts = 51;
  bool answered = false;
  for (int attempt = 1; attempt <= kAnswerAttempts + 1 && !answered; ++attempt) {
    SleepMs(100);
    // Every attempt opens the port afresh while the printer starts. The attempt that gets the
    // answer leaves it open, and the page goes out over that connection.
    printer->Close();
    if (printer->Open()) {
      static const std::uint8_t kProbe[] = {0x1B, 0x76, 0x1D, 0x49, 0x43, 0x18, 0x18};
      printer->Write(kProbe, sizeof kProbe);
      if (printer->lastResult == 0) printer->ReadByte();
    }
    answered = printer->lastResult == 0 && attempt <= kAnswerAttempts;
  }
  if (!answered) return;

  Bytes page;
  auto sample = [&page](const Bytes& select, const std::string& title, int feeds) {
    page.insert(page.end(), select.begin(), select.end());
    page.insert(page.end(), title.begin(), title.end());
    // The counter is an int because a byte could never exceed 0xFF and the loop would not end.
    // Each sample carries 224 codes; "Font 0" in command set 1 takes 3 + 8 + 224 + 1 = 236 bytes.
    for (int b = 0x20; b <= 0xFF; ++b) page.push_back(static_cast<std::uint8_t>(b));
    page.insert(page.end(), static_cast<std::size_t>(feeds), 0x0A);
  };
  const int commandSet = slots[static_cast<std::size_t>(selectedSlot.load())].commandSet;
  if (commandSet == 1) {
    for (int j = 0; j < fontCount; ++j)
      sample({0x1B, 0x25, static_cast<std::uint8_t>(j)}, FormatLine("Font %d:\n", j), 1);
  } else if (commandSet == 2) {
    if (fontACount != 0) sample({0x1B, 0x4D, 0x00}, "Font A:\n", 2);
    if (fontBCount != 0) sample({0x1B, 0x4D, 0x01}, "Font B:\n", 2);
    // Numbers 0 and 1 belong to fonts A and B, so the others start at 2: a count of 3 prints fonts
    // 2, 3 and 4, whether or not A and B are present.
    for (int j = 0; j < fontCount; ++j)
      sample({0x1B, 0x4D, static_cast<std::uint8_t>(j + 2)}, FormatLine("Font %d:\n", j + 2), 2);
  }
  // With any other command set, these two line feeds are the whole page.
  page.push_back(0x0A);
  page.push_back(0x0A);
  printer->Write(page.data(), static_cast<int>(page.size()));
  printer->Close();
}

}  // namespace varrow
