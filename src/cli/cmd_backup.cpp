/*
 * Saves a printer's elements to a package file and reports what was saved and what was left out.
 * Run checks the options, makes the port and hands BackupPrinter a callback that shows progress
 * and turns an interrupt into an abort. The outcome then goes to PrintJson or PrintText. A
 * finished backup exits with 0 or 1; an interrupted one takes its status from the signal.
 */
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "base/json_writer.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/progress_printer.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/interrupt.h"
#include "ports/port_problem.h"
#include "results/string_table.h"
#include "update/backup.h"

namespace varrow::cli {
namespace {

void PrintJson(const std::string& file, const BackupOutcome& outcome, const CPort* port, const std::string& problem) {
  // Both lists share this shape, except that saved elements end with their CRC and left-out ones
  // with the reason.
  auto list = [](JsonWriter& json, const std::vector<BackupElement>& elements, bool withReason) {
    json.BeginArray();
    for (const BackupElement& e : elements) {
      json.BeginObject()
          .Field("name", e.name)
          .Field("type", TypeName(e.type))
          .Field("location", LocationName(e.location))
          .Field("size", e.size);
      if (withReason)
        json.Field("reason", e.reason);
      else
        json.Field("crc", static_cast<int>(e.crc));
      json.EndObject();
    }
    json.EndArray();
  };
  JsonWriter json;
  json.BeginDocument()
      .Field("file", file)
      .Field("succeeded", outcome.result == 0)
      .Field("result", outcome.result)
      .Field("resultText", ResultText(outcome.result))
      .Field("problem", outcome.problem)
      .Field("architecture", ArchitectureName(outcome.architecture));
  json.Key("saved");
  list(json, outcome.saved, false);
  json.Key("leftOut");
  list(json, outcome.leftOut, true);
  // The writer is passed on while the object is still open, so that what is added lands in this
  // document.
  ReportConnectionProblem(port, problem, &json);
  json.EndObject();
  std::cout << json.Text();
}

void PrintText(const std::string& file, const BackupOutcome& outcome) {
  if (outcome.result != 0) {
    std::cout << "Backup failed: " << TerminalText(outcome.problem, true) << "\n";
    return;
  }
  std::cout << file << ": " << outcome.saved.size() << (outcome.saved.size() == 1 ? " element" : " elements")
            << " saved (" << ArchitectureName(outcome.architecture) << ")\n";
  // Line ends in a name are escaped here, unlike in the problem text above, so that each element
  // keeps to one line.
  for (const BackupElement& e : outcome.saved)
    std::cout << "  " << TerminalText(e.name) << "  " << TypeName(e.type) << "  " << LocationName(e.location) << "  "
              << e.size << " bytes\n";
  if (outcome.leftOut.empty()) return;
  std::cout << outcome.leftOut.size() << (outcome.leftOut.size() == 1 ? " element" : " elements") << " left out:\n";
  for (const BackupElement& e : outcome.leftOut)
    std::cout << "  " << TerminalText(e.name) << "  " << TypeName(e.type) << "  " << LocationName(e.location) << ": "
              << TerminalText(e.reason) << "\n";
}

const CommandSyntax kSyntax = {"varrow-cli backup",
                               "OUT.QOR_Package",
                               "Save what a printer holds as a package: every element whose data the monitor\n"
                               "gives back (protected ones are listed and left out).",
                               {kPortOption, kSettingsOption, kJsonOption}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const Args& args = o.operands;
  const std::string portOption = o.Value("port");
  const bool json = o.Has("json");
  if (args.size() != 1 || portOption.empty())
    return ReportUsageError(kSyntax, "backup needs --port PORT and one output file");
  ApplySettingsFile(nullptr, o.Value("settings"));
  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portOption, kind, error);
  if (!port) return ReportUsageError(kSyntax, error);
  ScopedTerminalDialogs dialogs;

  // With --json, progress moves to standard error so that it does not mix with the document; the
  // descriptor has to match the stream.
  std::ostream& progressOut = json ? std::cerr : std::cout;
  ProgressPrinter printer(progressOut, json ? STDERR_FILENO : STDOUT_FILENO);
  BackupOutcome outcome;
  // Taken before the backup so that ConnectionProblem can be told how long the attempt lasted.
  const auto started = std::chrono::steady_clock::now();
  CatchInterrupts();
  {
    // The generator lives in this inner block and is gone before the outcome is judged; `outcome`
    // is declared outside to survive it.
    CommandGenerator generator;
    auto wait = [&] {
      WaitForGenerator(generator, [&](const CommandProgress& p) {
        // The callback may run many times after the signal; testing Aborted() keeps it from
        // repeating the abort of link and port.
        if (InterruptSignal() != 0 && !generator.link.Aborted()) {
          generator.link.Abort();
          port->Abort();
        }
        ProgressTexts texts;
        texts.statusText = p.status;
        texts.showProgress = true;
        // A total of 0 shows 0 percent instead of dividing by it. 100LL widens the product:
        // 30,000,000 of 40,000,000 units makes 3,000,000,000 on the way to 75, too much for a
        // 32-bit int.
        texts.progressPercent = p.unitsTotal != 0 ? static_cast<int>(100LL * p.unitsDone / p.unitsTotal) : 0;
        printer.Show(texts);
      });
    };
    outcome = BackupPrinter(generator, port.get(), args[0], wait);
  }
  printer.End();
  // An interrupt outranks the outcome, so neither report is printed after one.
  if (const int signal = InterruptSignal(); signal != 0) {
    std::cerr << "Backup aborted by the user: " << args[0] << " was not written\n";
    return InterruptExitStatus(signal);
  }
  // Matched by text: the closer diagnosis is made just when the problem is exactly the
  // connect-failed string, and stays empty for other failures.
  const std::string problem =
      outcome.problem == LoadText(kTextConnectFailed) ? ConnectionProblem(*port, SecondsSince(started)) : std::string();
  if (json) {
    PrintJson(args[0], outcome, port.get(), problem);
  } else {
    PrintText(args[0], outcome);
    ReportConnectionProblem(port.get(), problem, nullptr);
  }
  return outcome.result == 0 ? 0 : 1;
}

const Registrar registrar({"backup", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
