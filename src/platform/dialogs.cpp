/*
 * Sends questions and file requests to one replaceable UserDialogs object, held as an atomic
 * pointer. With none installed, a static silent object answers at once and chooses no file.
 * ScriptedDialogs records each request and replays queued answers under a lock. The pointer is not
 * owned, so an installed object must outlive its use.
 */
#include "platform/dialogs.h"

#include <atomic>

namespace varrow {
// Picks the answer that declines where there is one: Cancel comes before No for YesNoCancel, and
// Ok is returned only when it is the sole button or the value is outside the enum.
int DefaultAnswer(DialogButtons buttons) {
  switch (buttons) {
    case DialogButtons::Ok:
      return kAnswerOk;
    case DialogButtons::OkCancel:
    case DialogButtons::YesNoCancel:
      return kAnswerCancel;
    case DialogButtons::YesNo:
      return kAnswerNo;
  }
  return kAnswerOk;
}

namespace {

SilentDialogs silentDialogs;
std::atomic<UserDialogs*> currentDialogs{nullptr};

}  // namespace

int SilentDialogs::Ask(const std::string&, const std::string&, DialogButtons buttons, DialogIcon, WindowHandle) {
  return DefaultAnswer(buttons);
}

std::optional<std::string> SilentDialogs::ChooseFile(const FileDialogRequest&) { return std::nullopt; }

void ScriptedDialogs::QueueAnswer(int answer) {
  std::lock_guard<std::mutex> lock(guard);
  scriptedAnswers.push_back(answer);
}

void ScriptedDialogs::QueueFile(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(guard);
  scriptedFiles.push_back(std::move(path));
}

void ScriptedDialogs::SetDefaultAnswer(int answer) {
  std::lock_guard<std::mutex> lock(guard);
  fallbackAnswer = answer;
}

std::vector<DialogCall> ScriptedDialogs::Calls() const {
  std::lock_guard<std::mutex> lock(guard);
  return callLog;
}

std::vector<FileDialogRequest> ScriptedDialogs::FileRequests() const {
  std::lock_guard<std::mutex> lock(guard);
  return fileRequestLog;
}

int ScriptedDialogs::Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
                         WindowHandle) {
  std::lock_guard<std::mutex> lock(guard);
  // Logged before an answer is picked, so calls answered by default appear in Calls too.
  callLog.push_back({text, caption, buttons, icon});
  if (!scriptedAnswers.empty()) {
    int answer = scriptedAnswers.front();
    scriptedAnswers.pop_front();
    return answer;
  }
  // Reached once the queue is empty: with one queued answer, the first call gets it and the second
  // gets the fallback, or the buttons' default if none was set.
  return fallbackAnswer ? *fallbackAnswer : DefaultAnswer(buttons);
}

std::optional<std::string> ScriptedDialogs::ChooseFile(const FileDialogRequest& request) {
  std::lock_guard<std::mutex> lock(guard);
  fileRequestLog.push_back(request);
  // An empty queue reads as a cancelled dialog, just like a queued nullopt, which however uses up
  // an entry.
  if (scriptedFiles.empty()) return std::nullopt;
  auto path = scriptedFiles.front();
  scriptedFiles.pop_front();
  return path;
}

// Passing nullptr brings the silent object back.
void SetUserDialogs(UserDialogs* dialogs) { currentDialogs.store(dialogs); }

UserDialogs& Dialogs() {
  // Loaded once, so the test and the use see the same pointer even if another thread replaces it
  // in between.
  UserDialogs* d = currentDialogs.load();
  return d ? *d : silentDialogs;
}

int ShowMessage(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
                WindowHandle owner) {
  return Dialogs().Ask(text, caption, buttons, icon, owner);
}

}  // namespace varrow
