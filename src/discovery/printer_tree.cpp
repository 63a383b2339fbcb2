/*
 * Keeps the printer tree as one flat list in display order and works out what a view must change
 * to show a newer snapshot of it. Parent pointers give the nesting, and a row's index in Rows() is
 * its item's index in the list. A front end takes copies through Rows(), compares two of them with
 * ChangedTreeRows() and passes a row index back through SelectRow().
 */
#include "discovery/printer_tree.h"

#include <algorithm>

namespace varrow {

TreeItem* CPrinterTree::InsertItem(const std::string& text, int image, TreeItem* parent) {
  std::lock_guard<std::mutex> lock(mutex);
  auto item = std::make_unique<TreeItem>();
  item->text = text;
  item->image = image;
  item->parent = parent;
  TreeItem* raw = item.get();
  if (!parent) {
    items.push_back(std::move(item));
    return raw;
  }
  // Appended under its parent: after the parent's last descendant.
  auto at = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.get() == parent; });
  // An unlisted parent has no place to insert after, so the item goes last.
  if (at == items.end()) {
    items.push_back(std::move(item));
    return raw;
  }
  auto isDescendant = [&](const TreeItem* candidate) {
    for (const TreeItem* p = candidate->parent; p; p = p->parent)
      if (p == parent) return true;
    return false;
  };
  // With A, A1, B listed, a new child of A starts at A1, skips it as a descendant and stops at B,
  // giving A, A1, new, B.
  ++at;
  while (at != items.end() && isDescendant(at->get())) ++at;
  // Only the owning pointers shift, so item addresses handed out earlier stay valid, while later
  // row indices grow by one.
  items.insert(at, std::move(item));
  return raw;
}

void CPrinterTree::DeleteAllItems() {
  std::lock_guard<std::mutex> lock(mutex);
  items.clear();
  // The items are freed above, so a kept selection would dangle.
  selected = nullptr;
}

void CPrinterTree::SetBold(TreeItem* item, bool bold) {
  std::lock_guard<std::mutex> lock(mutex);
  if (item) item->bold = bold;
}

void CPrinterTree::Expand(TreeItem* item) {
  std::lock_guard<std::mutex> lock(mutex);
  if (item) item->expanded = true;
}

void CPrinterTree::SelectItem(TreeItem* item) {
  std::lock_guard<std::mutex> lock(mutex);
  selected = item;
}

TreeItem* CPrinterTree::SelectedItem() const {
  std::lock_guard<std::mutex> lock(mutex);
  return selected;
}

void CPrinterTree::SetRedraw(bool on) {
  std::lock_guard<std::mutex> lock(mutex);
  redraw = on;
}

bool CPrinterTree::RedrawOn() const {
  std::lock_guard<std::mutex> lock(mutex);
  return redraw;
}

int CPrinterTree::RepaintCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return repaints;
}

void CPrinterTree::Repaint() {
  std::lock_guard<std::mutex> lock(mutex);
  ++repaints;
}

std::vector<TreeRow> CPrinterTree::Rows() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<TreeRow> rows;
  for (const auto& item : items) {
    int depth = 0;
    // Counts the ancestors: none for a root, two for a grandchild.
    for (const TreeItem* p = item->parent; p; p = p->parent) ++depth;
    rows.push_back({item->text, item->image, item->bold, depth, item.get() == selected, item->expanded});
  }
  return rows;
}

bool CPrinterTree::SelectRow(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  if (index >= items.size()) return false;
  selected = items[index].get();
  return true;
}

namespace {

bool SameTreeShape(const std::vector<TreeRow>& a, const std::vector<TreeRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].text != b[k].text || a[k].image != b[k].image || a[k].depth != b[k].depth) return false;
  return true;
}

}  // namespace

TreeRowChanges ChangedTreeRows(const std::vector<TreeRow>& shown, const std::vector<TreeRow>& rows) {
  TreeRowChanges changes;
  // Past this check both lists have equal length, so one index serves both.
  if (!SameTreeShape(rows, shown)) {
    changes.rebuild = changes.any = true;
    return changes;
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].bold != shown[k].bold) changes.bold.push_back(k);
    // When the selection moves from row 1 to row 3, only 3 is listed, but both rows set `any`.
    if (rows[k].selected == shown[k].selected) continue;
    if (rows[k].selected) changes.selected.push_back(k);
    changes.any = true;
  }
  changes.any = changes.any || !changes.bold.empty();
  return changes;
}

}  // namespace varrow
