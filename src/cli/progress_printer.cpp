#include "cli/progress_printer.h"

#include <unistd.h>

#include <algorithm>

namespace varrow::cli {
namespace {

std::string Bar(int percent) {
  const int width = 20;
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.') +
         "] " + std::to_string(std::clamp(percent, 0, 100)) + "%";
}

}  // namespace

bool StderrIsTty() { return isatty(STDERR_FILENO) != 0; }

void ProgressPrinter::Show(const ProgressTexts& p) {
  std::string line = p.statusText;
  if (p.pldMode) {
    line += "  " + Bar(p.totalPercent);
  } else {
    if (p.showTotal) line += "  " + p.totalText + (tty ? " " + Bar(p.totalPercent) : "");
    if (p.showProgress && tty) line += "  " + Bar(p.progressPercent);
  }
  if (tty) {
    out << "\r\033[K" << line.substr(0, 160) << std::flush;
    drawn = true;
    return;
  }
  // Plain output: one line per step, not per poll.
  const std::string key = p.statusText + (p.pldMode ? "" : p.totalText);
  if (key == lastLine || p.statusText.empty()) return;
  lastLine = key;
  out << line << "\n" << std::flush;
}

void ProgressPrinter::End() {
  if (tty && drawn) out << "\n";
  drawn = false;
}

}  // namespace varrow::cli
