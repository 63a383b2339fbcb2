#include "gui/printer_tree_view.h"

#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "gui/cp1252_text.h"

namespace varrow {

std::vector<QIcon> LoadTreeImages(const std::string& stripFile) {
  std::vector<QIcon> icons;
  QImage strip(QString::fromLocal8Bit(stripFile.c_str()));
  if (strip.isNull()) return icons;
  // Gives each pixel an alpha to clear, and lets setPixel take a colour where a palette image
  // would want an index.
  strip = strip.convertToFormat(QImage::Format_ARGB32);
  // Cuts 16 x 16 tiles and drops a remainder: a strip 40 wide gives two icons.
  for (int x = 0; x + 16 <= strip.width(); x += 16) {
    QImage image = strip.copy(x, 0, 16, 16);
    // Pure green marks the background. The mask leaves alpha out of the comparison, and 0 is fully
    // transparent.
    for (int y = 0; y < image.height(); ++y)
      for (int column = 0; column < image.width(); ++column)
        if ((image.pixel(column, y) & 0xFFFFFF) == 0x00FF00) image.setPixel(column, y, 0);
    icons.emplace_back(QPixmap::fromImage(image));
  }
  return icons;
}

CPrinterTreeView::CPrinterTreeView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A click on the current item raises no currentItemChanged, and a move by keyboard raises no
  // itemClicked, so both are connected.
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { UserSelected(item); });
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { UserSelected(item); });
}

void CPrinterTreeView::UserSelected(QTreeWidgetItem* item) {
  if (syncing || !model || !item) return;
  for (std::size_t row = 0; row < items.size(); ++row) {
    if (items[row] != item) continue;
    if (model->SelectRow(row) && onSelection) onSelection();
    return;
  }
}

bool CPrinterTreeView::Sync(CPrinterTree& tree) {
  model = &tree;
  if (!tree.RedrawOn()) return false;
  const std::vector<TreeRow> rows = tree.Rows();
  const TreeRowChanges changes = ChangedTreeRows(shown, rows);
  syncing = true;
  if (changes.rebuild) {
    Rebuild(rows);
  } else {
    for (const std::size_t k : changes.bold) {
      QFont bold = font();
      bold.setBold(rows[k].bold);
      items[k]->setFont(0, bold);
    }
    for (const std::size_t k : changes.selected) setCurrentItem(items[k]);
  }
  shown = rows;
  syncing = false;
  return changes.any;
}

void CPrinterTreeView::Rebuild(const std::vector<TreeRow>& rows) {
  setUpdatesEnabled(false);
  // clear() deletes the items, so the pointers kept in items must go with them.
  clear();
  items.clear();
  std::vector<QTreeWidgetItem*> parents;
  for (const TreeRow& row : rows) {
    // parents is the path down to the previous row; cut to this row's depth, it ends with the new
    // parent. After depths 0, 1, 2 a row of depth 1 keeps one entry and goes under the depth-0
    // row. A jump from 0 to 3 also keeps just one, so that row becomes a direct child.
    parents.resize(std::min(static_cast<std::size_t>(row.depth < 0 ? 0 : row.depth), parents.size()));
    QTreeWidgetItem* item = parents.empty() ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parents.back());
    item->setText(0, FromCp1252(row.text));
    if (row.image >= 0 && static_cast<std::size_t>(row.image) < images.size())
      item->setIcon(0, images[static_cast<std::size_t>(row.image)]);
    if (row.bold) {
      QFont bold = font();
      bold.setBold(true);
      item->setFont(0, bold);
    }
    items.push_back(item);
    parents.push_back(item);
  }
  expandAll();
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (rows[k].selected) setCurrentItem(items[k]);
  setUpdatesEnabled(true);
}

}  // namespace varrow
