/*
 * The wizard's window as a view over the wizard model. Clicks, keys, edits and tree selections go
 * to the model, which answers through the view calls that place controls, copy page pieces and end
 * the dialog. The current page is kept in windowImage, which paintEvent draws. The constructor
 * builds engine, pictures, model and controls; Initialise must follow to load the button images
 * and start the model and the timer. Each timer tick runs Pump, which handles messages on the GUI
 * thread and then updates the tree.
 */
#include "gui/updater_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/version.h"
#include "gui/cp1252_text.h"
#include "gui/qt_dialogs.h"
#include "platform/dialogs.h"
#include "platform/pld_settings.h"
#include "results/string_table.h"

namespace varrow {
namespace {

constexpr int kPumpPeriodMs = 20;
// Pixels added to the title's own width: a title 140 wide gives the About box a minimum width of
// 300.
constexpr int kTitleBarRoom = 160;

// Spelling and spaces are part of the object name, so a lookup or style sheet must match them
// exactly.
const char* ControlName(int id) {
  switch (id) {
    case kIdPrevious:
      return "Previous";
    case kIdNext:
      return "Next";
    case kIdCancel:
      return "Cancel";
    case kIdTree:
      return "Tree1";
    case kIdEdit:
      return "FileEdit";
    case kIdBrowse:
      return "Browse";
    case kIdCryptB4:
      return "CryptB4";
    case kIdCryptAfter:
      return "CryptAfter";
    case kIdPackageManager:
      return "Package Manager";
    case kIdManualPack:
      return "ManualPack";
    case kIdShowHelp:
      return "ShowHelp";
    case kIdFlash:
      return "Flash";
    case kIdAllowGetData:
      return "AllowGetData";
    case kIdRemoveCustomParam:
      return "RemoveCustonParam";
    case kIdRemoveCustomOpto:
      return "Remove Custom Opto";
    default:
      return "";
  }
}

// Returns 0 for a key that has no counterpart here, which keyPressEvent treats as not its own.
int VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_F1:
      return kKeyF1;
    case Qt::Key_F5:
      return kKeyF5;
    case Qt::Key_F6:
      return kKeyF6;
    default:
      return 0;
  }
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(const StartupOptions& startOptions, std::unique_ptr<CIniFile> settingsFile, QWidget* parent)
    : QDialog(parent), options(startOptions), settings(std::move(settingsFile)) {
  // The settings are dereferenced below and handed to the model by reference, so a null pointer is
  // replaced by a default-constructed file.
  if (!settings) settings = std::make_unique<CIniFile>();
  setObjectName(QStringLiteral("varrowWizard"));
  setWindowTitle(FromCp1252(WindowTitle()));
  setWindowIcon(QIcon(QString::fromLocal8Bit(options.appDirectory + "SetupData/varrow.png")));
  setFixedSize(500, 400);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(0, 0, 500, 400);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  const qreal ratio = SurfacePixelRatio();
  // Rounded up so that a fractional ratio leaves no uncovered edge: at 1.333 the sides are 666.5
  // and 533.2 pixels and become 667 and 534. With the ratio set on the image, painting still uses
  // 500 x 400 coordinates.
  windowImage =
      QImage(static_cast<int>(std::ceil(500 * ratio)), static_cast<int>(std::ceil(400 * ratio)), QImage::Format_RGB32);
  windowImage.setDevicePixelRatio(ratio);
  windowImage.fill(palette().color(QPalette::Window));

  engine = std::make_unique<CUpdateEngine>();
  engine->pldMonitor.SetPldSettings(LoadPldSettings(settings->Path()));

  background = std::make_unique<CMemoryPicture>(500, 400);
  background->Load(options.appDirectory + "SetupData/Setup.bmp");
  canvas = std::make_unique<CPageCanvas>(*background, fonts);

  // Takes the engine and the settings by reference, so both are built before it.
  model = std::make_unique<CWizardModel>(*engine, *settings, options, *this);
  model->openHelp = [this](const std::string& path) { ShowHelp(path); };
  packageManager = std::make_unique<CWizardPackageManager>(this, options.appDirectory);
  packageManager->Install(*model, *engine);
  CreateControls();
  // Connected here but not started; Initialise starts the timer once the model is ready.
  connect(&pump, &QTimer::timeout, this, [this] { Pump(); });
}

CUpdaterDlg::~CUpdaterDlg() {
  // No tick may reach the model or the tree while they are being taken down.
  pump.stop();
  if (qApp) qApp->removeEventFilter(this);
  // The worker may be waiting for an answer of ours; it must not wait for the GUI thread while
  // the GUI thread waits for it.
  if (auto* qtDialogs = dynamic_cast<CQtDialogs*>(&Dialogs())) qtDialogs->Shutdown();
  if (packageManager) packageManager->Shutdown();
  // Member destruction alone would run in reverse order of declaration and remove the canvas, the
  // package manager and the model before the engine. The explicit resets end the engine first,
  // after both shutdowns, while the objects it was connected to still exist.
  engine.reset();
  model.reset();
  canvas.reset();
  background.reset();
  settings.reset();
  delete help;
}

void CUpdaterDlg::CreateControls() {
  previous = new QPushButton(this);
  next = new QPushButton(this);
  cancel = new QPushButton(this);
  // Push buttons in a QDialog are auto-default, so the focused one would take over the default
  // role; FollowPageOrder chooses the default button instead.
  for (QPushButton* button : {previous, next, cancel}) button->setAutoDefault(false);
  connect(previous, &QPushButton::clicked, this, [this] { model->OnPrevious(); });
  connect(next, &QPushButton::clicked, this, [this] { model->OnNext(); });
  connect(cancel, &QPushButton::clicked, this, [this] { model->OnCancel(); });

  tree = new CPrinterTreeView(this);
  tree->onSelection = [this] { model->OnTreeSelection(); };
  edit = new QLineEdit(this);
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    // setText emits textChanged at once, so without this test the model's own text would come back
    // to it as a user's edit.
    if (!updatingControls) model->OnEditChanged(text.toLocal8Bit().toStdString());
  });
  browse = new QPushButton(QStringLiteral("..."), this);
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, [this] { model->OnBrowse(); });

  for (int id : kImageButtons) {
    auto* button = new CMyMultipleImageButton(this);
    imageButtons[id] = button;
    // The id is captured by value, so each button reports its own id after the loop has ended.
    connect(button, &QAbstractButton::clicked, this, [this, id] { model->OnImageButton(id); });
  }
  for (int id : kWizardControls) {
    QWidget* widget = ControlWidget(id);
    widget->setObjectName(QString::fromLatin1(ControlName(id)));
    // A child that is not hidden explicitly would appear together with the dialog; SyncControl
    // later shows the ones the model marks visible.
    widget->hide();
  }
}

void CUpdaterDlg::Initialise() {
  for (int id : kImageButtons) {
    CMyMultipleImageButton* button = imageButtons[id];
    const WizardControl& control = model->Control(id);
    // The images are added before the height is read, and the model gets that height before its
    // own Initialise runs.
    for (const std::string& file : control.images) button->AddImage(file);
    model->SetImageHeight(id, button->ImageHeight());
    button->setFont(fonts.bodyFont);
    button->textMargin = control.textMargin;
    button->text = control.text;
  }
  tree->SetImages(LoadTreeImages(options.appDirectory + "SetupData/tree.bmp"));
  if (qApp) qApp->installEventFilter(this);
  model->Initialise();
  // Started last, so that the first tick finds an initialised model and a tree with its images.
  pump.start(kPumpPeriodMs);
}

QWidget* CUpdaterDlg::ControlWidget(int id) const {
  switch (id) {
    case kIdPrevious:
      return previous;
    case kIdNext:
      return next;
    case kIdCancel:
      return cancel;
    case kIdTree:
      return tree;
    case kIdEdit:
      return edit;
    case kIdBrowse:
      return browse;
    // The remaining ids are looked up among the image buttons; an unknown one gives null, which
    // SyncControl skips.
    default:
      return ImageButton(id);
  }
}

CMyMultipleImageButton* CUpdaterDlg::ImageButton(int id) const {
  auto found = imageButtons.find(id);
  return found == imageButtons.end() ? nullptr : found->second;
}

void CUpdaterDlg::SyncControl(const WizardControl& control) {
  QWidget* widget = ControlWidget(control.id);
  if (!widget) return;
  // A rectangle turned inside out (no background picture) leaves the control without area.
  widget->setGeometry(control.rect.left, control.rect.top, std::max(0, control.rect.Width()),
                      std::max(0, control.rect.Height()));
  widget->setEnabled(control.enabled);
  widget->setVisible(control.visible);
  // The browse button keeps the "..." it was created with; the tree and the edit field fail the
  // cast.
  if (auto* button = qobject_cast<QPushButton*>(widget); button && button != browse)
    button->setText(FromCp1252(control.text));
  if (CMyMultipleImageButton* button = ImageButton(control.id)) {
    button->text = control.text;
    button->textMargin = control.textMargin;
    button->SetState(control.state, false);
  }
}

void CUpdaterDlg::ControlsChanged() {
  // Stays set across the edit field's setText below, so that the textChanged handler ignores it.
  updatingControls = true;
  for (int id : kWizardControls) SyncControl(model->Control(id));
  const QString text = QString::fromLocal8Bit(model->EditText());
  // setText moves the cursor to the end and clears the undo history, so an unchanged text is left
  // alone while the user types.
  if (edit->text() != text) edit->setText(text);
  updatingControls = false;
  FollowPageOrder();
}

void CUpdaterDlg::FollowPageOrder() {
  // Tab goes through the page as it reads.
  pageOrder.clear();
  for (int id : ReadingOrder(*model)) pageOrder.push_back(ControlWidget(id));
  // Each call places the second widget right after the first, so going through the pairs from the
  // front builds one chain: A, B, C needs A-B and then B-C.
  for (std::size_t k = 1; k < pageOrder.size(); ++k) QWidget::setTabOrder(pageOrder[k - 1], pageOrder[k]);

  QPushButton* defaultButton = model->DefaultButton() == kIdCancel ? cancel : next;
  // Both buttons are set each time, so the one that was default on the page before loses the mark.
  next->setDefault(defaultButton == next);
  cancel->setDefault(defaultButton == cancel);
}

void CUpdaterDlg::PlaceFocus() {
  // A new page starts on its default button, or on its first control when that is disabled; on
  // the same page the focus stays where the user put it while it can.
  const QWidget* focused = focusWidget();
  // Compared before focusPage is overwritten in the next step; otherwise every page would count as
  // the same one.
  const bool samePage = focusPage == model->Page();
  focusPage = model->Page();
  // isVisibleTo asks whether the control would show once the dialog does, so focus can be placed
  // before the window is on screen.
  if (samePage && focused && focused->isVisibleTo(this) && focused->isEnabled()) return;
  QPushButton* defaultButton = model->DefaultButton() == kIdCancel ? cancel : next;
  if (defaultButton->isEnabled()) {
    defaultButton->setFocus(Qt::TabFocusReason);
    return;
  }
  // pageOrder is filled by ControlsChanged, so that call has to come before this one. When no
  // control can take the focus, it stays where it is.
  for (QWidget* widget : pageOrder)
    if (widget->isVisibleTo(this) && widget->isEnabled()) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
}

void CUpdaterDlg::PressDefaultButton() {
  // A focused button is pressed by Enter, as on a dialog of the system the wizard comes from;
  // from any other control Enter presses the page's default button.
  if (auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
      focused && focused->isVisibleTo(this) && focused->isEnabled()) {
    focused->click();
    return;
  }
  QAbstractButton* button = model->DefaultButton() == kIdCancel ? cancel : next;
  // A hidden or disabled default button makes Enter do nothing.
  if (button->isVisibleTo(this) && button->isEnabled()) button->click();
}

void CUpdaterDlg::RedrawButton(int id) {
  updatingControls = true;
  SyncControl(model->Control(id));
  updatingControls = false;
  // repaint draws immediately, where update would wait for the event loop.
  if (CMyMultipleImageButton* button = ImageButton(id)) button->repaint();
}

void CUpdaterDlg::BlitPage(const std::vector<WizardRect>& pieces, const std::optional<WizardRect>& untouched) {
  {
    QPainter painter(&windowImage);
    // What the pieces leave out is the window's background, not what an earlier page drew there.
    const QRect area(0, 0, 500, 400);
    QRegion erased(area);
    // The area to keep is cut out of the clip, so the fill leaves its pixels as they were. The
    // clip is lifted again before the pieces are copied, so a piece may still draw inside that
    // area.
    if (untouched) erased -= QRect(untouched->left, untouched->top, untouched->Width(), untouched->Height());
    painter.setClipRegion(erased);
    painter.fillRect(area, palette().color(QPalette::Window));
    painter.setClipping(false);
    for (const WizardRect& piece : pieces)
      background->CopyToWindow(painter, piece.left, piece.top, piece.Width(), piece.Height(), piece.left, piece.top);
  }
  // Only schedules a paintEvent; the new page is in windowImage from here on.
  update();
}

void CUpdaterDlg::RepaintPageControls() {
  // The page is composed and its controls are in place.
  PlaceFocus();
  for (auto& [id, button] : imageButtons)
    if (button->isVisible()) button->repaint();
  for (QWidget* widget : {static_cast<QWidget*>(edit), static_cast<QWidget*>(browse)})
    if (widget->isVisible()) widget->repaint();
}

void CUpdaterDlg::EndDialog(int result) { done(result == kAnswerOk ? QDialog::Accepted : QDialog::Rejected); }

void CUpdaterDlg::Pump() {
  // Messages come first because they can change the tree model, and the view then shows the change
  // in the same tick.
  model->PumpMessages(0);
  tree->Sync(model->Tree());
}

void CUpdaterDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, windowImage);
}

void CUpdaterDlg::closeEvent(QCloseEvent* event) {
  // Closing needs the model's consent; an ignored event leaves the dialog open.
  if (!model->OnCloseRequest()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CUpdaterDlg::keyPressEvent(QKeyEvent* event) {
  // Escape is the Cancel button, which is disabled while an update runs.
  if (event->key() == Qt::Key_Escape) {
    // The event is not passed on, because QDialog's own Escape handling would reject the dialog
    // directly.
    model->OnCancel();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Handled here in full, so QDialog does not also press a default button of its own choosing.
    PressDefaultButton();
    return;
  }
  // F5 and F6 reach the window from whichever control has the focus: none of them takes these.
  if (const int key = VirtualKey(event->key()); key == kKeyF5 || key == kKeyF6) {
    model->OnKeyDown(key);
    return;
  }
  QDialog::keyPressEvent(event);
}

// Initialise installs this on the application, so it sees a key press before the widget it is
// meant for; returning true ends the delivery there.
bool CUpdaterDlg::eventFilter(QObject* watched, QEvent* event) {
  // F1 does nothing anywhere, in any window of the program.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) return true;
  return QDialog::eventFilter(watched, event);
}

void CUpdaterDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The title bar's menu is the window manager's here: the About entry lives on the page.
  const std::string about = LoadText(kTextAbout);
  // Without a text for the entry no menu opens.
  if (about.empty()) return;
  QMenu menu(this);
  menu.addAction(FromCp1252(about), this, [this] { ShowAbout(); });
  menu.exec(event->globalPos());
}

void CUpdaterDlg::ShowAbout() {
  QDialog about(this);
  about.setObjectName(QStringLiteral("varrowAbout"));
  const QString title = QStringLiteral("A propos de Kelvane");
  about.setWindowTitle(title);
  // Room for the whole title beside the title bar's icon and buttons.
  about.setMinimumWidth(about.fontMetrics().horizontalAdvance(title) + kTitleBarRoom);
  // The labels and the button box are children of the dialog on the stack and are deleted with it;
  // the row layout gets its owner when it is added to the column.
  auto* icon = new QLabel(&about);
  icon->setPixmap(windowIcon().pixmap(32, 32));
  auto* name = new QLabel(QStringLiteral("Varrow"), &about);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(name, 1);
  auto* column = new QVBoxLayout(&about);
  column->addLayout(row);
  column->addWidget(buttons);
  about.exec();
}

void CUpdaterDlg::ShowHelp(const std::string& path) { ShowHelpWindow(help, path, windowIcon()); }

}  // namespace varrow
