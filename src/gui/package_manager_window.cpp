/*
 * Shows a package in a modal dialog where the model decides and the widgets mirror it. Button
 * presses and mouse clicks become PackageListEvent values for the model's list view; ShowList and
 * ShowButtons copy its rows, selection and button states back. A selection made in the table goes
 * the other way, through TakeSelection, and the syncing flag keeps the two directions apart.
 * CWizardPackageManager opens the window for the wizard, and for the update worker by way of the
 * GUI thread.
 */
#include "gui/package_manager_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "gui/cp1252_text.h"
#include "gui/param_editor_window.h"
#include "gui/printer_tree_view.h"
#include "gui/report_list.h"

namespace varrow {
namespace {

constexpr int kGlyphSize = 24;
const QColor kGlyphInk(28, 52, 102);

// A thick arrow in a 24-unit square, pointing up, or down when flipped.
void PaintArrow(QPainter& painter, bool down) {
  // Flipping mirrors the points about the middle of the square: the tip at y = 2 goes to 22, and
  // the end of the shaft at 22 goes to 2.
  QPolygonF arrow({{12, 2}, {22, 12}, {16, 12}, {16, 22}, {8, 22}, {8, 12}, {2, 12}});
  if (down)
    for (QPointF& point : arrow) point.setY(24 - point.y());
  painter.drawPolygon(arrow);
}

// A package: a box seen from the front, and a plus on its corner.
void PaintAdd(QPainter& painter) {
  painter.drawRoundedRect(QRectF(2, 7, 15, 14), 2, 2);
  painter.drawLine(QPointF(2, 11.5), QPointF(17, 11.5));
  // The box above uses the caller's thin pen; the plus needs a heavier one, so the pen changes
  // only after the box is drawn.
  painter.setPen(QPen(kGlyphInk, 3.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(18.5, 2.5), QPointF(18.5, 11.5));
  painter.drawLine(QPointF(14, 7), QPointF(23, 7));
}

void PaintRemove(QPainter& painter) {
  painter.setPen(QPen(kGlyphInk, 4.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(5, 5), QPointF(19, 19));
  painter.drawLine(QPointF(19, 5), QPointF(5, 19));
}

// A diskette: body with a cut corner, shutter and label.
void PaintSave(QPainter& painter) {
  painter.drawPolygon(QPolygonF({{2, 2}, {18, 2}, {22, 6}, {22, 22}, {2, 22}}));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(6, 2, 10, 6));
  painter.drawRect(QRectF(5, 13, 14, 9));
  // Back from white to ink for the small mark on the white shutter.
  painter.setBrush(kGlyphInk);
  painter.drawRect(QRectF(12, 3, 2.5, 4));
}

}  // namespace

// The paint functions work in a 24-unit square, and the scale maps that to the size asked for: at
// size 48 coordinates and pen widths double. A button number without a case of its own gets the
// save glyph.
QIcon PackageButtonGlyph(int button, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 24.0, size / 24.0);
  painter.setPen(QPen(kGlyphInk, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(kGlyphInk);
  switch (button) {
    case kMoveUpButton:
      PaintArrow(painter, false);
      break;
    case kMoveDownButton:
      PaintArrow(painter, true);
      break;
    case kAddPackageButton:
      // Only an outline: filled with ink, the box would swallow the line drawn across it in the
      // same colour.
      painter.setBrush(Qt::NoBrush);
      PaintAdd(painter);
      break;
    case kRemoveButton:
      PaintRemove(painter);
      break;
    default:
      PaintSave(painter);
      break;
  }
  painter.end();
  return QIcon(pixmap);
}

CPackageManagerWindow::CPackageManagerWindow(CPackage& package, bool modifyMode, const std::string& startPage,
                                             const std::string& appDirectory, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("varrowPackageManager"));
  setWindowTitle(FromCp1252(kPackageManagerCaption));
  resize(kPackageManagerWidth, kPackageManagerHeight);
  // Centres the window by its intended size on the primary screen's free area; without a screen
  // the position is left alone.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(0, 0, kPackageManagerWidth, kPackageManagerHeight);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }

  list = new QTableWidget(this);
  list->setObjectName(QStringLiteral("packageList"));
  SetUpReportList(*list, QAbstractItemView::ExtendedSelection);
  for (const PackageListColumn& column : kPackageListColumns)
    AddReportColumn(*list, column.title, column.width, column.rightAligned);
  // An item view receives its mouse events on the viewport, not on the table itself, so the filter
  // has to sit there.
  list->viewport()->installEventFilter(this);
  // Both signals are needed: the current row can move while the selected rows stay the same, and
  // TakeSelection reports the two together.
  connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { TakeSelection(); });
  connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { TakeSelection(); });
  images = LoadTreeImages(appDirectory + "SetupData/elements.bmp");

  for (int b = 0; b < kPackageButtonCount; ++b) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(PackageButtonName(b)));
    button->setToolTip(QString::fromLatin1(PackageButtonName(b)));
    button->setIcon(PackageButtonGlyph(b, kGlyphSize));
    button->setIconSize(QSize(kGlyphSize, kGlyphSize));
    // A push button in a dialog is an auto-default button unless told otherwise, and would then
    // take the Enter key that keyPressEvent turns into OK.
    button->setAutoDefault(false);
    // The action runs when the button goes down, not when it comes back up.
    connect(button, &QPushButton::pressed, this, [this, b] { Act(PressEventOf(b)); });
    buttons[static_cast<std::size_t>(b)] = button;
  }

  browser = new CWebBrowser(this);
  browser->SetProgramFolder(appDirectory);

  // The package, the mode and both callbacks are set before OnInitDialog runs, and the browser
  // that navigate uses already exists. The package is held by address, so it must outlive the
  // window.
  model.package = &package;
  model.modifyMode = modifyMode;
  model.startPage = startPage;
  model.navigate = [this](const std::string& url) { browser->Navigate(url); };
  model.runParamEditor = [this](CParamEditorDlg& viewer) { RunParamEditor(viewer); };
  model.OnInitDialog(appDirectory);
  ShowList();
}

// Null for a number outside the five buttons.
QPushButton* CPackageManagerWindow::Button(int button) const {
  return button >= 0 && button < kPackageButtonCount ? buttons[static_cast<std::size_t>(button)] : nullptr;
}

// No Qt layout manages these children, so they get their places here. The resize in the
// constructor is delivered only when the window is shown, by which time the children exist.
void CPackageManagerWindow::resizeEvent(QResizeEvent* event) {
  const PackageManagerLayout layout = LayoutPackageManager(width(), height());
  const auto place = [](QWidget* widget, const PanelRect& rect) {
    widget->setGeometry(rect.left, rect.top, rect.width, rect.height);
  };
  place(list, layout.list);
  place(browser, layout.browser);
  for (int b = 0; b < kPackageButtonCount; ++b)
    place(buttons[static_cast<std::size_t>(b)], layout.buttons[static_cast<std::size_t>(b)]);
  QDialog::resizeEvent(event);
}

// The list is refreshed even when the event ends the dialog. Such a close counts as Rejected, so
// Run then returns ok as false.
void CPackageManagerWindow::Act(PackageListEvent event) {
  const bool close = model.listView.HandleMessage(event);
  ShowList();
  if (close) done(QDialog::Rejected);
}

void CPackageManagerWindow::ShowList() {
  // Clearing and refilling the table raises the selection signals. While syncing is set
  // TakeSelection ignores them; without it a half-filled table would overwrite the model's
  // selection.
  syncing = true;
  const CPackageListView& view = model.listView;
  const std::vector<PackageListRow>& rows = view.Rows();
  list->clearSelection();
  list->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const PackageListRow& shown = rows[static_cast<std::size_t>(row)];
    // An image number outside the loaded strip, which covers a strip that gave no icons, leaves
    // the row without an icon.
    const QIcon icon = shown.image >= 0 && shown.image < static_cast<int>(images.size())
                           ? images[static_cast<std::size_t>(shown.image)]
                           : QIcon();
    for (int column = 0; column < static_cast<int>(shown.texts.size()); ++column)
      SetReportCell(*list, row, column, shown.texts[static_cast<std::size_t>(column)], column == 0 ? icon : QIcon());
  }
  FitReportColumns(*list);
  QItemSelectionModel* selection = list->selectionModel();
  // NoUpdate moves the current index without selecting anything, so the selected rows come from
  // SelectedRows alone. Resetting it first leaves no current row when the mark is negative.
  selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  for (int row : view.SelectedRows())
    selection->select(list->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (view.SelectionMark() >= 0) {
    selection->setCurrentIndex(list->model()->index(view.SelectionMark(), 0), QItemSelectionModel::NoUpdate);
  }
  syncing = false;
  ShowButtons();
}

void CPackageManagerWindow::ShowButtons() {
  for (int b = 0; b < kPackageButtonCount; ++b)
    buttons[static_cast<std::size_t>(b)]->setEnabled(model.listView.ButtonEnabled(b));
}

void CPackageManagerWindow::TakeSelection() {
  if (syncing) return;
  std::vector<int> rows;
  for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows() promises no row order, so the rows are sorted before the model gets them; -1
  // below stands for no current row.
  std::sort(rows.begin(), rows.end());
  const QModelIndex current = list->selectionModel()->currentIndex();
  model.listView.SetSelection(rows, current.isValid() ? current.row() : -1);
}

bool CPackageManagerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list->viewport()) return QDialog::eventFilter(watched, event);
  // The list's messages are looked at before the list itself takes them.
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      // The model still has the selection from before this press. The table takes the event
      // afterwards, and TakeSelection then brings the new one.
      model.listView.HandleMessage(PackageListEvent::ListLeftButtonDown);
      ShowButtons();
    } else if (mouse->button() == Qt::RightButton) {
      // Acts on the row the selection was last started from; the press changes nothing else.
      model.listView.HandleMessage(PackageListEvent::ListRightButtonDown);
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonDblClick &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The follow-up runs from the event loop; with this window as the timer's context, it is
    // dropped if the window is destroyed first.
    model.listView.HandleMessage(PackageListEvent::ListDoubleClick);
    // The posted message is handled once the click is done with, as a posted message is.
    QTimer::singleShot(0, this, [this] { PumpMessages(); });
  }
  return QDialog::eventFilter(watched, event);
}

void CPackageManagerWindow::PumpMessages() { model.PumpMessages(); }

// exec blocks until the editor is closed, so the viewer, held there by reference, has to live only
// through this call.
void CPackageManagerWindow::RunParamEditor(CParamEditorDlg& viewer) {
  CParamEditorWindow window(viewer, this);
  window.exec();
}

// Gets the keys that the focused child did not use up. accept() makes exec return Accepted, which
// Run reports as ok.
void CPackageManagerWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: Cancel
}

// The owner is kept in a QPointer, which turns null when the widget is destroyed; Run then opens
// the dialog without a parent.
CWizardPackageManager::CWizardPackageManager(QWidget* ownerWindow, std::string programDirectory)
    : owner(ownerWindow), appDirectory(std::move(programDirectory)) {}

// Both callbacks capture this object, so it must live as long as the model or the engine may call
// them.
void CWizardPackageManager::Install(CWizardModel& model, CUpdateEngine& engine) {
  model.packageManager = [this](CPackage& package, const std::string& startPage) {
    return Run(package, startPage, false);
  };
  // On the worker: the package is the printer's, which nothing else touches while it waits.
  engine.manualEditor = [this](CPackage& printer) {
    // Capturing the package by reference relies on the worker waiting here until the dialog has
    // closed. Run's result is not passed on to the engine.
    guiThread.CallOnGuiThread([this, &printer] { Run(printer, kModifyStartPage, true); });
  };
}

PackageManagerResult CWizardPackageManager::Run(CPackage& package, const std::string& startPage, bool modifyMode) {
  CPackageManagerWindow window(package, modifyMode, startPage, appDirectory, owner.data());
  PackageManagerResult result;
  result.ok = window.exec() == QDialog::Accepted;
  // Read after exec has returned, and copied out before the window that holds the path goes out of
  // scope.
  result.savedPath = window.SavedPackagePath();
  return result;
}

}  // namespace varrow
