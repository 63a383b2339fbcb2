#include "cli/progress_printer.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/text.h"
#include "platform/terminal.h"

namespace varrow::cli {
namespace {

// The progress line is drawn from the waiting thread, questions are asked from the worker.
std::mutex terminalMutex;
ProgressPrinter* activePrinter = nullptr;
FleetProgressPrinter* activeFleet = nullptr;
bool prompting = false;

constexpr std::size_t kDefaultColumns = 80;

std::string Bar(int percent) {
  const int width = 20;
  const int shown = std::clamp(percent, 0, 100);
  const int filled = shown * width / 100;
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on chains of string operator+ at -O3.
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  bar.append("] ");
  bar.append(std::to_string(shown));
  bar.append("%");
  return bar;
}

// The status text gives way first, so that the bars stay whole while they fit.
std::string Fit(const std::string& status, const std::string& bars, std::size_t columns) {
  if (status.size() + bars.size() <= columns) return status + bars;
  const std::string ellipsis = "...";
  if (bars.size() + ellipsis.size() < columns)
    return status.substr(0, columns - bars.size() - ellipsis.size()) + ellipsis + bars;
  return (status + bars).substr(0, columns);
}

}  // namespace

bool StderrIsTty() { return IsTerminal(STDERR_FILENO); }

ProgressPrinter::ProgressPrinter(std::ostream& out, int fd) : out(out), fd(fd), tty(IsTerminal(fd)) {
  if (!tty) return;
  WatchTerminalResize();
  columns = TerminalColumns(fd);
  std::lock_guard<std::mutex> lock(terminalMutex);
  activePrinter = this;
}

ProgressPrinter::~ProgressPrinter() {
  std::lock_guard<std::mutex> lock(terminalMutex);
  if (activePrinter == this) activePrinter = nullptr;
}

std::size_t ProgressPrinter::Columns() {
  if (TakeTerminalResized()) columns = TerminalColumns(fd);
  // One column is kept free: a line that fills the last one wraps on some terminals.
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : kDefaultColumns - 1;
}

namespace {

// The total part and the step part after the status text.
void Parts(const ProgressTexts& p, bool tty, std::string& totalPart, std::string& stepPart) {
  if (p.pldMode) {
    totalPart = "  " + Bar(p.totalPercent);
    return;
  }
  if (p.showTotal) totalPart = "  " + (tty ? p.totalText + " " + Bar(p.totalPercent) : p.totalText);
  if (p.showProgress && tty) stepPart = "  " + Bar(p.progressPercent);
}

}  // namespace

void ProgressPrinter::Show(const ProgressTexts& p) {
  std::string totalPart, stepPart;
  Parts(p, tty, totalPart, stepPart);
  std::string bars = totalPart + stepPart;
  if (tty) {
    std::lock_guard<std::mutex> lock(terminalMutex);
    if (prompting) return;
    const std::size_t columns = Columns();
    // On a narrow terminal the step's bar goes first, then the status text shrinks.
    if (!totalPart.empty() && bars.size() + 3 >= columns) bars = totalPart;
    out << "\r\033[K" << Fit(TerminalText(p.statusText), bars, columns) << std::flush;
    drawn = true;
    return;
  }
  // Plain output: one line per step, not per poll.
  std::string key = p.statusText;
  if (!p.pldMode) key.append(p.totalText);
  if (key == lastLine || p.statusText.empty()) return;
  lastLine = key;
  out << TerminalText(p.statusText) << bars << "\n" << std::flush;
}

void ProgressPrinter::EndLine() {
  if (tty && drawn) out << "\n" << std::flush;
  drawn = false;
}

void ProgressPrinter::End() {
  std::lock_guard<std::mutex> lock(terminalMutex);
  EndLine();
}

FleetProgressPrinter::FleetProgressPrinter(std::ostream& out, int fd, std::vector<std::string> ports)
    : out(out), fd(fd), tty(isatty(fd) != 0), ports(std::move(ports)) {
  lines.resize(this->ports.size());
  if (!tty) return;
  std::lock_guard<std::mutex> lock(terminalMutex);
  activeFleet = this;
}

FleetProgressPrinter::~FleetProgressPrinter() {
  std::lock_guard<std::mutex> lock(terminalMutex);
  if (activeFleet == this) activeFleet = nullptr;
}

void FleetProgressPrinter::Show(std::size_t printer, const ProgressTexts& p) {
  if (printer >= ports.size() || p.statusText.empty()) return;
  std::string totalPart, stepPart;
  Parts(p, tty, totalPart, stepPart);
  const std::string line = ports[printer] + ": " + TerminalText(p.statusText) + totalPart + stepPart;
  std::lock_guard<std::mutex> lock(terminalMutex);
  if (line == lines[printer]) return;
  lines[printer] = line;
  if (!tty) {
    out << line << "\n" << std::flush;
    return;
  }
  if (!prompting) Draw();
}

void FleetProgressPrinter::Draw() {
  const std::size_t columns = TerminalColumns(fd) > 1 ? static_cast<std::size_t>(TerminalColumns(fd) - 1)
                                                      : kDefaultColumns - 1;
  // Back to the first of our lines, then each one cleared and written again.
  if (drawn && lines.size() > 1) out << "\033[" << lines.size() - 1 << "A";
  for (std::size_t i = 0; i < lines.size(); ++i)
    out << "\r\033[K" << lines[i].substr(0, columns) << (i + 1 < lines.size() ? "\n" : "");
  out << std::flush;
  drawn = true;
}

void FleetProgressPrinter::End() {
  std::lock_guard<std::mutex> lock(terminalMutex);
  EndLines();
}

void FleetProgressPrinter::EndLines() {
  if (tty && drawn) out << "\n" << std::flush;
  drawn = false;
}

TerminalPrompt::TerminalPrompt() {
  std::lock_guard<std::mutex> lock(terminalMutex);
  prompting = true;
  if (activePrinter) activePrinter->EndLine();
  if (activeFleet) activeFleet->EndLines();
}

TerminalPrompt::~TerminalPrompt() {
  std::lock_guard<std::mutex> lock(terminalMutex);
  prompting = false;
}

}  // namespace varrow::cli
