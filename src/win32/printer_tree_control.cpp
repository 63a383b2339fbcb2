#include "win32/printer_tree_control.h"

#include <algorithm>

#include "base/wide_text_windows.h"
#include "win32/win32_text.h"

namespace varrow {

HIMAGELIST LoadTreeImages(const std::string& stripFile, const CDpiScale& scale) {
  const std::wstring path = WideFromUtf8(stripFile);
  auto* strip = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!strip) return nullptr;
  BITMAP info{};
  GetObjectW(strip, sizeof(info), &info);
  // Images lie side by side, 16 pixels each: a strip 70 pixels wide holds 4, and the last 6 pixels
  // are left out. A strip narrower than 16 gives no list.
  const int count = info.bmWidth / 16;
  const int size = scale.ToPixels(16);
  HIMAGELIST list = count > 0 ? ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, count, 0) : nullptr;
  if (list) {
    // Scaled without smoothing, so that the transparent green stays pure.
    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP scaled = CreateCompatibleBitmap(screen, size * count, size);
    HGDIOBJ oldSource = SelectObject(source, strip);
    HGDIOBJ oldTarget = SelectObject(target, scaled);
    SetStretchBltMode(target, COLORONCOLOR);
    StretchBlt(target, 0, 0, size * count, size, source, 0, 0, 16 * count, 16, SRCCOPY);
    // Both bitmaps leave their contexts before the image list reads the scaled one, since GDI
    // expects a bitmap handed over like this not to be selected anywhere.
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    ImageList_AddMasked(list, scaled, RGB(0, 255, 0));
    DeleteObject(scaled);
    DeleteDC(target);
    DeleteDC(source);
    ReleaseDC(nullptr, screen);
  }
  DeleteObject(strip);
  return list;
}

CPrinterTreeControl::CPrinterTreeControl(HWND parent, int id) {
  tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                         WS_CHILD | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                         0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

CPrinterTreeControl::~CPrinterTreeControl() {
  // The parent may have destroyed the tree already, as windows do with their children. The
  // TreeView doesn't free its image list, so that goes here too.
  if (tree && IsWindow(tree)) DestroyWindow(tree);
  if (images) ImageList_Destroy(images);
}

void CPrinterTreeControl::SetImages(HIMAGELIST list) {
  HIMAGELIST old = images;
  images = list;
  if (tree) TreeView_SetImageList(tree, images, TVSIL_NORMAL);
  if (old) ImageList_Destroy(old);
}

void CPrinterTreeControl::OnNotify(const NMHDR& header) {
  if (header.code != TVN_SELCHANGEDW || syncing || !model) return;
  const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
  const auto found = std::find(items.begin(), items.end(), change.itemNew.hItem);
  if (found == items.end()) return;
  if (model->SelectRow(static_cast<std::size_t>(found - items.begin())) && onSelection) onSelection();
}

bool CPrinterTreeControl::Sync(CPrinterTree& treeModel) {
  model = &treeModel;
  if (!treeModel.RedrawOn()) return false;
  const std::vector<TreeRow> rows = treeModel.Rows();
  const TreeRowChanges changes = ChangedTreeRows(shown, rows);
  syncing = true;
  if (changes.rebuild) {
    Rebuild(rows);
  } else {
    for (const std::size_t k : changes.bold) SetBold(items[k], rows[k].bold);
    for (const std::size_t k : changes.selected) TreeView_SelectItem(tree, items[k]);
  }
  shown = rows;
  syncing = false;
  return changes.any;
}

void CPrinterTreeControl::SetBold(HTREEITEM item, bool bold) {
  TVITEMW change{};
  change.mask = TVIF_STATE;
  change.hItem = item;
  change.stateMask = TVIS_BOLD;
  change.state = bold ? TVIS_BOLD : 0;
  TreeView_SetItem(tree, &change);
}

void CPrinterTreeControl::Rebuild(const std::vector<TreeRow>& rows) {
  SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
  TreeView_DeleteAllItems(tree);
  items.clear();
  std::vector<HTREEITEM> parents;
  for (const TreeRow& row : rows) {
    // The chain of ancestors is cut to the row's depth. Depths 0, 1, 1, 2 put rows 1 and 2 under
    // row 0, and row 3 under row 2. A depth that skips levels is limited to the chain's length, so
    // that row hangs under the one before it; a negative depth counts as 0.
    parents.resize(std::min(static_cast<std::size_t>(row.depth < 0 ? 0 : row.depth), parents.size()));
    std::wstring text = WideFromCp1252(row.text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parents.empty() ? TVI_ROOT : parents.back();
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    insert.item.pszText = text.data();
    insert.item.iImage = row.image;
    insert.item.iSelectedImage = row.image;
    insert.item.stateMask = TVIS_BOLD;
    insert.item.state = row.bold ? TVIS_BOLD : 0;
    HTREEITEM item = TreeView_InsertItem(tree, &insert);
    items.push_back(item);
    parents.push_back(item);
  }
  // Expanding waits until the items exist, because an item without children has nothing to expand.
  for (HTREEITEM item : items) TreeView_Expand(tree, item, TVE_EXPAND);
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (rows[k].selected) TreeView_SelectItem(tree, items[k]);
  SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(tree, nullptr, TRUE);
}

}  // namespace varrow
