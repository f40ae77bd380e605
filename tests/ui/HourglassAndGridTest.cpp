/*
 * Tests two UI pieces inside a Qt application: the busy-cursor guard THourglass and the string
 * grid TStringGrid. The hourglass tests check that each guard shows a wait cursor over whatever
 * override cursor is already set, and that leaving its scope, also by an exception, restores the
 * one before; under a scripted UI the same guard shows up as a busy depth instead. The grid tests
 * share one fixture grid of five columns and check its rows counted from 1 (the header counts as
 * row 0), the blank row an empty grid keeps, a hidden column and data stored beside a cell's text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <stdexcept>

#include "support/QtScriptedUi.h"
#include "ui/Hourglass.h"
#include "ui/TQtUiHook.h"
#include "ui/TStringGrid.h"

namespace {

TEST(Hourglass, ShowsTheWaitCursorAndPutsBackThePreviousOneNestingCorrectly) {
  testsupport::QtApp();
  // The guard acts through whichever UI hook is installed, and the Qt hook is the one that changes
  // QApplication's override cursor, so it is installed before any guard is made.
  ui::InstallQtUiHook();
  // This cursor stands for the window's own; when both guards are gone it must be the one on top
  // again.
  QApplication::setOverrideCursor(Qt::PointingHandCursor);  // the window's own
  try {
    ui::THourglass outer;
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      ui::THourglass inner;
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Thrown while the outer guard lives, so its destructor runs during unwinding and must still
    // give the cursor back.
    throw std::runtime_error("a command failed");
  } catch (const std::runtime_error&) {
  }
  // The test pops this cursor itself and then expects an empty stack, which holds only if the two
  // guards pushed and popped in pairs.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Removes the Qt hook so later tests in the same process start without one.
  platform::InstallUiHook(nullptr);
}

TEST(Hourglass, AScriptedTestSeesIt) {
  // With the scripted UI installed, a guard changes no cursor; BusyDepth counts the guards alive,
  // so nesting is read as a number.
  testsupport::ScriptedUiScope user;
  {
    ui::THourglass busy;
    EXPECT_EQ(user->BusyDepth(), 1);
  }
  EXPECT_EQ(user->BusyDepth(), 0);
}

// The last column is given width 0: it holds a password and stays hidden.
class Grid : public ::testing::Test {
 protected:
  Grid() {
    grid.SetColumns({"", "File Date", "File Name", "Archive File", "Password"},
                    {15, 110, 223, 345, 0});
  }
  // Declared before the grid, so the QApplication exists when the grid widget is built; members
  // are made in declaration order.
  QApplication& app = testsupport::QtApp();  // before any widget
  ui::TStringGrid grid;
};

TEST_F(Grid, AnEmptyGridIsTheHeaderAndOneBlankRowThatTheFirstResultFills) {
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_TRUE(grid.IsEmpty());
  EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), "File Date");
  // AddRow returns the row it wrote, counted from 1: the first result fills the blank row 1
  // without adding a row, the second appends row 2 and RowCount becomes 3, header plus two.
  EXPECT_EQ(grid.AddRow({"", "1/2/2024", "/home/a.txt"}), 1);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_FALSE(grid.IsEmpty());
  EXPECT_EQ(grid.AddRow({"", "1/1/2024", "/home/b.txt"}), 2);
  EXPECT_EQ(grid.RowCount(), 3);
  // Cell takes the column first, then the row.
  EXPECT_EQ(grid.Cell(2, 2), "/home/b.txt");
  EXPECT_EQ(grid.Cell(2, 7), "");  // beyond the last row: empty, no crash

  // Deleting row 1 moves row 2 up, so its name is then found at Cell(2, 1); deleting the last data
  // row leaves the blank row, not the bare header.
  grid.DeleteRow(1);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(2, 1), "/home/b.txt");
  grid.DeleteRow(1);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_TRUE(grid.IsEmpty());

  grid.AddRow({"", "x"});
  grid.AddRow({"", "y"});
  // Clear gives the same state as a freshly built grid: header plus one blank row.
  grid.Clear();
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_TRUE(grid.IsEmpty());
}

TEST_F(Grid, AHiddenColumnStaysHiddenAndAPasswordIsNeverCellText) {
  EXPECT_EQ(grid.ColWidth(0), 15);
  EXPECT_EQ(grid.ColWidth(3), 345);
  EXPECT_EQ(grid.ColWidth(4), 0);
  const int row = grid.AddRow({"", "1/2/2024", "/home/a.txt", "/backups/A0001.vmq"});
  // The value is kept beside the cell's text: Cell returns an empty string while CellData returns
  // the password.
  grid.SetCellData(4, row, QStringLiteral("s3cret"));
  EXPECT_EQ(grid.Cell(4, row), "");
  EXPECT_EQ(grid.CellData(4, row).toString(), "s3cret");
  // Dragging a border cannot open it: a hidden section has no border.
  grid.horizontalHeader()->resizeSection(4, 80);
  EXPECT_TRUE(grid.isColumnHidden(4));
  EXPECT_EQ(grid.ColWidth(4), 0);
  // Shown so the grid is laid out; item() counts rows from 0 without the header, hence row - 1 for
  // the grid's row counted from 1.
  grid.show();
  for (int col = 0; col < grid.ColCount(); ++col) {
    const QTableWidgetItem* item = grid.item(row - 1, col);
    if (item) {
      EXPECT_FALSE(item->text().contains("s3cret"));
    }
  }
}

TEST_F(Grid, TheCurrentAndSelectedRowsAreCountedFromOne) {
  for (int i = 0; i < 4; ++i) grid.AddRow({"", QString::number(i)});
  // Row 3 is the third data row, which holds "2" because the values were written from 0.
  grid.SetRow(3);
  EXPECT_EQ(grid.Row(), 3);
  EXPECT_EQ(grid.Cell(1, grid.Row()), "2");
  // selectRow and the selection model use Qt's rows counted from 0, so rows 1 and 3 come back from
  // SelectedRows as 2 and 4.
  grid.selectRow(1);
  grid.selectionModel()->select(grid.model()->index(3, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(grid.SelectedRows(), (std::vector<int>{2, 4}));
}

}  // namespace
