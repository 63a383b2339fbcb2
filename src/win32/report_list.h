#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace varrow {

// The font of the dialogs' controls: the system's message font; the caller deletes it.
HFONT CreateDialogFont();

// A list control in report mode as the package manager and the parameter viewer use it: a border,
// a selection that stays visible without the focus, full-row selection, hot tracking and grid
// lines; `style` adds the selection kind (LVS_SINGLESEL or none).
HWND CreateReportList(HWND parent, int id, DWORD style);
// Appends a column of `width` pixels; its title is Windows-1252.
void AddReportColumn(HWND list, const char* title, int width, bool rightAligned = false);
// Replaces every row: one per entry of `rows`, its Windows-1252 column texts left to right, with
// the image of `images` (or none when `images` is empty).
void FillReportList(HWND list, const std::vector<std::vector<std::string>>& rows, const std::vector<int>& images = {});
// The selected rows in order.
std::vector<int> SelectedReportRows(HWND list);
// The text of one cell, as UTF-8; what tests and the window read back.
std::string ReportCellText(HWND list, int row, int column);

}  // namespace varrow
