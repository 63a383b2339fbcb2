/*
 * Runs a printer update for the command line, from the checks made beforehand to the exit status.
 * CheckUpdateFile and CheckOutputBinary can turn a run down before the printer is involved.
 * UpdateOnePrinter applies the settings, makes the port, hands it to a fresh engine, lets the
 * caller set options and requests the update. ShowRequestedUpdate then waits on the message
 * window, draws progress meanwhile and turns the final state into text or JSON. WriteOutcomeFields
 * and PrintOutcome read results the engine holds after its update, so they belong after that wait.
 */
#include "cli/update_runner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "cli/port_option.h"
#include "cli/progress_printer.h"
#include "cli/terminal_dialogs.h"
#include "package/package.h"
#include "platform/config.h"
#include "platform/interrupt.h"
#include "platform/pld_settings.h"
#include "platform/program_dir.h"
#include "ports/port_problem.h"
#include "results/string_table.h"
#include "update/pld_monitor.h"

namespace varrow::cli {

// Ownership of the port passes to this call, so the caller's pointer is empty afterwards. The
// window is kept by address and has to outlive the engine.
void UsePortForUpdate(CUpdateEngine& engine, std::unique_ptr<CPort> port, PortType kind, const std::string& name,
                      MessageQueue& window) {
  engine.wizardWindow = &window;
  engine.appDirectory = ProgramDirectory();
  engine.UsePort(std::move(port), kind, name);
}

// An empty `problem` stands for success. A package is loaded into a throwaway object, so no engine
// is needed for the check; a plain file is just opened, under the size limit kFirmwareFileLimit.
bool CheckUpdateFile(const std::string& path, bool package) {
  std::string problem;
  if (package) {
    CPackage check;
    if (check.Load(path) != kSuccess) problem = check.LastResultText();
  } else if (CInputFile file; !file.Open(path, kFirmwareFileLimit)) {
    problem = ResultText(file.Refusal().Code(), file.Refusal().Text());
  }
  if (problem.empty()) return true;
  std::cerr << path << ": " << problem << "; nothing was sent to the printer\n";
  return false;
}

namespace {

// Why a file could not be created or written at `path` (the system's words), or empty when it
// can; a file that did not exist is not left behind.
std::string OutputFileProblem(const std::string& path) {
  // Never opened when it could not be replaced: a FIFO would hold the open for ever.
  if (const int refused = file_io::Replaceable(path); refused != 0)
    return FileRefusal{FileRefusal::kNotAFile, refused}.Text();
  // The error_code overload answers false on trouble instead of throwing.
  std::error_code error;
  const bool existed = std::filesystem::exists(path, error);
  // Cleared so that a failed open cannot be explained by an older error; if fopen sets none, EIO
  // stands in below.
  errno = 0;
  // Append mode tests the right to write without emptying a file that is already there; "wb" would
  // truncate it.
  std::FILE* file = std::fopen(path.c_str(), existed ? "ab" : "wb");
  if (!file) return std::strerror(errno != 0 ? errno : EIO);
  std::fclose(file);
  if (!existed) std::remove(path.c_str());
  return "";
}

}  // namespace

bool CheckOutputBinary(const std::string& path) {
  if (path.empty()) return true;
  const std::string problem = OutputFileProblem(path);
  if (problem.empty()) return true;
  std::cerr << "varrow-cli: the output binary file " << path << " cannot be written: " << problem
            << "; nothing was sent to the printer\n";
  return false;
}

int UpdateOnePrinter(const CommandSyntax& syntax, const ParsedOptions& options, std::optional<int> answer,
                     const std::function<bool(CUpdateEngine&)>& setUp) {
  // front() needs at least one value, so the option must have been checked as present before this
  // call.
  const std::string portOption = options.Values("port").front();
  CatchInterrupts();
  // The engine's threads post to the window until the engine is gone, so it outlives the engine.
  MessageQueue window;
  CUpdateEngine engine;
  // Applied before `setUp` runs, so options set there come last.
  ApplySettingsFile(&engine, options.Value("settings"));
  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portOption, kind, error);
  if (!port) return ReportUsageError(syntax, error);
  // Lives until the return, so questions asked during `setUp` and during the update both get
  // `answer`.
  ScopedTerminalDialogs dialogs(answer);
  UsePortForUpdate(engine, std::move(port), kind, portOption, window);
  if (!setUp(engine)) return 1;
  engine.RequestUpdate();
  return ShowRequestedUpdate(engine, window, options.Has("json"), options.Has("verbose"));
}

// The platform settings are loaded even without a path; the PLD part comes just from a named file.
// With a null engine its problems are still printed, but the settings go nowhere.
void ApplySettingsFile(CUpdateEngine* engine, const std::string& path) {
  LoadPlatformConfig(PlatformSettingsFiles(ProgramDirectory(), path));
  if (path.empty()) return;
  std::string problems;
  PldSettings pld = LoadPldSettings(path, &problems);
  if (!problems.empty()) std::cerr << problems;
  if (engine) engine->pldMonitor.SetPldSettings(pld);
}

// An empty problem writes nothing, so the JSON fields are absent rather than empty. A null `port`
// merely rules out "permissionProblem".
void ReportConnectionProblem(const CPort* port, const std::string& problem, JsonWriter* json) {
  if (problem.empty()) return;
  std::cerr << problem << "\n";
  if (!json) return;
  json->Field("connectionProblem", problem);
  if (port && IsPermissionProblem(*port)) json->Field("permissionProblem", problem);
}

int SecondsSince(std::chrono::steady_clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Adding 500 before the integer division rounds to the nearest second: 1499 ms gives 1999 / 1000
  // = 1, 1500 ms gives 2000 / 1000 = 2.
  return static_cast<int>((ms.count() + 500) / 1000);
}

namespace {

const char* CheckName(VerifyCheck check) {
  switch (check) {
    case VerifyCheck::kEntryAndData:
      return "entry and data";
    case VerifyCheck::kProtected:
      return "entry only (protected: the monitor does not give its data back)";
    case VerifyCheck::kEnciphered:
      return "entry only (enciphered: its data is not compared)";
    default:
      return "entry only (not programmed by this update)";
  }
}

// The JSON spelling of the cases CheckName words for people. A new VerifyCheck value falls to the
// default in both, so it needs a case in each.
const char* CheckKey(VerifyCheck check) {
  switch (check) {
    case VerifyCheck::kEntryAndData:
      return "entryAndData";
    case VerifyCheck::kProtected:
      return "protected";
    case VerifyCheck::kEnciphered:
      return "enciphered";
    default:
      return "entryOnly";
  }
}

std::string MonitorVersionText(const CUpdateEngine& engine) {
  // Two zero bytes count as no version known, and PrintOutcome then leaves the line out.
  if (engine.monitorVersion[0] == 0 && engine.monitorVersion[1] == 0) return "";
  char text[64];
  // load() is needed because a variadic call does not convert an atomic to its value. Bytes 0x01
  // and 0x0A print as "01h, 0Ah".
  std::snprintf(text, sizeof text, "Printer monitor version: %02Xh, %02Xh.", engine.monitorVersion[0].load(),
                engine.monitorVersion[1].load());
  return text;
}

}  // namespace

// Adds to an object the caller has opened and must close, so the caller can put fields of its own
// beside these.
void WriteOutcomeFields(JsonWriter& json, const CUpdateEngine& engine, bool ok) {
  json.Field("succeeded", ok);
  // A failure without a code of its own (a verification mismatch, no port) has none to give.
  const ResultCode result = ok ? kSuccess : engine.finishResult;
  json.Key("result");
  // With `ok` false and finishResult still kSuccess, the number would read as a success; both
  // fields become null instead.
  if (ok || result != kSuccess)
    json.Int(result).Field("resultText", ResultText(result));
  else
    json.Null().Key("resultText").Null();
  json.Field("title", ok ? LoadText(kTextUpdated) : engine.finishTitle)
      .Field("details", ok ? "" : engine.finishDetails);
  // Written even when both bytes are zero, unlike in the text output.
  json.Key("monitorVersion").BeginArray().Int(engine.monitorVersion[0]).Int(engine.monitorVersion[1]).EndArray();
  json.Key("log");
  if (engine.lastLogPath.empty())
    json.Null();
  else
    json.String(engine.lastLogPath);
  if (!engine.lastLogProblem.empty()) json.Field("logProblem", engine.lastLogProblem);
  // The array depends on the option, not on its contents: an empty one says that verification was
  // asked for and lists nothing, a missing one that it was not asked for.
  if (engine.verify) {
    json.Key("verified").BeginArray();
    for (const VerifiedElement& v : engine.verifiedElements) {
      json.BeginObject()
          .Field("name", v.name)
          .Field("location", LocationName(v.location))
          .Field("check", CheckKey(v.check));
      // The other checks compare no data, so they have no CRC to give.
      if (v.check == VerifyCheck::kEntryAndData) json.Field("dataCrc", static_cast<int>(v.dataCrc));
      json.EndObject();
    }
    json.EndArray();
  }
  if (engine.skipUnchanged) {
    json.Key("skipped").BeginArray();
    for (const SkippedElement& s : engine.skippedElements)
      json.BeginObject()
          .Field("name", s.name)
          .Field("location", LocationName(s.location))
          .Field("check", s.dataChecked ? "entryAndData" : "protected")
          .EndObject();
    json.EndArray();
  }
  if (!ok) ReportConnectionProblem(engine.port, engine.connectionProblem, &json);
  // Present just on failure; its absence does not prove that an output binary was requested.
  if (engine.outputBinaryFailed) json.Field("outputBinaryWritten", false);
}

void PrintOutcome(const CUpdateEngine& engine, bool ok) {
  if (ok) {
    std::cout << LoadText(kTextUpdated) << "\n";
    if (engine.outputBinaryFailed)
      std::cout << "The printer was updated, but the output binary file " << engine.outputBinaryPath
                << " was not written.\n";
  } else {
    // The title may bring its own line end; one is added just when it is missing, so no blank line
    // appears.
    std::cout << TerminalText(engine.finishTitle, true)
              << (engine.finishTitle.empty() || engine.finishTitle.back() == '\n' ? "" : "\n");
    if (!engine.finishDetails.empty()) std::cout << TerminalText(engine.finishDetails, true) << "\n";
  }
  if (!engine.verifiedElements.empty()) {
    std::cout << "Verified against the printer:\n";
    for (const VerifiedElement& v : engine.verifiedElements)
      std::cout << "  " << TerminalText(v.name) << " (" << LocationName(v.location) << "): " << CheckName(v.check)
                << "\n";
  }
  if (!engine.skippedElements.empty()) {
    std::cout << "Skipped, unchanged in the printer:\n";
    for (const SkippedElement& s : engine.skippedElements)
      std::cout << "  " << s.name << " (" << LocationName(s.location) << ")"
                << (s.dataChecked ? "" : ": protected, judged by its table entry") << "\n";
  }
  if (const std::string version = MonitorVersionText(engine); !version.empty()) std::cout << version << "\n";
  if (!engine.lastLogPath.empty()) std::cout << "Log: " << engine.lastLogPath << "\n";
}

// RequestUpdate must have been called before, as this method merely waits. An interrupt changes
// the ending: the outcome goes to standard error and the signal decides the exit status.
int ShowRequestedUpdate(CUpdateEngine& engine, MessageQueue& window, bool json, bool verbose) {
  // With `json`, standard output must hold nothing but the document. The descriptor given to the
  // printer has to belong to the same stream, since it decides the drawing style.
  std::ostream& progress = json ? std::cerr : std::cout;
  ProgressPrinter printer(progress, json ? STDERR_FILENO : STDOUT_FILENO);
  bool abortSent = false;
  const bool ok = engine.WaitForUpdate(window, [&](const ProgressTexts& p) {
                    // The callback runs repeatedly while the signal stays set; the flag keeps
                    // Abort to one call. The wait goes on until the engine reports its end.
                    if (InterruptSignal() != 0 && !abortSent) {
                      abortSent = true;
                      engine.Abort();
                    }
                    printer.Show(p);
                  }) == MSG_UPDATE_SUCCEEDED;
  // The last callback may have come before the final state, so that state is drawn once more
  // before the line is ended.
  printer.Show(engine.Progress());
  printer.End();
  // The worker has finished, so its log text is no longer written.
  if (verbose) std::cerr << TerminalText(engine.lastLogText, true) << std::flush;
  // This comes ahead of the JSON branch: an interrupted run writes no document and returns the
  // signal's status even when the update succeeded.
  if (const int signal = InterruptSignal(); signal != 0) {
    // What the engine says of the printer is all the user needs now.
    std::cerr << TerminalText(ok ? LoadText(kTextUpdated) : engine.finishTitle + ": " + engine.finishDetails, true)
              << "\n";
    if (!engine.lastLogPath.empty()) std::cerr << "Log: " << engine.lastLogPath << "\n";
    return InterruptExitStatus(signal);
  }
  // A printer that was updated while its output binary was lost still gives exit status 1.
  const bool fileWritten = !engine.outputBinaryFailed;
  if (json) {
    JsonWriter out;
    out.BeginDocument();
    WriteOutcomeFields(out, engine, ok);
    out.EndObject();
    std::cout << out.Text();
    return ok && fileWritten ? 0 : 1;
  }
  PrintOutcome(engine, ok);
  // In JSON mode WriteOutcomeFields has already reported this, so it is called here for text
  // output alone.
  if (!ok) ReportConnectionProblem(engine.port, engine.connectionProblem, nullptr);
  if (!engine.lastLogProblem.empty()) std::cerr << "Log not written: " << engine.lastLogProblem << "\n";
  return ok && fileWritten ? 0 : 1;
}

}  // namespace varrow::cli
