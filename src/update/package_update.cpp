#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "base/atomic_file.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/local_time.h"
#include "ports/port_problem.h"
#include "results/crc16.h"
#include "results/string_table.h"
#include "update/custom_params.h"
#include "update/custom_params_rescue.h"
#include "update/custom_params_restore.h"
#include "update/update_engine.h"

namespace varrow {
namespace {

std::string LocalDateTime() {
  std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  char buffer[128];
  std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y  %H:%M:%S", &local);
  return buffer;
}

// Where an element that replaces all of a type's elements in the printer package goes: where
// the first of them was, before the element that followed it and survived. Null: at the end of
// what survived.
struct ReplacedPlace {
  std::int32_t type = 0;
  // Points into the printer package, so this element has to stay there until
  // PutReplacementsInPlace has used it.
  const CELEMENT* before = nullptr;
};

int IndexOf(const CPackage& package, const CELEMENT* element) {
  for (int i = 0; i < package.Count(); ++i)
    if (package.GetAt(i) == element) return i;
  return -1;
}

int CountOfType(const CPackage& package, std::int32_t type) {
  int count = 0;
  for (const auto& e : package.Elements()) count += e->type == type ? 1 : 0;
  return count;
}

// Called after the replaced types were removed; `typesBefore` lists the types of the printer
// package before. Removal goes by whole types, so a type that is gone was replaced. The printer's
// custom parameters are never an anchor: the merge may still remove them.
std::vector<ReplacedPlace> FindReplacedPlaces(const std::vector<std::int32_t>& typesBefore, const CPackage& printer) {
  std::vector<ReplacedPlace> places;
  auto gone = [&](std::int32_t type) { return CountOfType(printer, type) == 0; };
  // Counts the survivors passed so far, which is also the index in `printer` of the next one, as
  // removal keeps the order. Types A, X, B, X, C with X gone leave A, B, C: the first X is met
  // with survivors = 1, so its anchor is B. The second X is skipped, as its type is known.
  int survivors = 0;
  for (std::size_t i = 0; i < typesBefore.size(); ++i) {
    const std::int32_t type = typesBefore[i];
    if (!gone(type)) {
      ++survivors;
      continue;
    }
    bool known = false;
    for (const ReplacedPlace& p : places) known = known || p.type == type;
    if (known) continue;
    ReplacedPlace place;
    place.type = type;
    for (int k = survivors; k < printer.Count() && !place.before; ++k)
      if (printer.GetAt(k)->type != PARAMS_CUSTOM) place.before = printer.GetAt(k);
    places.push_back(place);
  }
  return places;
}

// Moves the first element of each replaced type, appended from `firstAppended` on, to its place;
// those placed at the end of what survived keep their order.
void PutReplacementsInPlace(CPackage& printer, const std::vector<ReplacedPlace>& places, int firstAppended) {
  // Appended elements from `end` on still wait for their place; those before it are settled. With
  // A, B, C surviving and X appended at 3, an anchor B gives target 1: X moves up by 2, the order
  // is A, X, B, C, and `end` becomes 4.
  int end = firstAppended;
  for (const ReplacedPlace& place : places) {
    PackagePosition position;
    CELEMENT* replacement = printer.FindByType(position, place.type);
    // Removal by category can take out types that the file does not bring, so a place may have no
    // replacement.
    if (!replacement) continue;
    const int target = place.before ? IndexOf(printer, place.before) : end;
    int from = IndexOf(printer, replacement);
    if (target < 0 || from < end) continue;
    while (from > target) {
      // Move takes a signed 8-bit distance, so a long way is covered in parts: 300 places go as
      // 127, 127 and 46. `position` has to follow the element from one part to the next.
      const int step = std::min(from - target, 127);
      printer.Move(position, static_cast<std::int8_t>(-step));
      from -= step;
    }
    ++end;
  }
}

// Each kind of content the file brings replaces that kind in the printer's package.
std::vector<ReplacedPlace> RemoveReplacedContents(CPackage& fresh, CPackage& printer, UpdateLog& updateLog) {
  // Noted before anything is removed, because the places can be found only by comparing the old
  // order with what is left.
  std::vector<std::int32_t> typesBefore;
  for (const auto& e : printer.Elements()) typesBefore.push_back(e->type);
  auto step = [&](bool has, const char* yes, const char* no, const std::function<void()>& remove) {
    if (has) {
      remove();
      updateLog.AppendLog("%s", yes);
    } else {
      updateLog.AppendLog("%s", no);
    }
  };
  auto hasType = [&](std::int32_t type) {
    PackagePosition position;
    return fresh.FindByType(position, type) != nullptr;
  };
  step(fresh.HasFirmware(), "    - File has firmware: yes", "    - File has firmware: no",
       [&] { printer.RemoveByCategory(CATEGORY_FIRMWARE); });
  // These two types form one group: either of them in the file removes both from the printer's
  // package. The custom parameters have no step here, since they are merged and not replaced.
  step(hasType(FONT) || hasType(FONT_DL), "    - File has FONT: yes", "    - File has FONT or FONT_DL: no", [&] {
    printer.RemoveAllOfType(FONT);
    printer.RemoveAllOfType(FONT_DL);
  });
  step(hasType(FONT_A), "    - File has FONT_A: yes", "    - File has FONT_A: no",
       [&] { printer.RemoveAllOfType(FONT_A); });
  step(hasType(FONT_B), "    - File has FONT_B: yes", "    - File has FONT_B: no",
       [&] { printer.RemoveAllOfType(FONT_B); });
  step(hasType(FONT_EXT), "    - File has FONT_EXT: yes", "    - File has FONT_EXT: no",
       [&] { printer.RemoveAllOfType(FONT_EXT); });
  step(fresh.HasPlugins(), "    - File has plugins: yes", "    - File has plugins: no",
       [&] { printer.RemoveByCategory(CATEGORY_PLUGIN); });
  step(fresh.HasParamsFact(), "    - File has param fact: yes", "    - File has param fact: no",
       [&] { printer.RemoveByCategory(CATEGORY_PARAMS_FACT); });
  // Must run before the new elements are appended: a type that came back would no longer count as
  // gone.
  return FindReplacedPlaces(typesBefore, printer);
}

}  // namespace

void CUpdateEngine::FailWithCode(ResultCode code, const std::string& note) {
  finishResult = code;
  finishTitle = LoadText(kTextProgrammingError) + "\n";
  finishDetails = FormatLine(LoadText(kTextErrorCode).c_str(), code) + "\n" + ResultText(code);
  updateLog.AppendLog("Error: %s", finishDetails.c_str());
  // A line of its own: the log's lines have a length limit.
  if (!note.empty()) {
    finishDetails += "\n" + note;
    updateLog.AppendLog("%s", note.c_str());
  }
  Finish(MSG_UPDATE_FAILED);
}

void CUpdateEngine::runPackageUpdate() {
  BeginPackageUpdate();
  CommandGenerator& generator = commandGenerator;
  if (ConnectToMonitor() && ReadPrinterTables()) {
    const bool merged = manualMode ? RunManualMode() : RunPackageMode();
    if (merged) SavePrinterPackage();
  }
  // SavePrinterPackage registers a local buffer for recording and returns early on a failed save
  // or verification; this withdraws the buffer for those paths.
  if (!generator.IsBusy()) generator.SetOutputArray(nullptr);
  generator.SetLogTarget(nullptr, "", "");
}

void CUpdateEngine::BeginPackageUpdate() {
  updateLog.AppendLog("Starting to update GVN type printer: %s", LocalDateTime().c_str());
  verifiedElements.clear();
  skippedElements.clear();
  outputBinaryFailed = false;
  // SavePrinterPackage only adds to these, so they have to start from zero on each run.
  fontACount = fontBCount = fontCount = 0;
  {
    std::lock_guard<std::mutex> lock(textMutex);
    texts.pldMode = texts.showTotal = false;
    texts.totalPercent = texts.progressPercent = 0;
    texts.showProgress = true;
  }
  // The generator's own messages go into the same log text, marked by the prefix, until
  // runPackageUpdate takes the target away again.
  commandGenerator.SetLogTarget(&updateLog.Text(), "# MONITOR # ", "\n");
}

bool CUpdateEngine::ConnectToMonitor() {
  CommandGenerator& generator = commandGenerator;
  updateLog.AppendLog("Connecting to monitor");
  connectionProblem.clear();
  // Taken before the wait for the thread, so the time given with the cause includes that wait.
  const std::uint32_t connectStart = TickMs();
  // The generator refuses requests until its thread runs; an update asked for right after start-up
  // must not fail for that.
  generator.WaitUntilStarted(5000);
  generator.AsyncConnect(port, true, 0);
  WaitForCommand();
  if (FailIfAborted()) return false;
  // A monitor newer than this program answers, and the link stays open, but what it would do
  // with our commands is unknown: nothing is written to it.
  const ResultCode connected = generator.lastResult.load();
  const bool unsupported = generator.link.IsConnected() && connected == kMonitorVersionNewer;
  if (!generator.link.IsConnected() || unsupported) {
    finishTitle = LoadText(kTextConnectFailed);
    finishDetails.clear();
    if (unsupported)
      finishDetails = FormatLine(LoadText(kTextErrorCode).c_str(), connected) + "\n" + ResultText(connected);
    updateLog.AppendLog("Error: %s", finishTitle.c_str());
    if (unsupported) updateLog.AppendLog("%s", finishDetails.c_str());
    // A monitor that is too new did answer, so the port is not to blame and no cause is looked
    // for. The seconds are rounded to the nearest: 1499 ms gives 1, 1500 ms gives 2.
    if (!unsupported && port) {
      connectionProblem = ConnectionProblem(*port, static_cast<int>((TickMs() - connectStart + 500) / 1000));
      updateLog.AppendLog("Cause: %s", connectionProblem.c_str());
    }
    Finish(MSG_UPDATE_FAILED);
    return false;
  }
  std::uint8_t first = 0, second = 0;
  generator.MonitorVersion(first, second);
  monitorVersion[0] = first;
  monitorVersion[1] = second;
  return true;
}

bool CUpdateEngine::ReadPrinterTables() {
  {
    std::lock_guard<std::mutex> lock(textMutex);
    texts.showTotal = texts.showProgress = true;
  }
  updateLog.AppendLog("AsyncUpdateAll");
  commandGenerator.AsyncUpdateAll();
  WaitForCommand();
  // Only an abort stops the update here. In package mode an unread table is judged later by
  // CheckTablesInHand, since it matters only if the update touches that location.
  return !FailIfAborted();
}

void CUpdateEngine::SavePrinterPackage() {
  CommandGenerator& generator = commandGenerator;
  CPackage& printer = generator.printerPackage;
  printer.RemoveInvalid();
  const int incompatible = printer.CountIncompatible(false, true);
  for (int i = 0; i < printer.Count(); ++i) {
    const CELEMENT* e = printer.GetAt(i);
    if (e->type == FONT_A) ++fontACount;
    if (e->type == FONT_B) ++fontBCount;
    if (e->type == FONT) ++fontCount;
  }

  Bytes output;
  if (!generator.IsBusy()) generator.SetOutputArray(&output);
  bool force = false;
  if (incompatible != 0) {
    updateLog.AppendLog("Warning: some elements are not compatible qwith the printer");
    force = ShowMessage(
                "Some element of the package are not compatible with the printer.\nDo you want to force the update?",
                "", DialogButtons::YesNo, DialogIcon::Error, wizardWindow) == kAnswerYes;
  }
  updateLog.AppendLog("****************** Before Flash Package dump ******************");
  DumpPackage(printer);
  updateLog.AppendLog("****************** Before Flash Package dump ******************\n");
  updateLog.AppendLog("Updating the printer");
  generator.AsyncSaveAll(force);
  WaitForCommand();
  ResultCode saved = generator.lastResult.load();
  // A printer that restarted after its custom parameters were erased lost its calibration: the
  // monitor is reached again and the save finished from what is in hand.
  const CELEMENT* custom = saved != 0 ? UnwrittenCustomParams(generator) : nullptr;
  if (custom && !abortRequested.load())
    saved = SaveAgainInTheMonitor(generator, port, force, updateLog, [this] { WaitForCommand(); }, abortRequested);
  // Still not written back: the user gets the bytes, the calibration included, in a file.
  const std::string note = custom && !custom->savedInPrinter
                               ? KeepCustomParamsInFile(*custom, appDirectory, customParamsKeptName,
                                                        slots[selectedSlot.load()].portName)
                               : std::string();
  if (FailIfAborted(note)) return;

  VerifyOutcome checked;
  checked.passed = true;
  if (saved == 0 && verify) {
    checked = VerifyAfterSave(generator, updateLog, [this] { WaitForCommand(); });
    verifiedElements = checked.elements;
    if (FailIfAborted()) return;
  }
  if (saved != 0) {
    FailWithCode(saved, note);
    return;
  }
  if (!checked.passed) {
    // The printer stays in its monitor, as after a failed save, so that the update can be run again.
    updateLog.AppendLog("Error: %s", checked.problem.c_str());
    Fail(kVerifyFailedTitle, checked.problem);
    return;
  }
  updateLog.AppendLog("done...");
  WriteOutputBinary(output, custom != nullptr);
  if (!generator.IsBusy())
    generator.lastResult = generator.link.LeaveMonitor();
  else
    generator.lastResult = kProcessRunning;
  if (printFontTest) PrintFontTest();
  Finish(MSG_UPDATE_SUCCEEDED);
}

bool CUpdateEngine::FailIfAborted(const std::string& note) {
  if (!abortRequested.load()) return false;
  finishTitle = kAbortedTitle;
  finishDetails = commandGenerator.link.IsConnected() ? kAbortedInMonitor : kAbortedUnchanged;
  updateLog.AppendLog("Error: aborted by the user: %s", finishDetails.c_str());
  if (!note.empty()) {
    finishDetails += "\n" + note;
    updateLog.AppendLog("%s", note.c_str());
  }
  Finish(MSG_UPDATE_FAILED);
  return true;
}

// Returns false in every case, so that a check can end with `return RefuseBeforeErase(...)`. It
// may be used only before AsyncSaveAll, because its text promises that nothing was written.
bool CUpdateEngine::RefuseBeforeErase(const std::string& why) {
  finishTitle = kNotUpdatedTitle;
  finishDetails = why + " Nothing was written to the printer.";
  updateLog.AppendLog("Error: %s", finishDetails.c_str());
  // Nothing was erased: the printer restarts into its own firmware as it was.
  if (!commandGenerator.IsBusy()) commandGenerator.link.LeaveMonitor();
  Finish(MSG_UPDATE_FAILED);
  return false;
}

bool CUpdateEngine::CheckTablesInHand(const CPackage& fresh, bool touchesCustom) {
  const CommandGenerator& generator = commandGenerator;
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH}) {
    // A location that is absent, was read, or has an erased table hides nothing, so it cannot hold
    // up the update.
    if (!generator.LocationPresent(location) || generator.printerPackage.tableRead[location] ||
        generator.TableErased(location))
      continue;
    // An unread table may be the one that lists the custom parameters, so when those are touched
    // every unread location counts. Otherwise only the file's own locations do: a file with DSP
    // elements alone is refused for an unread DSP table, but not for an unread kiosk one.
    bool touched = touchesCustom;
    for (const auto& e : fresh.Elements()) touched = touched || e->location == location;
    if (!touched) continue;
    const ResultCode why = generator.TableResult(location);
    return RefuseBeforeErase(FormatLine("The file entry table of %s could not be read (Error Code=%08Xh: %s), so "
                                        "what the printer holds there, its calibration included, is not known.",
                                        LocationName(location), why, ResultText(why).c_str()));
  }
  return true;
}

// Has to run after AsyncUpdateAllFileData and before the merge. ValidateCustomParams takes an
// element without data for an empty block and removes it, so a failed read would pass as a printer
// without calibration.
bool CUpdateEngine::CheckCustomDataInHand() {
  for (const auto& e : commandGenerator.printerPackage.Elements()) {
    if (e->type != PARAMS_CUSTOM || e->HasData()) continue;
    const char* why = e->protectedFlag == 1 ? "its table entry marks it protected" : "reading its data failed";
    return RefuseBeforeErase(FormatLine("The printer's custom parameters (%s, %s) could not be read: %s; merging "
                                        "without them would lose the printer's calibration.",
                                        e->name.c_str(), LocationName(e->location), why));
  }
  return true;
}

void CUpdateEngine::WriteOutputBinary(Bytes& output, bool savedAgain) {
  CommandGenerator& generator = commandGenerator;
  if (generator.IsBusy()) return;
  // A save finished by a second one recorded only the second.
  const bool incomplete = savedAgain || generator.OutputIncomplete();
  generator.SetOutputArray(nullptr);
  if (outputBinaryPath.empty()) return;
  // A write that had to be retried left the recording without what was sent later: such a
  // file would reflash other printers wrongly, so it is not written.
  if (incomplete) {
    // As with a failed write: the printer is updated, the file asked for is missing.
    outputBinaryFailed = true;
    updateLog.AppendLog("Warning: output binary file not written (a retried write left it incomplete)");
    ShowMessage(
        "The output binary file was not written: a write had to be retried, so the recorded packets are incomplete.",
        "Error while saving output binary file...", DialogButtons::Ok, DialogIcon::Error, wizardWindow);
    return;
  }
  output.push_back(0x00);
  if (WriteFileAtomically(outputBinaryPath,
                          std::string_view(reinterpret_cast<const char*>(output.data()), output.size())))
    return;
  // The printer is updated all the same; the caller learns that the file is missing.
  outputBinaryFailed = true;
  updateLog.AppendLog("Warning: the printer was updated but the output binary file %s was not written",
                      outputBinaryPath.c_str());
  ShowMessage("Error", "Error while saving output binary file...", DialogButtons::Ok, DialogIcon::Error, wizardWindow);
}

bool CUpdateEngine::RunPackageMode() {
  CommandGenerator& generator = commandGenerator;
  CPackage& printer = generator.printerPackage;
  updateLog.AppendLog("\n****************** Package mode ******************");
  updateLog.AppendLog("Loading file: %s", firmwarePath.c_str());
  auto fresh = std::make_unique<CPackage>();
  if (!LoadNewPackage(*fresh)) return false;
  // Asking for a part to be removed also rewrites the printer's block, so it counts even if the
  // file brings no custom parameters.
  const bool touchesCustom = fresh->CountParamsCustom() > 0 || removeCustomParams || removeCustomCalib;
  if (!CheckTablesInHand(*fresh, touchesCustom)) return false;
  std::vector<UnchangedEntry> unchanged;
  // Looks for matches while the printer package still lists the elements that the next step takes
  // out.
  if (!FindUnchangedElements(*fresh, unchanged)) return false;
  const std::vector<ReplacedPlace> places = RemoveReplacedContents(*fresh, printer, updateLog);
  if (!MergeCustomParameters(*fresh)) return false;
  LogPackages(*fresh);
  updateLog.AppendLog("AddPackageInTail");
  // The index at which the first appended element will stand. It is taken after the merge, which
  // may have removed the printer's custom element and so shortened the package.
  const int firstAppended = printer.Count();
  printer.AddPackageInTail(*fresh);
  // A package's font A must stay ahead of the printer's font B: what replaces takes the place of
  // what it replaced.
  PutReplacementsInPlace(printer, places, firstAppended);
  if (!unchanged.empty()) skippedElements = KeepUnchanged(generator, unchanged, updateLog);
  return true;
}

bool CUpdateEngine::LoadNewPackage(CPackage& fresh) {
  // Programming what a broken file happened to yield would report success for a wrong update.
  if (ResultCode loaded = fresh.Load(firmwarePath); loaded != 0) {
    finishTitle = LoadText(kTextProgrammingError);
    finishDetails = FormatLine(LoadText(kTextFileNotValid).c_str(), firmwarePath.c_str(), loaded);
    updateLog.AppendLog("Error: %s", finishDetails.c_str());
    updateLog.AppendLog("%s", ResultText(loaded).c_str());
    Finish(MSG_UPDATE_FAILED);
    return false;
  }
  // Done at once, so that the checks and the custom parameter count that follow see only the
  // elements that remain.
  fresh.RemoveInvalid();
  return true;
}

// One custom parameter element at the most: merged with what the printer holds, or the parts
// asked for removed from it.
bool CUpdateEngine::MergeCustomParameters(CPackage& fresh) {
  CommandGenerator& generator = commandGenerator;
  CPackage& printer = generator.printerPackage;
  CCustomParamMerge merge(updateLog);
  const int customs = fresh.CountParamsCustom();
  if (customs == 1) {
    updateLog.AppendLog("    - File has param custom: yes");
    updateLog.AppendLog("Updating param structure...");
    // The merge works on the data bytes, so these are read from the printer first.
    generator.AsyncUpdateAllFileData();
    WaitForCommand();
    if (FailIfAborted() || !CheckCustomDataInHand()) return false;
    // The merged block is left in `fresh` and reaches the printer package with AddPackageInTail,
    // so the merge has to come before that call.
    if (!merge.MergeCustomParams(fresh, printer, removeCustomParams, removeCustomCalib)) {
      Fail("Error", "Custom parameters error. Read log file for more detail...");
      return false;
    }
  } else if (customs > 1) {
    finishTitle = "Error...";
    finishDetails = "Your package contains more than one custom parameter element!";
    updateLog.AppendLog("Error: Your package contains more than one custom parameter element!");
    Finish(MSG_UPDATE_FAILED);
    return false;
  } else {
    updateLog.AppendLog("    - File has param custom: no");
    if (removeCustomParams || removeCustomCalib) {
      updateLog.AppendLog("Updating param structure...");
      generator.AsyncUpdateAllFileData();
      WaitForCommand();
      if (FailIfAborted() || !CheckCustomDataInHand()) return false;
      // Without a block in the file, the printer's own element is changed where it stands in the
      // package, and no merge takes place.
      merge.RemoveCustomParts(printer, removeCustomParams, removeCustomCalib);
    }
  }
  return true;
}

// Called between the merge and the append, while the two packages can still be shown apart.
void CUpdateEngine::LogPackages(CPackage& fresh) {
  updateLog.AppendLog("****************** End of Package mode ******************\n");
  updateLog.AppendLog("****************** Start of Package dump ******************");
  updateLog.AppendLog("New package:");
  DumpPackage(fresh);
  updateLog.AppendLog("Printer package:");
  DumpPackage(commandGenerator.printerPackage);
  updateLog.AppendLog("Note: custom params are modified in the printer...");
  updateLog.AppendLog("****************** End of Package dump ******************\n");
}

// False means an abort only. When skipping is off, `unchanged` stays empty and the whole update is
// programmed.
bool CUpdateEngine::FindUnchangedElements(const CPackage& fresh, std::vector<UnchangedEntry>& unchanged) {
  if (!skipUnchanged) return true;
  if (!outputBinaryPath.empty()) {
    updateLog.AppendLog("Skip unchanged: off, the output binary records the whole update");
    return true;
  }
  updateLog.AppendLog("Looking for elements the printer holds unchanged");
  unchanged = FindUnchanged(commandGenerator, fresh, updateLog, [this] { WaitForCommand(); });
  return !FailIfAborted();
}

bool CUpdateEngine::RunManualMode() {
  CommandGenerator& generator = commandGenerator;
  CPackage& printer = generator.printerPackage;
  updateLog.AppendLog("\n****************** Manual mode ******************");
  if (allowGetData) {
    updateLog.AppendLog("Allow Get data: yes");
    updateLog.AppendLog("AsyncUpdateAllFileData");
    generator.AsyncUpdateAllFileData();
    WaitForCommand();
    if (ResultCode c = generator.lastResult.load(); c != 0) {
      FailWithCode(c);
      return false;
    }
  } else {
    updateLog.AppendLog("Allow Get data: no");
  }
  if (restoreCustomParams) {
    if (const std::string why = PutCustomParamsBlock(printer, *restoreCustomParams, updateLog); !why.empty())
      return RefuseBeforeErase(why);
  } else if (manualEditor) {
    manualEditor(printer);
  }
  printer.AddMissingParams();
  PackagePosition position;
  if (CELEMENT* custom = printer.FindByType(position, PARAMS_CUSTOM);
      custom && !custom->savedInPrinter && !custom->HasData()) {
    updateLog.AppendLog("PARAMS_CUSTOM are empty, so create an empty structure full of FF.");
    custom->data.emplace(512, 0xFF);
    // The table entry carries the data's CRC, as every programmed element's does.
    custom->crc = ElementDataCrc(custom->data->data(), custom->data->size());
    custom->encryption = DefaultEncryption(custom->type);
    custom->savedInPrinter = false;
    custom->savedInFile = false;
  }
  updateLog.AppendLog("****************** End of Manual mode ******************\n");
  return true;
}

}  // namespace varrow
