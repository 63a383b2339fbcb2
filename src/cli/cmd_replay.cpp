/*
 * Sends a recorded update to a printer again, packet by packet. Run loads and checks the
 * recording, makes the port, and lets ReplayToPrinter do the sending while a callback shows
 * progress and watches for an interrupt. The outcome is then reported as text or through
 * PrintJson, which also serves a recording that was refused. The port belongs to Run throughout,
 * since the connection report still needs it after the replay.
 */
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "base/json_writer.h"
#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/progress_printer.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/interrupt.h"
#include "package/element.h"
#include "ports/port_problem.h"
#include "results/string_table.h"
#include "update/replay.h"
#include "update/update_log.h"

namespace varrow::cli {
namespace {

// Each location constant is a bit number in flags, and the shift binds tighter than the &. The
// comma goes in front of a name once text holds one, so two set bits give two names with one comma
// between them.
std::string Locations(std::uint8_t flags) {
  std::string text;
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH})
    if (flags >> location & 1) text += (text.empty() ? "" : ", ") + std::string(LocationName(location));
  return text.empty() ? "no location" : text;
}

const CommandSyntax kSyntax = {"varrow-cli replay", "FILE.QOR_Package.bin",
                               "Reflash a printer with the packets that an update wrote with --output-binary.",
                               {kPortOption, kSettingsOption, kJsonOption}};

// One document for both ends: a refused file (nothing sent) and a replay that ran.
void PrintJson(const std::string& path, const ReplayFile& file, bool sent, ResultCode result,
               const std::string& problem, const CPort* port, const std::string& connection) {
  JsonWriter json;
  json.BeginDocument()
      .Field("file", path)
      .Field("succeeded", result == kSuccess)
      .Field("result", result)
      .Field("resultText", ResultText(result))
      .Field("problem", problem)
      .Field("sent", sent)
      .Field("packets", static_cast<std::uint64_t>(file.records.size()))
      .Field("erases", file.erases)
      .Field("blocks", file.blocks)
      .Field("dataPackets", file.dataPackets);
  // Gets the writer while the object is still open, so that it can add its own fields. The refused
  // case passes a null port and an empty connection text.
  ReportConnectionProblem(port, connection, &json);
  json.EndObject();
  std::cout << json.Text();
}

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const Args& args = o.operands;
  const std::string portOption = o.Value("port");
  if (args.size() != 1 || portOption.empty())
    return ReportUsageError(kSyntax, "replay needs --port PORT and one output binary file");
  ApplySettingsFile(nullptr, o.Value("settings"));
  const bool json = o.Has("json");
  // With --json the readable lines move to stderr and leave stdout to the document. The printer
  // below gets the file descriptor of the same stream.
  std::ostream& out = json ? std::cerr : std::cout;

  // The whole file is read and checked before anything is sent to the printer.
  ReplayFile file;
  std::string problem;
  if (const ResultCode r = LoadReplayFile(args[0], file, problem); r != 0) {
    std::cerr << args[0] << ": refused, nothing was sent: " << problem << " (" << ResultText(r) << ")\n";
    if (json) PrintJson(args[0], file, false, r, problem, nullptr, "");
    return 1;
  }
  out << args[0] << ": " << file.records.size() << " packets: " << file.erases << " erases, " << file.blocks
            << " program blocks, " << file.dataPackets << " data packets (" << Locations(file.locations) << ")\n";

  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portOption, kind, error);
  if (!port) return ReportUsageError(kSyntax, error);
  ScopedTerminalDialogs dialogs;
  ProgressPrinter printer(out, json ? STDERR_FILENO : STDOUT_FILENO);
  ResultCode result = 0;
  // Taken before the link exists, so the time given to ConnectionProblem covers the whole attempt.
  const auto started = std::chrono::steady_clock::now();
  {
    // The link ends with this block, before the port is examined for the report.
    MonitorLink link;
    CatchInterrupts();
    result = ReplayToPrinter(link, port.get(), file, problem, [&](const ReplayProgress& p) {
      // The callback runs during the replay and turns a caught signal into an abort of both the
      // link and the port. The Aborted test keeps later progress reports from aborting again.
      if (InterruptSignal() != 0 && !link.Aborted()) {
        link.Abort();
        port->Abort();
      }
      ProgressTexts texts;
      texts.statusText = p.status;
      texts.showProgress = true;
      // Multiplying before dividing keeps the integer percentage: 1 of 3 records gives 33, where
      // the other order would give 0. A total of 0 shows 0 instead of dividing by zero.
      texts.progressPercent = p.recordsTotal != 0 ? static_cast<int>(100 * p.recordsDone / p.recordsTotal) : 0;
      printer.Show(texts);
    });
  }
  printer.End();
  // An interrupt is looked at before the result, so it decides the exit status whatever
  // ReplayToPrinter returned.
  if (const int signal = InterruptSignal(); signal != 0) {
    std::cerr << "Replay aborted by the user: the printer may be left in its monitor; run the replay again\n";
    return InterruptExitStatus(signal);
  }
  // The cause of a failed connection is looked into when the problem is exactly the connect-failed
  // text; other failures leave it empty.
  const std::string connection =
      problem == LoadText(kTextConnectFailed) ? ConnectionProblem(*port, SecondsSince(started)) : std::string();
  if (json) PrintJson(args[0], file, true, result, problem, port.get(), connection);
  if (result == kSuccess) {
    out << "The printer was reflashed with " << args[0] << "\n";
    return 0;
  }
  out << "Replay failed: " << problem << "\n"
      << FormatLine(LoadText(kTextErrorCode).c_str(), result) << " " << ResultText(result) << "\n";
  // With --json the connection problem is already in the document.
  if (!json) ReportConnectionProblem(port.get(), connection, nullptr);
  return 1;
}

const Registrar registrar({"replay", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
