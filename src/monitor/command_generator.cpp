#include "monitor/command_generator.h"

#include <chrono>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_priority.h"

namespace varrow {
namespace {

// Waits up to 100 ms for `done`, waking the thread first.
template <typename Done>
void SignalUntil(Event& event, Done done) {
  while (!done()) {
    event.Set();
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

CommandGenerator::CommandGenerator() {
  Reset();
  if (!thread.Start([this] { ThreadMain(); }, [this] { commandEvent.Set(); })) lastResult = kNoMemory;
}

CommandGenerator::~CommandGenerator() {
  if (thread.Started()) {
    // A request issued just before must run first: a thread woken with stop already set would
    // end without it and leave busy set for ever.
    SignalUntil(commandEvent, [this] { return busy.load() == 0; });
    thread.Stop();
  }
  printerPackage.architecture = 0;
  if (link.IsConnected()) lastResult = link.Disconnect();
}

void CommandGenerator::ThreadMain() {
  RaiseThreadPriority();
  for (;;) {
    // busy starts at -1, so the first pass skips the wait, runs no request and just moves -1 to 0,
    // which is what WaitUntilStarted waits for.
    while (busy.load() == 0) {
      commandEvent.Wait(-1);
      if (thread.StopRequested()) return;
    }
    const int request = busy.load();
    lastResult = request == -1 ? 0 : Run(request);
    {
      // The outcome is stored before busy drops, so whoever sees 0 can read it. Holding the mutex
      // keeps the change from falling between a waiter's check and its sleep, where the
      // notification would be lost.
      std::lock_guard<std::mutex> lock(busyMutex);
      busy = 0;
    }
    busyChanged.notify_all();
    doneEvent.Set();
  }
}

ResultCode CommandGenerator::Run(int request) {
  switch (request) {
    case kRequestConnect:
      return DoConnect();
    case kRequestUpdateAll:
      return DoUpdateAll();
    case kRequestSaveAll:
      return DoSaveAll();
    case kRequestReadData:
      return DoReadFileData();
    default:
      return lastResult.load();  // unknown numbers keep the previous outcome
  }
}

bool CommandGenerator::WaitUntilStarted(int timeoutMs) {
  if (!thread.Started()) return false;
  return WaitForCondition(busyMutex, busyChanged, timeoutMs, [this] { return busy.load() != -1; });
}

bool CommandGenerator::WaitUntilIdle(int timeoutMs) {
  return WaitForCondition(busyMutex, busyChanged, timeoutMs, [this] { return busy.load() == 0; });
}

// A refusal shows only in lastResult, and -1 counts as running, so a request made before the
// thread is up is refused too. Checking and setting busy are separate steps: requests must come
// from one thread at a time.
void CommandGenerator::Issue(int request) {
  if (!thread.Started()) {
    lastResult = kThreadNotCreated;
    return;
  }
  if (busy.load() != 0) {
    lastResult = kProcessRunning;
    return;
  }
  // Both are cleared before busy is set: the worker may take the request at once, and clearing
  // later could wipe out its outcome or its done signal.
  lastResult = 0;
  doneEvent.Reset();
  busy = request;
  commandEvent.Set();
}

void CommandGenerator::AsyncConnect(CPort* port, bool allowGoToMonitor, int retryCount) {
  IssueConnect(port, allowGoToMonitor, retryCount, false);
}

void CommandGenerator::AsyncReconnect(CPort* port, bool allowGoToMonitor, int retryCount) {
  IssueConnect(port, allowGoToMonitor, retryCount, true);
}

void CommandGenerator::IssueConnect(CPort* port, bool allowGoToMonitor, int retryCount, bool keepPackage) {
  if (busy.load() == 0) {
    requestPort = port;
    requestAllowGoToMonitor = allowGoToMonitor;
    requestRetryCount = retryCount;
    requestKeepPackage = keepPackage;
  }
  Issue(kRequestConnect);
}

void CommandGenerator::AsyncUpdateAll() { Issue(kRequestUpdateAll); }

void CommandGenerator::AsyncSaveAll(bool force) {
  if (busy.load() == 0) requestForce = force;
  Issue(kRequestSaveAll);
}

void CommandGenerator::AsyncReadFileData(int elementIndex) {
  if (busy.load() == 0) requestElement = elementIndex;
  Issue(kRequestReadData);
}

void CommandGenerator::SetLogTarget(std::string* log, const std::string& prefix, const std::string& suffix) {
  std::lock_guard<std::mutex> lock(logMutex);
  // Only the pointer is kept, so the string must stay alive until another target or null is set.
  logTarget = log;
  logPrefix = prefix;
  logSuffix = suffix;
}

void CommandGenerator::SetStatus(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    status = text;
  }
  std::lock_guard<std::mutex> lock(logMutex);
  if (logTarget) logTarget->append(logPrefix).append(text).append(logSuffix);
}

CommandProgress CommandGenerator::GetProgress() {
  // With 600 units in finished blocks and 50 in the current one, 650 are reported. Once idle, done
  // is raised to total, so the display ends full even after a failure.
  if (busy.load() != 0 && link.Action() != kActionIdle) {
    counters.unitsTotal = link.Progress(kProgressTotal);
    counters.unitsDone = link.Progress(kProgressDoneBefore) + link.Progress(kProgressBlockDone);
  }
  if (busy.load() == 0) {
    counters.unitsDone = counters.unitsTotal.load();
    counters.elementsDone = counters.elementsTotal.load();
  }
  CommandProgress p;
  p.action = action.load();
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    p.status = status;
  }
  p.elementsTotal = counters.elementsTotal;
  p.elementsDone = counters.elementsDone;
  p.unitsTotal = counters.unitsTotal;
  p.unitsDone = counters.unitsDone;
  return p;
}

void CommandGenerator::MonitorVersion(std::uint8_t& first, std::uint8_t& second) const {
  if (link.IsConnected()) {
    first = link.Version();
    second = link.SecondVersion();
  } else {
    first = second = 0xFF;
  }
}

ResultCode CommandGenerator::ProbeMonitor(CPort* port, std::string& text, int& family, int retryCount) {
  MonitorLink probe;
  ResultCode r = probe.ProbeMonitor(port, text, family, retryCount);
  lastResult = r;
  return r;
}

void CommandGenerator::Reset() {
  layout.Forget();
  printerPackage.RemoveByCategory(0);
  // A new connection has read nothing yet: flags left from another printer would let data be
  // read from tables that were never read.
  printerPackage.tableRead.fill(false);
  printerPackage.layoutValid.fill(false);
  action = kCommandIdle;
  SetStatus("Initializing...");
  counters.elementsTotal = counters.elementsDone = counters.unitsTotal = counters.unitsDone = 0;
}

ResultCode CommandGenerator::DoConnect() {
  // A link left open by a failed save runs the port at the monitor's speed: connecting over it
  // would take that for the printer's own speed and leave the port there afterwards.
  if (link.IsConnected()) link.Disconnect();
  // A new connection may reach another printer, so what the last one held is forgotten; a
  // reconnect keeps it, and checks that the printer is still the one it was read from.
  const int family = printerPackage.architecture;
  const std::uint8_t locations = link.LocationFlags();
  if (!requestKeepPackage) Reset();
  action = kCommandConnecting;
  SetStatus("Connecting...");
  ResultCode r = link.Connect(requestPort, requestAllowGoToMonitor, requestRetryCount);
  if (r != 0 && r != kMonitorVersionNewer) return r;
  if (requestKeepPackage && (link.Family() != family || link.LocationFlags() != locations)) return kWrongAnswer;
  printerPackage.architecture = link.Family();
  return r;
}

ResultCode CommandGenerator::DoUpdateAll() {
  layout.ForgetGeometries();
  action = kCommandReadingEntries;
  ResultCode result = 0;
  for (int location = KIOSK_FLASH; location >= MCU_FLASH; --location) {
    SetStatus(std::string("Update file entry of ") + LocationName(location));
    if (!LocationPresent(location)) continue;
    // A failing location does not stop the others, and the last failure wins: if KIOSK and MCU
    // both fail, the MCU code is returned.
    if (ResultCode r = layout.ReadEntryTable(location); r != 0) result = r;
  }
  return result;
}

ResultCode CommandGenerator::DoSaveAll() {
  action = kCommandSaving;
  if (ResultCode r = printerPackage.AddMissingParams(); r != 0) return r;
  if (!requestForce) {
    if (ResultCode r = printerPackage.Validate(false); r != 0) return r;
  }
  // Whatever can refuse the save is checked before the first erase: a package that does not fit
  // leaves the printer as it was.
  for (int location = KIOSK_FLASH; location >= MCU_FLASH; --location) {
    if (!LocationPresent(location) || LeftAsItIs(location)) continue;
    const std::string prefix = std::string("Saving ") + LocationName(location);
    SetStatus(prefix + " AddressAttribution ");
    ResultCode r = layout.AddressAttribution(location);
    if (r == 0) r = layout.CheckEntryRoom(location);
    if (r != 0) {
      SetStatus(prefix + " fin ");
      return r;
    }
  }
  layout.StartRecording();
  ResultCode result = 0;
  for (int location = KIOSK_FLASH; location >= MCU_FLASH; --location) {
    if (!LocationPresent(location) || LeftAsItIs(location)) continue;
    const std::string prefix = std::string("Saving ") + LocationName(location);
    SetStatus(prefix + " Data ");
    ResultCode r = layout.SaveData(location);
    // Data goes first and the entry table follows only if it succeeded, so no new table is written
    // for data that failed to arrive. The remaining locations are still saved after a failure.
    if (r == 0) {
      SetStatus(prefix + " File entry ");
      r = layout.WriteEntryTable(location);
    }
    SetStatus(prefix + " fin ");
    if (r != 0) result = r;
  }
  link.capture = nullptr;
  return result;
}

bool CommandGenerator::LeftAsItIs(int location) const {
  // A table that was read or erased is written by every save, even when no element there is new.
  if (printerPackage.tableRead[location] || layout.TableErased(location)) return false;
  for (const auto& e : printerPackage.Elements())
    if (e->location == location && !e->savedInPrinter) return false;
  return true;
}

ResultCode CommandGenerator::DoReadFileData() {
  SetStatus("Reading File...");
  action = kCommandReadingData;
  int first = requestElement, last = requestElement;
  counters.elementsTotal = 1;
  counters.elementsDone = 0;
  // Any negative index selects the whole package. When it is empty, last becomes -1, the loop does
  // not run and the result is 0.
  if (requestElement < 0) {
    first = 0;
    last = printerPackage.Count() - 1;
    counters.elementsTotal = printerPackage.Count();
  }
  ResultCode remembered = 0;
  for (int index = first; index <= last; ++index, ++counters.elementsDone) {
    CELEMENT* element = printerPackage.GetAt(index);
    if (!element) continue;
    counters.unitsTotal = static_cast<std::int32_t>(element->size);
    counters.unitsDone = 0;
    if (element->HasData() || element->protectedFlag == 1) continue;
    const int location = element->location;
    // These three refusals end the whole request and leave earlier elements with their data,
    // whereas a failed flash read is remembered and the loop goes on.
    if (!LocationPresent(location)) return kLocationNotPresent;
    if (!printerPackage.tableRead[location]) return kTableNotUpToDate;
    if (element->address == -1) return kAddressNotAllocated;
    try {
      element->data.emplace(element->size, 0);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
    // The buffer is sized in bytes but ReadFlash counts units, two bytes each on word-addressed
    // flash, hence UnitsOf. Packet size 0 selects the link's maximum.
    ResultCode r = link.ReadFlash(location, static_cast<std::uint32_t>(element->address), layout.UnitsOf(*element, location),
                                  element->data->data(), 0);
    if (r != 0) {
      // A partly filled buffer would pass for loaded data and be skipped by the next request.
      element->data.reset();
      remembered = r;
    }
  }
  return remembered;
}

}  // namespace varrow
