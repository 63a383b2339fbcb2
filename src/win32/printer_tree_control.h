#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "discovery/printer_tree.h"
#include "win32/dpi.h"

namespace varrow {

// The tree's image list: a strip of 16-pixel images with pure green as the transparent colour,
// at the size of `scale`; nullptr when the strip does not load.
HIMAGELIST LoadTreeImages(const std::string& stripFile, const CDpiScale& scale);

// Shows the printer table's tree model in a TreeView. The search rebuilds the model on the
// worker thread; the view follows it from the GUI thread, and only while the model's redraw is on.
class CPrinterTreeControl {
 public:
  CPrinterTreeControl(HWND parent, int id);
  ~CPrinterTreeControl();
  CPrinterTreeControl(const CPrinterTreeControl&) = delete;
  CPrinterTreeControl& operator=(const CPrinterTreeControl&) = delete;

  // Takes ownership of the image list.
  void SetImages(HIMAGELIST list);
  // Brings the view up to the model; true when it changed.
  bool Sync(CPrinterTree& tree);
  // The parent hands on the TreeView's notifications.
  void OnNotify(const NMHDR& header);
  // Called after the user selected a row, once the model's selection follows it.
  std::function<void()> onSelection;

  HWND Handle() const { return tree; }
  const std::vector<TreeRow>& Shown() const { return shown; }
  HTREEITEM ItemAt(std::size_t row) const { return row < items.size() ? items[row] : nullptr; }

 private:
  void Rebuild(const std::vector<TreeRow>& rows);
  void SetBold(HTREEITEM item, bool bold);

  HWND tree = nullptr;
  HIMAGELIST images = nullptr;
  CPrinterTree* model = nullptr;
  std::vector<TreeRow> shown;
  std::vector<HTREEITEM> items;
  bool syncing = false;
};

}  // namespace varrow
