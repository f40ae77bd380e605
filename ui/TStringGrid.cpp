/*
 * Wraps a QTableWidget as a grid addressed by column, then row, with rows counted from 1, so row r
 * is table row r-1. Each cell holds its text and a second value under kValueRole. The table never
 * has zero rows: Clear leaves one empty row, AddRow fills that row first while IsEmpty holds, and
 * DeleteRow empties the last row instead of removing it.
 */
#include "ui/TStringGrid.h"

#include <QHeaderView>
#include <algorithm>
#include <set>

namespace ui {

namespace {
// Kept apart from the display role, so a cell's value never shows as its text.
constexpr int kValueRole = Qt::UserRole + 1;
}

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent) {
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setMinimumSectionSize(0);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  SetDefaultRowHeight(15);
  Clear();
}

void TStringGrid::SetColumns(const QStringList& headers, const std::vector<int>& widths) {
  // Three headers with two widths make three columns, and the third one gets width 64.
  setColumnCount(static_cast<int>(std::max<std::size_t>(headers.size(), widths.size())));
  setHorizontalHeaderLabels(headers);
  hidden_.assign(columnCount(), false);
  for (int col = 0; col < columnCount(); ++col) {
    SetColWidth(col, col < static_cast<int>(widths.size()) ? widths[col] : 64);
  }
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= columnCount()) return;
  if (hidden_.size() < static_cast<std::size_t>(columnCount()))
    hidden_.resize(columnCount(), false);
  // A width of 0 or less hides the column, and ColWidth then reports 0.
  hidden_[col] = width <= 0;
  // A hidden column cannot be dragged open again: it has no border to drag.
  setColumnHidden(col, hidden_[col]);
  if (width > 0) setColumnWidth(col, width);
}

int TStringGrid::ColWidth(int col) const {
  return isColumnHidden(col) ? 0 : columnWidth(col);
}

void TStringGrid::SetDefaultRowHeight(int height) {
  verticalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setDefaultSectionSize(height);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

bool TStringGrid::IsEmpty() const {
  // A row that holds only a value, with no text, still counts as used.
  if (rowCount() != 1) return false;
  for (int col = 0; col < columnCount(); ++col) {
    if (!Cell(col, 1).isEmpty() || CellData(col, 1).isValid()) return false;
  }
  return true;
}

QString TStringGrid::Cell(int col, int row) const {
  const QTableWidgetItem* cell = item(row - 1, col);
  return cell ? cell->text() : QString();
}

QTableWidgetItem& TStringGrid::ItemAt(int col, int row) {
  QTableWidgetItem* cell = item(row - 1, col);
  if (!cell) {
    cell = new QTableWidgetItem();
    setItem(row - 1, col, cell);
  }
  return *cell;
}

void TStringGrid::SetCell(int col, int row, const QString& text) {
  if (row < 1 || row >= RowCount() || col < 0 || col >= columnCount()) return;
  ItemAt(col, row).setText(text);
}

QVariant TStringGrid::CellData(int col, int row) const {
  const QTableWidgetItem* cell = item(row - 1, col);
  return cell ? cell->data(kValueRole) : QVariant();
}

void TStringGrid::SetCellData(int col, int row, const QVariant& value) {
  if (row < 1 || row >= RowCount() || col < 0 || col >= columnCount()) return;
  ItemAt(col, row).setData(kValueRole, value);
}

void TStringGrid::ClearRow(int row) {
  // takeItem gives up the item and delete frees it; an empty cell gives null, which delete
  // ignores.
  for (int col = 0; col < columnCount(); ++col) delete takeItem(row - 1, col);
}

void TStringGrid::Clear() {
  setRowCount(1);
  ClearRow(1);
  setCurrentCell(0, 0);
}

int TStringGrid::AddRow() {
  // On an empty grid the first row is reused, so the first AddRow returns 1.
  if (IsEmpty()) return 1;
  setRowCount(rowCount() + 1);
  return RowCount() - 1;
}

int TStringGrid::AddRow(const QStringList& texts) {
  const int row = AddRow();
  for (int col = 0; col < texts.size() && col < columnCount(); ++col) SetCell(col, row, texts[col]);
  return row;
}

void TStringGrid::DeleteRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  // The last table row is emptied rather than removed, which keeps one row for AddRow to reuse.
  if (rowCount() == 1) {
    ClearRow(1);
    return;
  }
  removeRow(row - 1);
}

int TStringGrid::Row() const {
  // With no current cell, currentRow is -1, so Row returns 1.
  return std::max(currentRow(), 0) + 1;
}

void TStringGrid::SetRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  setCurrentCell(row - 1, std::max(currentColumn(), 0));
}

std::vector<int> TStringGrid::SelectedRows() const {
  std::set<int> rows;
  // Whole-row selection gives one index per cell; the set keeps each row once, in ascending order.
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.insert(index.row() + 1);
  if (rows.empty()) rows.insert(Row());
  return {rows.begin(), rows.end()};
}

}  // namespace ui
