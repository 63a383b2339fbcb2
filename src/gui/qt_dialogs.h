#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/dialogs.h"

namespace varrow {

// The file-type filter of a file dialog, "Name|*.a;*.b|All|*.*||", as Qt name filters. Patterns
// also match in lower and upper case, as they do on the system the filters come from, and "*.*"
// matches every file.
QStringList QtNameFilters(const std::string& filter);

// Message boxes and file dialogs as Qt dialogs. A call from another thread is carried to the
// GUI thread and waits there until the user answers, as a modal box does.
class CQtDialogs : public UserDialogs {
 public:
  void SetParentWindow(QWidget* window) { parent = window; }

  int Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
          WindowHandle owner) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

  // Runs `call` on the GUI thread and waits until it returns; false when the dialogs were shut
  // down first (then it did not run, or the caller stopped waiting for it).
  bool CallOnGuiThread(std::function<void()> call);

  // From now on nothing is shown; calls still waiting and later ones get the answer a box
  // closed without a choice gives. The window calls this before it stops the worker, which may
  // be waiting for an answer.
  void Shutdown();
  bool IsShutDown() const { return shutDown.load(); }

 private:
  // Runs `call` on the GUI thread and waits for its result; `fallback` once shut down. The call
  // keeps its own copies, so a shutdown never leaves it writing into a caller that has gone.
  template <class T>
  T RunOnGuiThread(std::function<T()> call, T fallback);
  QWidget* Owner() const;
  int AskHere(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon);
  std::optional<std::string> ChooseFileHere(const FileDialogRequest& request);

  QPointer<QWidget> parent;
  QObject guiThreadContext;  // calls queued for the GUI thread die with it
  std::atomic<bool> shutDown{false};
  std::mutex mutex;
  std::condition_variable answered;
};

}  // namespace varrow
