#pragma once
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "app/hardware_wizard_closer.h"
#include "app/ini_file.h"
#include "app/startup.h"
#include "app/wizard_model.h"
#include "gui/help_window.h"
#include "gui/image_button.h"
#include "gui/memory_picture.h"
#include "gui/package_manager_window.h"
#include "gui/page_canvas.h"
#include "gui/printer_tree_view.h"
#include "gui/wizard_fonts.h"
#include "gui/x11/x11_top_level_windows.h"

namespace varrow {

// The wizard's window: a fixed 500 x 400 dialog whose pages are composed off screen by the
// wizard model and copied in, with the real controls placed on top.
class CUpdaterDlg : public QDialog, public CWizardView {
 public:
  CUpdaterDlg(const StartupOptions& options, std::unique_ptr<CIniFile> settings, QWidget* parent = nullptr);
  ~CUpdaterDlg() override;

  // The dialog's initialisation: pictures, fonts, the model's start (page 1, a silent run or the
  // printer page) and the message pump.
  void Initialise();

  CWizardModel& Model() { return *model; }
  CUpdateEngine& Engine() { return *engine; }
  QWidget* ControlWidget(int id) const;
  CMyMultipleImageButton* ImageButton(int id) const;
  CPrinterTreeView* TreeView() const { return tree; }
  QLineEdit* EditField() const { return edit; }
  CMemoryPicture* Background() const { return background.get(); }
  const WizardFonts& Fonts() const { return fonts; }
  // What the window shows of the page, before the controls are painted over it.
  const QImage& WindowImage() const { return windowImage; }
  // Handles what the engine posted and follows the printer tree; the timer calls it.
  void Pump();

  // CWizardView
  CPageSurface* Surface() override { return canvas.get(); }
  void ControlsChanged() override;
  void RedrawButton(int id) override;
  void BlitPage(const std::vector<WizardRect>& pieces, const std::optional<WizardRect>& untouched) override;
  void RepaintPageControls() override;
  void EndDialog(int result) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void SyncControl(const WizardControl& control);
  void FollowPageOrder();
  void PlaceFocus();
  void PressDefaultButton();
  void ShowAbout();
  void ShowHelp(const std::string& path);

  // The first member: built before the rest and stopped after the rest, so it watches for the
  // whole life of the wizard.
  CHardwareWizardCloser hardwareWizardCloser{OpenX11TopLevelWindows()};
  StartupOptions options;
  std::unique_ptr<CIniFile> settings;
  std::unique_ptr<CUpdateEngine> engine;
  std::unique_ptr<CWizardModel> model;
  // Opened by the action page and by the manual mode of an update.
  std::unique_ptr<CWizardPackageManager> packageManager;
  WizardFonts fonts;
  std::unique_ptr<CMemoryPicture> background;
  std::unique_ptr<CPageCanvas> canvas;
  QImage windowImage;
  QPushButton* previous = nullptr;
  QPushButton* next = nullptr;
  QPushButton* cancel = nullptr;
  CPrinterTreeView* tree = nullptr;
  QLineEdit* edit = nullptr;
  QPushButton* browse = nullptr;
  std::map<int, CMyMultipleImageButton*> imageButtons;
  CHelpWindow* help = nullptr;
  QTimer pump;
  bool updatingControls = false;
  int focusPage = 0;                // the page the focus was last placed for
  std::vector<QWidget*> pageOrder;  // the shown controls in their Tab order
};

}  // namespace varrow
