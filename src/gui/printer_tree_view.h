#pragma once
#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "discovery/printer_tree.h"

namespace varrow {

// The tree's image list: a strip of 16-pixel images with pure green as the transparent colour.
std::vector<QIcon> LoadTreeImages(const std::string& stripFile);

// Shows the printer table's tree model. The search rebuilds the model on the worker thread; the
// view follows it from the GUI thread, and only while the model's redraw is on.
class CPrinterTreeView : public QTreeWidget {
 public:
  explicit CPrinterTreeView(QWidget* parent = nullptr);

  void SetImages(std::vector<QIcon> icons) { images = std::move(icons); }
  // Brings the view up to the model; true when it changed.
  bool Sync(CPrinterTree& tree);
  // Called after the user clicked or selected a row, once the model's selection follows it.
  std::function<void()> onSelection;
  const std::vector<TreeRow>& Shown() const { return shown; }
  QTreeWidgetItem* ItemAt(std::size_t row) const { return row < items.size() ? items[row] : nullptr; }

 private:
  void Rebuild(const std::vector<TreeRow>& rows);
  void UserSelected(QTreeWidgetItem* item);

  CPrinterTree* model = nullptr;
  std::vector<QIcon> images;
  std::vector<TreeRow> shown;
  std::vector<QTreeWidgetItem*> items;
  bool syncing = false;
};

}  // namespace varrow
