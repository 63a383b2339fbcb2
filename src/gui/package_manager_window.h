#pragma once
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <string>
#include <vector>

#include "app/wizard_model.h"
#include "gui/qt_dialogs.h"
#include "gui/web_browser.h"
#include "manager/package_manager.h"

namespace varrow {

// The package manager's window, "QOR Package Manager": the element list with its five buttons
// on the left, the browser on the right, over the core's CPackageManagerDlg. It ends with OK on
// Enter, with Cancel on Escape, on the close box, or when modify mode's save accepts the package.
class CPackageManagerWindow : public QDialog {
 public:
  CPackageManagerWindow(CPackage& package, bool modifyMode, const std::string& startPage,
                        const std::string& appDirectory, QWidget* parent = nullptr);

  CPackageManagerDlg& Model() { return model; }
  const std::string& SavedPackagePath() const { return model.listView.savedPackagePath; }
  QTableWidget* List() const { return list; }
  QPushButton* Button(int button) const;
  CWebBrowser* Browser() const { return browser; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Act(PackageListEvent event);
  void ShowList();
  void ShowButtons();
  void TakeSelection();
  void PumpMessages();
  void RunParamEditor(CParamEditorDlg& viewer);

  CPackageManagerDlg model;
  QTableWidget* list = nullptr;
  std::array<QPushButton*, kPackageButtonCount> buttons{};
  CWebBrowser* browser = nullptr;
  std::vector<QIcon> images;
  bool syncing = false;
};

// The five button glyphs, painted: up, down, add a package, remove, save.
QIcon PackageButtonGlyph(int button, int size);

// The package manager of the wizard: the action page's button opens it in create mode, and the
// manual mode of an update opens it in modify mode on the printer package. The update worker
// asks the GUI thread to run it and waits until it has closed.
class CWizardPackageManager {
 public:
  CWizardPackageManager(QWidget* owner, std::string appDirectory);

  // Sets the model's packageManager and the engine's manualEditor.
  void Install(CWizardModel& model, CUpdateEngine& engine);
  // Runs the dialog modally on the calling (GUI) thread.
  PackageManagerResult Run(CPackage& package, const std::string& startPage, bool modifyMode);
  // From now on a worker that asks for the dialog goes on without it. The wizard calls this
  // before it stops the worker.
  void Shutdown() { guiThread.Shutdown(); }

 private:
  QPointer<QWidget> owner;
  std::string appDirectory;
  CQtDialogs guiThread;  // carries the worker's call to the GUI thread and waits for it
};

}  // namespace varrow
