#pragma once
#include <QAbstractItemView>
#include <QIcon>
#include <QTableWidget>
#include <string>

namespace varrow {

// A report-style list as the dialogs use it: column headers, full-row selection, grid lines, a
// selection that stays visible when the list loses the focus, no editing, rows as high as a line.
void SetUpReportList(QTableWidget& list, QAbstractItemView::SelectionMode selection);
// Appends a column; its cells take its alignment.
void AddReportColumn(QTableWidget& list, const char* title, int width, bool rightAligned = false);
// Widens each column that is narrower than its header or one of its cells; a column never gets
// narrower than the width it was added with.
void FitReportColumns(QTableWidget& list);
// Sets the text of one cell, and its icon when one is given.
void SetReportCell(QTableWidget& list, int row, int column, const std::string& text, const QIcon& icon = QIcon());

}  // namespace varrow
