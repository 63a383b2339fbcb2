#include "gui/report_list.h"

#include <QHeaderView>
#include <QPalette>

namespace varrow {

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
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  list.setPalette(colours);
}

void AddReportColumn(QTableWidget& list, const char* title, int width, bool rightAligned) {
  const int column = list.columnCount();
  list.setColumnCount(column + 1);
  auto* header = new QTableWidgetItem(QString::fromLatin1(title));
  header->setTextAlignment(Qt::Alignment(rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  list.setHorizontalHeaderItem(column, header);
  list.setColumnWidth(column, width);
}

void SetReportCell(QTableWidget& list, int row, int column, const std::string& text, const QIcon& icon) {
  auto* item = new QTableWidgetItem(QString::fromLocal8Bit(text.c_str()));
  if (const QTableWidgetItem* header = list.horizontalHeaderItem(column))
    item->setTextAlignment(Qt::Alignment(header->textAlignment()));
  if (!icon.isNull()) item->setIcon(icon);
  list.setItem(row, column, item);
}

}  // namespace varrow
