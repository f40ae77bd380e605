#pragma once

#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVariant>
#include <initializer_list>
#include <vector>

namespace ui {

// The string grid of the windows, counted as the windows count it: row 0 is
// the header (Qt's header line shows it), data rows are 1 to RowCount() - 1,
// and an empty grid still shows one blank data row, so RowCount() is never
// below 2. Columns given 0 pixels are hidden for good: dragging a border
// never shows them. A value that must not be shown (a password) is kept as
// a cell's data, never as its text.
class TStringGrid : public QTableWidget {
  Q_OBJECT

 public:
  explicit TStringGrid(QWidget* parent = nullptr);

  // Sets the columns: their headers and widths in pixels (0: hidden).
  void SetColumns(const QStringList& headers, const std::vector<int>& widths);
  int ColCount() const { return columnCount(); }
  void SetColWidth(int col, int width);
  int ColWidth(int col) const;
  void SetDefaultRowHeight(int height);

  // Rows as the windows count them: the header plus the data rows.
  int RowCount() const { return rowCount() + 1; }
  // Whether the grid holds no data: one data row whose cells are all empty.
  bool IsEmpty() const;

  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  // A value kept with the cell and never shown.
  QVariant CellData(int col, int row) const;
  void SetCellData(int col, int row, const QVariant& value);

  // Back to the header and one blank row.
  void Clear();
  // The row to fill next: the blank row of an empty grid, else a new row at
  // the end. Answers its number.
  int AddRow();
  // Adds a row with texts from column 0 on; answers its number.
  int AddRow(const QStringList& texts);
  // Removes a data row; the last one goes back to a blank row.
  void DeleteRow(int row);

  // The current data row (1 on an empty grid), and the selected rows in
  // ascending order.
  int Row() const;
  void SetRow(int row);
  std::vector<int> SelectedRows() const;

 private:
  QTableWidgetItem& ItemAt(int col, int row);
  void ClearRow(int row);
  std::vector<bool> hidden_;
};

}  // namespace ui
