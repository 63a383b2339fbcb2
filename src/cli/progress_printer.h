#pragma once
#include <iostream>
#include <string>

#include "update/update_engine.h"

namespace varrow::cli {

// Shows an update's progress page on a terminal: one redrawn line with two bars on a TTY,
// a plain line whenever the step changes otherwise.
class ProgressPrinter {
 public:
  ProgressPrinter(std::ostream& out, bool tty) : out(out), tty(tty) {}
  void Show(const ProgressTexts& progress);
  void End();

 private:
  std::ostream& out;
  const bool tty;
  std::string lastLine;
  bool drawn = false;
};

// Whether standard error is a terminal.
bool StderrIsTty();

}  // namespace varrow::cli
