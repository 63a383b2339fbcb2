#include "cli/progress_printer.h"

#include <unistd.h>

#include <algorithm>

namespace varrow::cli {
namespace {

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

}  // namespace

bool StderrIsTty() { return isatty(STDERR_FILENO) != 0; }

void ProgressPrinter::Show(const ProgressTexts& p) {
  std::string line = p.statusText;
  auto add = [&line](const std::string& piece) { line.append("  ").append(piece); };
  if (p.pldMode) {
    add(Bar(p.totalPercent));
  } else {
    if (p.showTotal) add(tty ? p.totalText + " " + Bar(p.totalPercent) : p.totalText);
    if (p.showProgress && tty) add(Bar(p.progressPercent));
  }
  if (tty) {
    out << "\r\033[K" << line.substr(0, 160) << std::flush;
    drawn = true;
    return;
  }
  // Plain output: one line per step, not per poll.
  std::string key = p.statusText;
  if (!p.pldMode) key.append(p.totalText);
  if (key == lastLine || p.statusText.empty()) return;
  lastLine = key;
  out << line << "\n" << std::flush;
}

void ProgressPrinter::End() {
  if (tty && drawn) out << "\n";
  drawn = false;
}

}  // namespace varrow::cli
