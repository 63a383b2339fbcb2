/*
 * Builds and reads report-mode list controls for other windows. A caller creates the list, adds
 * its columns, then fills it; texts go in as Windows-1252 and come out as UTF-8. Nothing is kept
 * here between calls, so the control itself holds the rows.
 */
#include "win32/report_list.h"

#include <commctrl.h>

#include "base/wide_text_windows.h"
#include "win32/win32_text.h"

namespace varrow {

HFONT CreateDialogFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

HWND CreateReportList(HWND parent, int id, DWORD style) {
  const DWORD listStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | style;
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", listStyle, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!list) return nullptr;
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
  ListView_SetExtendedListViewStyleEx(list, extended, extended);
  return list;
}

void AddReportColumn(HWND list, const char* title, int width, bool rightAligned) {
  std::wstring text = WideFromCp1252(title);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
  column.cx = width;
  column.pszText = text.data();
  // The present number of columns is the new column's index, so columns appear in the order of the
  // calls, and column n shows subitem n.
  const int index = Header_GetItemCount(ListView_GetHeader(list));
  column.iSubItem = index;
  ListView_InsertColumn(list, index, &column);
}

void FillReportList(HWND list, const std::vector<std::vector<std::string>>& rows, const std::vector<int>& images) {
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(list);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      std::wstring text = WideFromCp1252(rows[row][column]);
      LVITEMW item{};
      item.iItem = static_cast<int>(row);
      item.iSubItem = static_cast<int>(column);
      item.mask = LVIF_TEXT;
      item.pszText = text.data();
      // Column 0 inserts the item; later columns only set text on an item that exists. Each row
      // therefore needs at least one text, or the rows after it would lose their index.
      if (column > 0) {
        SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        continue;
      }
      // With fewer images than rows, the rows left over get none.
      if (row < images.size()) {
        item.mask |= LVIF_IMAGE;
        item.iImage = images[row];
      }
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// The search starts before row 0 and goes on from each hit. With rows 1 and 4 selected out of 6 it
// gets 1, 4, then -1, which ends it.
std::vector<int> SelectedReportRows(HWND list) {
  std::vector<int> rows;
  const int count = ListView_GetItemCount(list);
  // Each answer must lie past the one before: a list that is gone answers 0 for ever.
  for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0 && row < count;) {
    rows.push_back(row);
    const int next = ListView_GetNextItem(list, row, LVNI_SELECTED);
    if (next <= row) break;
    row = next;
  }
  return rows;
}

std::string ReportCellText(HWND list, int row, int column) {
  // Room for 511 characters and the terminator; a longer text comes back cut.
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(std::size(buffer));
  const auto length = SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return Utf8FromWide(std::wstring_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace varrow
