#pragma once
#include <mutex>
#include <optional>

#include "platform/dialogs.h"

namespace varrow::cli {

// Message boxes on the terminal: texts go to standard error; questions take the answer given by
// a flag (--yes / --no), else ask the user on a terminal, else answer No.
class TerminalDialogs : public UserDialogs {
 public:
  void SetForcedAnswer(std::optional<int> answer) { forced = answer; }

  int Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
          WindowHandle owner) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

 private:
  std::optional<int> forced;
  std::mutex askMutex;  // printers updated at once ask one at a time
};

// Installs one for the life of a command and removes it again.
class ScopedTerminalDialogs {
 public:
  explicit ScopedTerminalDialogs(std::optional<int> forcedAnswer = std::nullopt);
  ~ScopedTerminalDialogs();
  TerminalDialogs& Get() { return dialogs; }

 private:
  TerminalDialogs dialogs;
};

}  // namespace varrow::cli
