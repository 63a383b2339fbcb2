#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace varrow {

enum class DialogButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class DialogIcon { None, Error, Warning, Information, Question };

// Answers use the classic numbers so that callers compare them as the program always did.
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

// The answer of a box closed without a choice: OK, else No or Cancel.
int DefaultAnswer(DialogButtons buttons);

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string filter;  // "Name|*.ext|All|*.*||"
  std::string defaultExtension;
  std::string initialPath;
};

// Message boxes and file dialogs. The CLI answers from flags or the terminal, tests script the
// answers, a GUI shows real dialogs.
class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  virtual int Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
                  WindowHandle owner) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
};

// Used when no front end installed its own: nothing is shown, OK / No / Cancel are answered.
class SilentDialogs : public UserDialogs {
 public:
  int Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
          WindowHandle owner) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
};

struct DialogCall {
  std::string text;
  std::string caption;
  DialogButtons buttons;
  DialogIcon icon;
};

// Records every call and answers from a script; thread-safe, as workers ask too.
class ScriptedDialogs : public UserDialogs {
 public:
  void QueueAnswer(int answer);
  void QueueFile(std::optional<std::string> path);
  void SetDefaultAnswer(int answer);
  std::vector<DialogCall> Calls() const;
  std::vector<FileDialogRequest> FileRequests() const;

  int Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
          WindowHandle owner) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

 private:
  mutable std::mutex guard;
  std::deque<int> scriptedAnswers;
  std::deque<std::optional<std::string>> scriptedFiles;
  std::optional<int> fallbackAnswer;
  std::vector<DialogCall> callLog;
  std::vector<FileDialogRequest> fileRequestLog;
};

// The process-wide dialogs; nullptr restores the silent ones. The caller keeps ownership.
void SetUserDialogs(UserDialogs* dialogs);
UserDialogs& Dialogs();

int ShowMessage(const std::string& text, const std::string& caption = "", DialogButtons buttons = DialogButtons::Ok,
                DialogIcon icon = DialogIcon::None, WindowHandle owner = nullptr);

}  // namespace varrow
