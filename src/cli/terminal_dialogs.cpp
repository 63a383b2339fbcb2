/*
 * Puts the program's questions on the terminal and returns the answer as a dialog button code. Ask
 * writes the text, then tries the forced answer, then standard input, holding its mutex
 * throughout. ScopedTerminalDialogs sets the forced answer before it registers its object, so no
 * question can arrive ahead of it.
 */
#include "cli/terminal_dialogs.h"

#include <unistd.h>

#include <iostream>
#include <string>

#include "base/text.h"
#include "cli/progress_printer.h"
#include "platform/terminal.h"

namespace varrow::cli {
namespace {

const char* IconWord(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Error:
      return "error: ";
    case DialogIcon::Warning:
      return "warning: ";
    default:
      return "";
  }
}

}  // namespace

int TerminalDialogs::Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
                         WindowHandle) {
  std::lock_guard<std::mutex> lock(askMutex);
  const TerminalPrompt prompt;
  std::cerr << IconWord(icon) << (caption.empty() ? "" : caption + ": ") << TerminalText(text, true) << "\n";
  // A plain notice needs no answer, so it returns before the forced answer is looked at.
  if (buttons == DialogButtons::Ok) return kAnswerOk;
  const bool yesNo = buttons == DialogButtons::YesNo || buttons == DialogButtons::YesNoCancel;
  if (forced) return *forced;
  if (!IsTerminal(STDIN_FILENO)) return yesNo ? kAnswerNo : kAnswerCancel;
  for (;;) {
    std::cerr << (yesNo ? "[y/n] " : "[o/c] ") << std::flush;
    std::string line;
    // End of input declines the question; otherwise the loop would prompt for ever.
    if (!std::getline(std::cin, line)) return yesNo ? kAnswerNo : kAnswerCancel;
    if (yesNo && (line == "y" || line == "Y" || line == "yes")) return kAnswerYes;
    if (yesNo && (line == "n" || line == "N" || line == "no")) return kAnswerNo;
    if (!yesNo && (line == "o" || line == "O")) return kAnswerOk;
    if (!yesNo && (line == "c" || line == "C")) return kAnswerCancel;
  }
}

std::optional<std::string> TerminalDialogs::ChooseFile(const FileDialogRequest&) { return std::nullopt; }

ScopedTerminalDialogs::ScopedTerminalDialogs(std::optional<int> forcedAnswer) {
  dialogs.SetForcedAnswer(forcedAnswer);
  SetUserDialogs(&dialogs);
}

// The body runs before the member is destroyed, so the registered pointer does not outlive its
// object.
ScopedTerminalDialogs::~ScopedTerminalDialogs() { SetUserDialogs(nullptr); }

}  // namespace varrow::cli
