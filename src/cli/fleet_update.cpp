/*
 * Updates several printers in parallel and reports on them. UpdateFleet gives each printer a
 * Member with its own window queue and engine and readies them one after another; RunUpdates then
 * starts the engines and joins one waiting thread per printer. Each thread writes only its own
 * Member, and the reports read the members after the join, so these need no lock. Printers,
 * members, ports and progress lines share one index throughout.
 */
#include "cli/fleet_update.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "base/json_writer.h"
#include "base/text.h"
#include "cli/port_problem.h"
#include "cli/progress_printer.h"
#include "cli/update_runner.h"
#include "platform/interrupt.h"
#include "results/string_table.h"

namespace varrow::cli {
namespace {

// One printer's share of the run. The engine is declared after the window it is given, so it is
// destroyed first and never outlives that queue.
struct Member {
  std::unique_ptr<MessageQueue> window = std::make_unique<MessageQueue>();
  std::unique_ptr<CUpdateEngine> engine = std::make_unique<CUpdateEngine>();
  bool ok = false;
  // Keeps Abort to a single call, as the interrupt signal stays set through later progress calls.
  bool abortSent = false;
  double seconds = 0;
};

// What the search found wins, then the engine's two version numbers, then "-" when both are zero.
// Versions 0x12 and 0x05 give "monitor 12h, 05h".
std::string Identity(const FleetPrinter& printer, const CUpdateEngine& engine) {
  if (!printer.identity.empty()) return printer.identity;
  if (engine.monitorVersion[0] == 0 && engine.monitorVersion[1] == 0) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "monitor %02Xh, %02Xh", engine.monitorVersion[0].load(),
                engine.monitorVersion[1].load());
  return text;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// At least two spaces follow the text, so columns never touch: "COM3" at width 8 gets six. A
// longer text is not cut but pushes the rest of its row to the right.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

// Starts every update and waits for all of them, each on a thread of its own that shows its
// progress and passes an interrupt on to its engine.
void RunUpdates(std::vector<Member>& members, FleetProgressPrinter& progress) {
  std::vector<std::thread> waits;
  for (std::size_t i = 0; i < members.size(); ++i) {
    members[i].engine->RequestUpdate();
    // The index is captured by value because the loop goes on changing it; the references stay
    // valid because every thread is joined before this function returns.
    waits.emplace_back([&members, &progress, i] {
      Member& m = members[i];
      const auto start = std::chrono::steady_clock::now();
      m.ok = m.engine->WaitForUpdate(*m.window, [&](const ProgressTexts& p) {
               // An interrupt is noticed only when WaitForUpdate calls back. The wait is not left
               // here after Abort, so the engine still delivers its own result.
               if (InterruptSignal() != 0 && !m.abortSent) {
                 m.abortSent = true;
                 m.engine->Abort();
               }
               progress.Show(i, p);
             }) == MSG_UPDATE_SUCCEEDED;
      m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      progress.Show(i, m.engine->Progress());
    });
  }
  for (std::thread& t : waits) t.join();
}

// One document like every other, the outcomes in an array.
void PrintFleetJson(const std::vector<FleetPrinter>& printers, const std::vector<Member>& members,
                    const std::vector<std::string>& ports) {
  JsonWriter out;
  out.BeginDocument().Key("printers").BeginArray();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const CUpdateEngine& engine = *members[i].engine;
    out.BeginObject().Field("port", ports[i]).Field("identity", Identity(printers[i], engine));
    // The fraction is cut off, not rounded: 1.2345 s is written as 1234.
    out.Field("milliseconds", static_cast<std::int64_t>(members[i].seconds * 1000));
    WriteOutcomeFields(out, engine, members[i].ok);
    out.EndObject();
  }
  out.EndArray().EndObject();
  std::cout << out.Text();
}

// Each printer's outcome, then a table of all of them.
void PrintFleetText(const std::vector<FleetPrinter>& printers, const std::vector<Member>& members,
                    const std::vector<std::string>& ports) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::cout << "== " << ports[i] << "\n";
    PrintOutcome(*members[i].engine, members[i].ok);
    if (!members[i].ok)
      ReportConnectionProblem(members[i].engine->port, members[i].engine->connectionProblem, nullptr);
  }
  // The starting widths are the lengths of the headings "port" and "identity". The result column
  // is fixed at 9, the length of "succeeded", so a failure title may shift the time beside it.
  std::size_t portWidth = 4, identityWidth = 8;
  std::vector<std::string> identities;
  for (std::size_t i = 0; i < members.size(); ++i) {
    identities.push_back(TerminalText(Identity(printers[i], *members[i].engine)));
    portWidth = std::max(portWidth, ports[i].size());
    identityWidth = std::max(identityWidth, identities[i].size());
  }
  std::cout << Padded("port", portWidth) << Padded("identity", identityWidth) << Padded("result", 9) << "time\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", m.seconds);
    const std::string result = m.ok ? "succeeded" : "failed: " + TerminalText(FirstLine(m.engine->finishTitle));
    std::cout << Padded(ports[i], portWidth) << Padded(identities[i], identityWidth) << Padded(result, 9) << time
              << "\n";
  }
}

}  // namespace

// Only the port name is altered: "/dev/ttyUSB0" with stem "log" and extension ".txt" gives
// "log-_dev_ttyUSB0.txt".
std::string FleetFileName(const std::string& stem, const std::string& portName, const std::string& extension) {
  std::string name = portName;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return stem + "-" + name + extension;
}

std::string FleetLogName(const std::string& portName) { return FleetFileName("GVN_Last_update", portName, ".log"); }

int UpdateFleet(std::vector<FleetPrinter>& printers, const std::function<void(CUpdateEngine&, std::size_t)>& prepare,
                bool json) {
  std::vector<Member> members(printers.size());
  std::vector<std::string> ports;
  for (std::size_t i = 0; i < printers.size(); ++i) {
    CUpdateEngine& engine = *members[i].engine;
    // The port is moved away, so the caller's printers cannot serve a second run; their names and
    // identities remain for the reports.
    UsePortForUpdate(engine, std::move(printers[i].port), printers[i].kind, printers[i].portName, *members[i].window);
    engine.packageLogName = FleetLogName(printers[i].portName);
    engine.customParamsKeptName = FleetFileName("GVN_Custom_params", printers[i].portName, ".bin");
    // Runs after the file names are set, so the caller can still replace them; the index tells it
    // which printer the engine belongs to.
    prepare(engine, i);
    ports.push_back(printers[i].portName);
  }

  // With json the progress goes to standard error, leaving standard output to the document.
  FleetProgressPrinter progress(json ? std::cerr : std::cout, json ? STDERR_FILENO : STDOUT_FILENO, ports);
  RunUpdates(members, progress);
  progress.End();
  // Tested before the reports: after an interrupt neither document nor table is printed, and the
  // status comes from the signal even if every update succeeded.
  if (const int signal = InterruptSignal(); signal != 0) {
    // What each engine says of its printer is all the user needs now.
    for (std::size_t i = 0; i < members.size(); ++i) {
      const CUpdateEngine& engine = *members[i].engine;
      std::cerr << ports[i] << ": "
                << TerminalText(
                       members[i].ok ? LoadText(kTextUpdated) : engine.finishTitle + ": " + engine.finishDetails, true)
                << "\n";
    }
    return InterruptExitStatus(signal);
  }
  bool all = true;
  for (const Member& m : members) all = all && m.ok;
  if (json)
    PrintFleetJson(printers, members, ports);
  else
    PrintFleetText(printers, members, ports);
  return all ? 0 : 1;
}

}  // namespace varrow::cli
