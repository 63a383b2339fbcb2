#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varrow {

struct TreeItem {
  std::string text;
  int image = 0;
  bool bold = false;
  bool expanded = false;
  TreeItem* parent = nullptr;
};

// One row of what a front end shows: depth 0 for roots.
struct TreeRow {
  std::string text;
  int image;
  bool bold;
  int depth;
  bool selected;
  bool expanded;
};

// The printer tree as a model: the search rebuilds it on the worker thread while a front end
// reads it on its own, so every call takes the tree's lock.
class CPrinterTree {
 public:
  TreeItem* InsertItem(const std::string& text, int image, TreeItem* parent = nullptr);
  void DeleteAllItems();
  void SetBold(TreeItem* item, bool bold);
  void Expand(TreeItem* item);
  void SelectItem(TreeItem* item);
  TreeItem* SelectedItem() const;
  void SetRedraw(bool on);
  bool RedrawOn() const;
  int RepaintCount() const;  // how often the tree was repainted whole
  void Repaint();
  std::vector<TreeRow> Rows() const;
  // Selects the row at `index` of Rows(); false when there is none.
  bool SelectRow(std::size_t index);

 private:
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<TreeItem>> items;  // in insertion order; children follow parents
  TreeItem* selected = nullptr;
  bool redraw = true;
  int repaints = 0;
};

// What a view showing `shown` changes to show `rows`. It rebuilds only when the items (texts,
// images, depths) differ; else it sets the boldness and selection of single rows.
struct TreeRowChanges {
  bool rebuild = false;
  std::vector<std::size_t> bold;      // rows whose boldness changed
  std::vector<std::size_t> selected;  // rows that became selected
  bool any = false;                   // anything differs, a row that lost its selection included
};

TreeRowChanges ChangedTreeRows(const std::vector<TreeRow>& shown, const std::vector<TreeRow>& rows);

// Images of the tree's image list.
constexpr int kImagePlain = 0;
constexpr int kImageSerial = 1;
constexpr int kImageUsb = 2;
constexpr int kImageEthernet = 6;

}  // namespace varrow
