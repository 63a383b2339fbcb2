/*
 * Builds a table dialog over a parameter viewer, with a File menu whose single entry hands the
 * save to that viewer. The columns come before the resize because their widths add up to the
 * window's width. Fill copies the rows once, at the end of construction, so later changes in the
 * viewer do not show. The viewer is held by reference and must outlive the window.
 */
#include "gui/param_editor_window.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "gui/cp1252_text.h"
#include "gui/report_list.h"

namespace varrow {

CParamEditorWindow::CParamEditorWindow(CParamEditorDlg& shown, QWidget* parent) : QDialog(parent), viewer(shown) {
  setObjectName(QStringLiteral("varrowParamEditor"));
  setWindowTitle(FromCp1252(kParamEditorCaption));
  auto* menuBar = new QMenuBar(this);
  QMenu* file = menuBar->addMenu(FromCp1252(kParamEditorFileMenu));
  saveAction = file->addAction(FromCp1252(kSaveAsPackageMenuText));
  saveAction->setData(kSaveAsPackageCommand);
  connect(saveAction, &QAction::triggered, this, [this] { viewer.OnSaveAsPackage(); });

  list = new QTableWidget(this);
  list->setObjectName(QStringLiteral("paramList"));
  SetUpReportList(*list, QAbstractItemView::SingleSelection);
  int width = 0;
  for (const ParamColumn& column : kParamColumns) {
    AddReportColumn(*list, column.title, column.width);
    width += column.width;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setMenuBar(menuBar);
  layout->addWidget(list);
  // Columns adding up to 600 give a window 624 wide.
  resize(width + 24, 420);
  Fill();
}

void CParamEditorWindow::Fill() {
  const std::vector<ParamRow>& rows = viewer.view.Fill();
  // Comes before the cells, since a QTableWidget has no place for an item in a row it does not
  // have.
  list->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row)
    for (int column = 0; column < static_cast<int>(kParamColumnCount); ++column)
      SetReportCell(*list, row, column, rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
  FitReportColumns(*list);
}

}  // namespace varrow
