#pragma once
#include <QAction>
#include <QDialog>
#include <QTableWidget>

#include "manager/param_view.h"

namespace varrow {

// "Edit printer parameters": the rows of the core's parameter view in eight read-only columns,
// and the menu "&File" / "&Save as QOR_Package". The viewer must have been opened (its rows
// filled) before the window is made.
class CParamEditorWindow : public QDialog {
 public:
  explicit CParamEditorWindow(CParamEditorDlg& viewer, QWidget* parent = nullptr);

  QTableWidget* List() const { return list; }
  QAction* SaveAction() const { return saveAction; }

 private:
  void Fill();

  CParamEditorDlg& viewer;
  QTableWidget* list = nullptr;
  QAction* saveAction = nullptr;
};

}  // namespace varrow
