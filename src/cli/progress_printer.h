#pragma once
#include <iostream>
#include <string>
#include <vector>

#include "update/update_engine.h"

namespace varrow::cli {

// Shows an update's progress page on a terminal: one redrawn line with two bars on a TTY, never
// wider than the terminal, a plain line whenever the step changes otherwise.
class ProgressPrinter {
 public:
  // `fd` is the descriptor behind `out`: it says whether that is a terminal, and how wide.
  ProgressPrinter(std::ostream& out, int fd);
  ~ProgressPrinter();
  ProgressPrinter(const ProgressPrinter&) = delete;
  ProgressPrinter& operator=(const ProgressPrinter&) = delete;

  void Show(const ProgressTexts& progress);
  void End();

 private:
  friend class TerminalPrompt;
  void EndLine();  // with the terminal lock held
  std::size_t Columns();

  std::ostream& out;
  const int fd;
  const bool tty;
  int columns = 0;
  std::string lastLine;
  bool drawn = false;
};

// The progress of several updates at once: one line per printer, named by its port; on a TTY
// the lines are redrawn in place, otherwise a line is written whenever a printer's step changes.
class FleetProgressPrinter {
 public:
  FleetProgressPrinter(std::ostream& out, int fd, std::vector<std::string> ports);
  ~FleetProgressPrinter();
  FleetProgressPrinter(const FleetProgressPrinter&) = delete;
  FleetProgressPrinter& operator=(const FleetProgressPrinter&) = delete;

  void Show(std::size_t printer, const ProgressTexts& progress);
  void End();

 private:
  friend class TerminalPrompt;
  void Draw();      // with the terminal lock held
  void EndLines();  // with the terminal lock held

  std::ostream& out;
  const int fd;
  const bool tty;
  std::vector<std::string> ports;
  std::vector<std::string> lines;
  bool drawn = false;
};

// While one lives the progress line is not redrawn, so that a question and its answer stay
// visible; a line being redrawn is ended first.
class TerminalPrompt {
 public:
  TerminalPrompt();
  ~TerminalPrompt();
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;
};

// Whether standard error is a terminal.
bool StderrIsTty();

}  // namespace varrow::cli
