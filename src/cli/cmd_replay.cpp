#include <unistd.h>

#include <chrono>
#include <iostream>

#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/progress_printer.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "package/element.h"
#include "ports/port_problem.h"
#include "results/string_table.h"
#include "update/replay.h"
#include "update/update_log.h"

namespace varrow::cli {
namespace {

std::string Locations(std::uint8_t flags) {
  std::string text;
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH})
    if (flags >> location & 1) text += (text.empty() ? "" : ", ") + std::string(LocationName(location));
  return text.empty() ? "no location" : text;
}

const CommandSyntax kSyntax = {"varrow-cli replay", "FILE.QOR_Package.bin",
                               "Reflash a printer with the packets that an update wrote with --output-binary.",
                               {kPortOption, kSettingsOption}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const Args& args = o.operands;
  const std::string portOption = o.Value("port");
  if (args.size() != 1 || portOption.empty())
    return ReportUsageError(kSyntax, "replay needs --port PORT and one output binary file");
  ApplySettingsFile(nullptr, o.Value("settings"));

  // The whole file is read and checked before anything is sent to the printer.
  ReplayFile file;
  std::string problem;
  if (const ResultCode r = LoadReplayFile(args[0], file, problem); r != 0) {
    std::cerr << args[0] << ": refused, nothing was sent: " << problem << " (" << ResultText(r) << ")\n";
    return 1;
  }
  std::cout << args[0] << ": " << file.records.size() << " packets: " << file.erases << " erases, " << file.blocks
            << " program blocks, " << file.dataPackets << " data packets (" << Locations(file.locations) << ")\n";

  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portOption, kind, error);
  if (!port) return ReportUsageError(kSyntax, error);
  ScopedTerminalDialogs dialogs;
  ProgressPrinter printer(std::cout, STDOUT_FILENO);
  ResultCode result = 0;
  const auto started = std::chrono::steady_clock::now();
  {
    MonitorLink link;
    result = ReplayToPrinter(link, port.get(), file, problem, [&](const ReplayProgress& p) {
      ProgressTexts texts;
      texts.statusText = p.status;
      texts.showProgress = true;
      texts.progressPercent = p.recordsTotal != 0 ? static_cast<int>(100 * p.recordsDone / p.recordsTotal) : 0;
      printer.Show(texts);
    });
  }
  printer.End();
  if (result == 0) {
    std::cout << "The printer was reflashed with " << args[0] << "\n";
    return 0;
  }
  std::cout << "Replay failed: " << problem << "\n"
            << FormatLine(LoadText(kTextErrorCode).c_str(), result) << " " << ResultText(result) << "\n";
  if (problem == LoadText(kTextConnectFailed))
    ReportConnectionProblem(port.get(), ConnectionProblem(*port, SecondsSince(started)), nullptr);
  return 1;
}

const Registrar registrar({"replay", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
