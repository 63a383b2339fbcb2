/*
 * Turns a QTableWidget into a report list and fills it. The calls build on each other:
 * AddReportColumn keeps each column's starting width and alignment in its header item,
 * SetReportCell copies that alignment, and FitReportColumns reads the width back as a lower limit.
 * Columns therefore come before cells, and fitting comes after the cells it should measure.
 */
#include "gui/report_list.h"

#include <QHeaderView>
#include <QPalette>
#include <algorithm>

#include "gui/cp1252_text.h"

namespace varrow {
namespace {
constexpr int kMinimumWidthRole = Qt::UserRole + 1;
}  // namespace

void SetUpReportList(QTableWidget& list, QAbstractItemView::SelectionMode selection) {
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setSelectionMode(selection);
  list.setEditTriggers(QAbstractItemView::NoEditTriggers);
  list.setShowGrid(true);
  list.setWordWrap(false);
  list.setTabKeyNavigation(false);
  list.setIconSize(QSize(16, 16));
  list.setMouseTracking(true);  // rows under the pointer are drawn hot where the style does so
  list.verticalHeader()->hide();
  list.verticalHeader()->setDefaultSectionSize(list.fontMetrics().height() + 4);
  list.horizontalHeader()->setHighlightSections(false);
  list.horizontalHeader()->setStretchLastSection(false);
  list.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette colours = list.palette();
  // Qt draws with the Inactive colours while the window is not active; giving them the Active
  // values keeps the selection equally strong.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  list.setPalette(colours);
}

void AddReportColumn(QTableWidget& list, const char* title, int width, bool rightAligned) {
  const int column = list.columnCount();
  list.setColumnCount(column + 1);
  auto* header = new QTableWidgetItem(FromCp1252(title));
  header->setTextAlignment(Qt::Alignment(rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  header->setData(kMinimumWidthRole, width);
  list.setHorizontalHeaderItem(column, header);
  list.setColumnWidth(column, width);
}

void FitReportColumns(QTableWidget& list) {
  for (int column = 0; column < list.columnCount(); ++column) {
    const QTableWidgetItem* header = list.horizontalHeaderItem(column);
    // A column without a header item has no stored width, so its lower limit is 0.
    const int minimum = header ? header->data(kMinimumWidthRole).toInt() : 0;
    // The fonts here are not the ones the widths were chosen for: a text must not be cut.
    const QAbstractItemView& view = list;  // the size hint is public there
    const int wanted = std::max(view.sizeHintForColumn(column), list.horizontalHeader()->sectionSizeHint(column));
    // A column added at 80 grows to 120 for a text that needs 120, and stays at 80 for one that
    // needs 50.
    list.setColumnWidth(column, std::max(minimum, wanted));
  }
}

void SetReportCell(QTableWidget& list, int row, int column, const std::string& text, const QIcon& icon) {
  auto* item = new QTableWidgetItem(FromCp1252(text));
  if (const QTableWidgetItem* header = list.horizontalHeaderItem(column))
    item->setTextAlignment(Qt::Alignment(header->textAlignment()));
  if (!icon.isNull()) item->setIcon(icon);
  // The table takes ownership and deletes the cell's former item. The row must exist already, as
  // setItem does not add rows.
  list.setItem(row, column, item);
}

}  // namespace varrow
