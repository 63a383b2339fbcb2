/*
 * Lets code on any thread show a message box or file dialog and wait for the answer. Ask and
 * ChooseFile go through RunOnGuiThread, which calls AskHere or ChooseFileHere directly when
 * already on the GUI thread, and otherwise queues the call there and blocks on a condition
 * variable. The mutex guards the pending result, and the shutDown flag sends waiting callers home
 * with a fallback. Captions, texts and filters arrive as Windows-1252, file paths in the local
 * 8-bit encoding.
 */
#include "gui/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <memory>

#include "gui/cp1252_text.h"

namespace varrow {

QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = FromCp1252(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Names and patterns alternate, so a last name without a pattern is dropped.
  // "Text|*.txt|All|*.*||" splits into six parts: k = 0 and k = 2 give two filters, and k = 4
  // stops at the empty name.
  for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
    const QString name = parts[k];
    if (name.isEmpty()) break;  // "||" ends the list
    QStringList patterns;
    for (QString pattern : parts[k + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern.isEmpty()) continue;
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
      // "*.Bin" becomes "*.Bin *.bin *.BIN", while "*.bin" gives just two forms because the
      // repeated one is left out.
      for (const QString& form : {pattern, pattern.toLower(), pattern.toUpper()})
        if (!patterns.contains(form)) patterns.append(form);
    }
    if (!patterns.isEmpty()) filters.append(name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + ')');
  }
  return filters;
}

void CQtDialogs::Shutdown() {
  {
    // Setting the flag under the mutex keeps it from changing between a waiter's test and its
    // going to sleep, which would lose the wake-up.
    std::lock_guard<std::mutex> lock(mutex);
    shutDown = true;
  }
  answered.notify_all();
}

template <class T>
T CQtDialogs::RunOnGuiThread(std::function<T()> call, T fallback) {
  if (shutDown.load() || !qApp) return fallback;
  // Queueing and waiting here would deadlock: this is the thread that has to run the call.
  if (QThread::currentThread() == qApp->thread()) return call();
  struct Pending {
    bool done = false;
    T result;
  };
  // Owned by both the waiting caller and the queued lambda, because after a shutdown the caller
  // can return while the lambda is still running.
  auto pending = std::make_shared<Pending>();
  pending->result = fallback;
  QMetaObject::invokeMethod(
      &guiThreadContext,
      [this, pending, call] {
        if (shutDown.load()) return;
        // Runs without the mutex: a modal dialog can stay open for long, and Shutdown needs the
        // mutex in the meantime.
        T result = call();
        {
          std::lock_guard<std::mutex> lock(mutex);
          pending->result = std::move(result);
          pending->done = true;
        }
        answered.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mutex);
  // All waiters share one condition variable, so a wake-up may be for another call; the predicate
  // sends this one back to sleep until its own result or a shutdown.
  answered.wait(lock, [&] { return pending->done || shutDown.load(); });
  // A result that arrived before the waiter woke is used even if the shutdown came too.
  return pending->done ? pending->result : fallback;
}

bool CQtDialogs::CallOnGuiThread(std::function<void()> call) {
  return RunOnGuiThread<bool>(
      [call] {
        call();
        return true;
      },
      false);
}

int CQtDialogs::Ask(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon,
                    WindowHandle) {
  return RunOnGuiThread<int>([=, this] { return AskHere(text, caption, buttons, icon); }, DefaultAnswer(buttons));
}

std::optional<std::string> CQtDialogs::ChooseFile(const FileDialogRequest& request) {
  return RunOnGuiThread<std::optional<std::string>>([=, this] { return ChooseFileHere(request); }, std::nullopt);
}

QWidget* CQtDialogs::Owner() const {
  // A box belongs to the dialog the user is working in: the package manager over the wizard.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // The QPointer turns null when the window is destroyed, and the box then opens without a parent.
  return parent.data();
}

int CQtDialogs::AskHere(const std::string& text, const std::string& caption, DialogButtons buttons, DialogIcon icon) {
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  switch (icon) {
    case DialogIcon::Error:
      shown = QMessageBox::Critical;
      break;
    case DialogIcon::Warning:
      shown = QMessageBox::Warning;
      break;
    case DialogIcon::Information:
      shown = QMessageBox::Information;
      break;
    case DialogIcon::Question:
      shown = QMessageBox::Question;
      break;
    case DialogIcon::None:
      break;
  }
  QMessageBox::StandardButtons choices = QMessageBox::Ok;
  switch (buttons) {
    case DialogButtons::Ok:
      choices = QMessageBox::Ok;
      break;
    case DialogButtons::OkCancel:
      choices = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case DialogButtons::YesNo:
      choices = QMessageBox::Yes | QMessageBox::No;
      break;
    case DialogButtons::YesNoCancel:
      choices = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
  }
  QMessageBox box(shown, FromCp1252(caption), FromCp1252(text), choices, Owner());
  box.setObjectName(QStringLiteral("varrowMessageBox"));
  switch (box.exec()) {
    case QMessageBox::Ok:
      return kAnswerOk;
    case QMessageBox::Cancel:
      return kAnswerCancel;
    case QMessageBox::Yes:
      return kAnswerYes;
    case QMessageBox::No:
      return kAnswerNo;
    default:
      return DefaultAnswer(buttons);
  }
}

std::optional<std::string> CQtDialogs::ChooseFileHere(const FileDialogRequest& request) {
  QFileDialog dialog(Owner(), FromCp1252(request.title));
  dialog.setObjectName(QStringLiteral("varrowFileDialog"));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // As on the original system, an open dialog also takes the name of a file that is not there yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  QString suffix = QString::fromLocal8Bit(request.defaultExtension.c_str());
  // The suffix is kept without its dot, so ".bin" and "bin" mean the same.
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  if (!request.initialPath.empty()) dialog.selectFile(QString::fromLocal8Bit(request.initialPath.c_str()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toLocal8Bit().toStdString();
}

}  // namespace varrow
