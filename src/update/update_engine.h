#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery/printer_manager.h"
#include "base/worker_thread.h"
#include "platform/event.h"
#include "platform/window.h"
#include "update/pld_monitor.h"
#include "update/skip_unchanged.h"
#include "update/update_log.h"
#include "update/verify.h"

namespace varrow {

constexpr std::uint32_t MSG_UPDATE_FAILED = 2024;
constexpr std::uint32_t MSG_UPDATE_SUCCEEDED = 2025;
constexpr std::uint32_t MSG_REFLASH_TICK = 1424;

// What the progress page shows; copied under the engine's lock.
struct ProgressTexts {
  std::string statusText;
  std::string totalText;
  std::string progressText;
  int totalPercent = 0;
  int progressPercent = 0;
  bool showTotal = false;
  bool showProgress = false;
  bool pldMode = false;
};

// The printer table plus the worker that runs searches and updates for a front end.
class CUpdateEngine : public CPrinterManager {
 public:
  CUpdateEngine();
  ~CUpdateEngine() override;

  ProgressTexts Progress() const;

  // Requests, woken on at once by the worker; each flag is cleared after its operation (read
  // them freely, set them through RequestSearch and RequestUpdate).
  std::atomic<bool> searchRequested{false};
  std::atomic<bool> updateRequested{false};
  std::atomic<bool> deepScan{false};
  void RequestSearch();
  void RequestUpdate();

  // Empties the printer table and makes `port` its first and selected slot, the port of the next
  // update (none: an update that has no printer to reach).
  void UsePort(std::unique_ptr<CPort> port, PortType kind, const std::string& name = "");

  // Waits for the end of the requested update and for the worker to be done with it (its log
  // saved), calling `onProgress` whenever the progress page would be repainted. Returns the end
  // message, MSG_UPDATE_SUCCEEDED or MSG_UPDATE_FAILED, or 0 when timeoutMs (<0: no limit)
  // passed first. wizardWindow must be `window`.
  std::uint32_t WaitForUpdate(MessageQueue& window, const std::function<void(const ProgressTexts&)>& onProgress,
                              int timeoutMs = -1);
  // True once no update is requested or running; false when timeoutMs passed first.
  bool WaitUntilUpdateOver(int timeoutMs);

  // Options of the next update, set by the front end before it requests the update.
  bool silentMode = false;
  WindowHandle wizardWindow = nullptr;
  bool printFontTest = false;
  bool skipFirmwareSelection = false;
  bool defaultRemoveCustomParams = false;
  bool defaultRemoveCustomCalib = false;
  CPort* port = nullptr;
  std::string firmwarePath;
  std::string outputBinaryPath;
  bool manualMode = false;
  bool allowGetData = false;
  bool removeCustomParams = false;
  bool removeCustomCalib = false;
  // After a successful save, read the tables and data back and compare (off unless asked for).
  bool verify = false;
  // Leave alone what the printer already holds unchanged (never while an output binary records
  // the update: the recording must be whole).
  bool skipUnchanged = false;
  std::string appDirectory;
  // Manual mode hands the printer package to this editor (the package manager) and waits.
  std::function<void(CPackage&)> manualEditor;
  // A kept custom parameter block to write back, as it is, into the printer's PARAMS_CUSTOM
  // element: manual mode then edits the printer package with it instead of the editor, and the
  // update's log is written as a package update's is. Checked by CustomParamsBlockFault first.
  std::optional<Bytes> restoreCustomParams;

  // Results of the last update, read after its message.
  // Written by the worker at connection while the progress page may show it.
  std::atomic<std::uint8_t> monitorVersion[2] = {0, 0};
  std::string finishTitle;
  std::string finishDetails;
  std::string connectionProblem;                  // why the last update could not connect, else ""
  // The log file the last update wrote: in the program folder, else in the user's state folder
  // (${XDG_STATE_HOME:-~/.local/state}/varrow/). When neither could be written, lastLogPath is
  // empty and lastLogProblem says why.
  std::string lastLogPath;
  std::string lastLogProblem;
  ResultCode finishResult = 0;                    // the code of the last failure, 0 when it had none
  std::string lastLogText;                        // what the last update logged, written or not
  std::vector<VerifiedElement> verifiedElements;  // how the last verification checked each element
  std::vector<SkippedElement> skippedElements;    // what the last update left as the printer had it
  bool outputBinaryFailed = false;                // the printer was updated, the output binary not written

  // Ends the running update, reflash or search as soon as its current wait ends; the update
  // then fails with kAbortedTitle. Safe from any thread; cleared when the next update starts.
  void Abort();
  std::atomic<bool> abortRequested{false};
  static constexpr const char* kAbortedTitle = "Aborted by the user";
  static constexpr const char* kAbortedInMonitor = "the printer is in its monitor; run the update again";
  static constexpr const char* kAbortedUnchanged = "the printer was not changed";
  static constexpr const char* kAbortedInLoader = "the printer may be left in its loader; run the reflash again";
  static constexpr const char* kNotUpdatedTitle = "The printer was not updated...";

  CPLDMonitor pldMonitor;
  UpdateLog updateLog;

  // Procedures; run by the worker (public so that tests can drive one directly).
  void runUpdate();
  void runSerialReflash();
  void runPackageUpdate();
  void WaitForCommand();
  void DumpPackage(CPackage& package);
  void PrintFontTest();

  static constexpr const char* kPackageLogName = "GVN_Last_update.log";
  // Where the custom parameters go when a failed save may have left them erased in the printer.
  static constexpr const char* kCustomParamsKeptName = "GVN_Custom_params.bin";
  // Its name for this engine: several printers updated at once each have their own.
  std::string customParamsKeptName = kCustomParamsKeptName;
  // The name of a package update's log; several printers updated at once each have their own.
  std::string packageLogName = kPackageLogName;
  static constexpr const char* kReflashLogName = "PLD_Last_update.log";

 private:
  void WorkerLoop();
  void EndRequest(std::atomic<bool>& flag);
  void PublishProgress();
  void Finish(std::uint32_t message);
  void Fail(const std::string& title, const std::string& details);
  // The steps of a package update; each false or void step that fails has posted the failure.
  void BeginPackageUpdate();
  bool ConnectToMonitor();
  bool ReadPrinterTables();
  bool RunPackageMode();
  // Package mode's steps: the file loaded, the custom parameters merged, both packages logged.
  bool LoadNewPackage(CPackage& fresh);
  bool MergeCustomParameters(CPackage& fresh);
  void LogPackages(CPackage& fresh);
  bool RunManualMode();
  // With skipUnchanged: what the printer holds that `fresh` brings again unchanged.
  bool FindUnchangedElements(const CPackage& fresh, std::vector<UnchangedEntry>& unchanged);
  void SavePrinterPackage();
  // Checks before anything is erased: the printer's tables and custom parameters are in hand.
  bool CheckTablesInHand(const CPackage& fresh, bool touchesCustom);
  bool CheckCustomDataInHand();
  bool RefuseBeforeErase(const std::string& why);
  // `note`, when not empty, ends the failure page's details.
  bool FailIfAborted(const std::string& note = "");
  // `note`, when not empty, ends the failure page's details.
  void FailWithCode(ResultCode code, const std::string& note = "");
  // `savedAgain`: the save was finished by a second one, so the recording is not whole.
  void WriteOutputBinary(Bytes& output, bool savedAgain);
  void SetStatusText(const std::string& text);
  void SaveLog(const char* name, const std::string& text);

  mutable std::mutex textMutex;
  ProgressTexts texts;
  std::atomic<int> fontACount{0}, fontBCount{0}, fontCount{0};
  std::mutex requestMutex;  // guards the changes of the request flags that the worker waits on
  std::condition_variable requestChanged;
  std::atomic<bool> workerRunning{true};
  CWorkerThread worker;
};

// Saves a log as a text file, replaced atomically: each line feed is written as CR LF. False
// when it cannot be written, with the errno in `error` when given.
bool SaveLogFile(const std::string& path, const std::string& text, int* error = nullptr);

}  // namespace varrow
