#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/worker_thread.h"
#include "monitor/flash_layout.h"
#include "monitor/monitor_link.h"
#include "package/package.h"
#include "platform/event.h"

namespace varrow {

// Request numbers; 0 is idle, -1 means the thread has not started yet.
enum CommandRequest : int {
  kRequestNone = 0,
  kRequestConnect = 1,
  kRequestUpdateAll = 2,
  kRequestSaveAll = 3,
  kRequestReadData = 5,
};

// What the generator is doing, for the progress display.
enum CommandAction : int {
  kCommandIdle = 0,
  kCommandConnecting = 1,
  kCommandReadingEntries = 2,
  kCommandSaving = 3,
  kCommandReadingData = 5,
};

struct CommandProgress {
  int action = 0;
  std::string status;
  std::int32_t elementsTotal = 0;
  std::int32_t elementsDone = 0;
  std::int32_t unitsTotal = 0;
  std::int32_t unitsDone = 0;
};

// Runs the long monitor operations of the selected printer on a thread of its own, and keeps
// the printer package that mirrors the printer's flash.
class CommandGenerator {
 public:
  CommandGenerator();
  virtual ~CommandGenerator();
  CommandGenerator(const CommandGenerator&) = delete;
  CommandGenerator& operator=(const CommandGenerator&) = delete;

  // Requests return at once; the outcome is in lastResult when busy is back to 0.
  void AsyncConnect(CPort* port, bool allowGoToMonitor, int retryCount);
  // Connects again, by the road AsyncConnect takes, to the printer whose package is in hand (one
  // that restarted in the middle of a save): what was read, placed and written so far is kept,
  // so that a save can finish the rest. Refused with kWrongAnswer when the printer that answers
  // is not of the family and flash locations of the one connected before.
  void AsyncReconnect(CPort* port, bool allowGoToMonitor, int retryCount);
  void AsyncUpdateAll();
  void AsyncSaveAll(bool force);
  void AsyncReadFileData(int elementIndex);  // -1: every element
  void AsyncUpdateAllFileData() { AsyncReadFileData(-1); }

  bool IsBusy() const { return busy.load() != 0; }
  int Busy() const { return busy.load(); }
  // Wake as soon as the thread runs (a request issued before is refused) or the request is
  // over; false when timeoutMs (<0: no limit) passed first.
  bool WaitUntilStarted(int timeoutMs);
  bool WaitUntilIdle(int timeoutMs);
  CommandProgress GetProgress();
  void SetLogTarget(std::string* log, const std::string& prefix, const std::string& suffix);
  void SetStatus(const std::string& text);
  // The link's two version bytes while connected, else 0xFF, 0xFF.
  void MonitorVersion(std::uint8_t& first, std::uint8_t& second) const;
  ResultCode ProbeMonitor(CPort* port, std::string& text, int& family, int retryCount);

  // The output binary: packets recorded while saving. Owned by the caller.
  void SetOutputArray(Bytes* output) { layout.SetOutputArray(output); }
  Bytes* OutputArray() const { return layout.OutputArray(); }
  // True when a failed or resumed write left the recording without what a replay would need.
  bool OutputIncomplete() const { return layout.RecordingIncomplete(); }
  bool CustomParamsErased() const { return layout.CustomParamsErased(); }

  bool LocationPresent(int location) const { return layout.LocationPresent(location); }
  const FlashGeometry& Geometry(int location) const { return layout.Geometry(location); }
  ResultCode TableResult(int location) const { return layout.TableResult(location); }
  bool TableErased(int location) const { return layout.TableErased(location); }
  // Places the location's elements that are still to be programmed, as a save would; only
  // while no request runs.
  ResultCode PlaceNewElements(int location) { return layout.AddressAttribution(location); }

  CPackage printerPackage;
  MonitorLink link;
  std::atomic<ResultCode> lastResult{0};

 private:
  void Issue(int request);
  void IssueConnect(CPort* port, bool allowGoToMonitor, int retryCount, bool keepPackage);
  void ThreadMain();
  ResultCode Run(int request);
  void Reset();
  ResultCode DoConnect();
  ResultCode DoUpdateAll();
  ResultCode DoSaveAll();
  ResultCode DoReadFileData();
  // A location whose table was not read and that gets nothing new is left as it is.
  bool LeftAsItIs(int location) const;

  std::atomic<int> action{kCommandIdle};
  mutable std::mutex statusMutex;
  std::string status;
  LayoutCounters counters;
  CFlashLayout layout{link, printerPackage, counters, [this](const std::string& text) { SetStatus(text); }};

  CPort* requestPort = nullptr;
  bool requestAllowGoToMonitor = false;
  bool requestKeepPackage = false;
  int requestRetryCount = 0;
  bool requestForce = false;
  int requestElement = -1;

  std::atomic<int> busy{-1};
  std::mutex busyMutex;  // guards the changes of busy that the waits wake on
  std::condition_variable busyChanged;
  Event commandEvent{false, true};
  Event doneEvent{false, false};
  CWorkerThread thread;

  std::mutex logMutex;
  std::string* logTarget = nullptr;
  std::string logPrefix, logSuffix;
};

}  // namespace varrow
