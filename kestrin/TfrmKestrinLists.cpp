#include <filesystem>
#include <set>

#include "core/JobSelectionRows.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

// What the folder and file lists share: their cells counted as the lists
// count them, the empty list, the shell's selection and deleting rows.

namespace kestrin {

using namespace wizardtext;

QString TfrmKestrin::Cell(const QTableWidget* grid, int column, int row) {
  const QTableWidgetItem* item = grid->item(row - 1, column);
  return item == nullptr ? QString() : item->text();
}

void TfrmKestrin::SetCell(QTableWidget* grid, int column, int row, const QString& text) {
  QTableWidgetItem* item = grid->item(row - 1, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid->setItem(row - 1, column, item);
  }
  item->setText(text);
  // A long folder is cut off in its column; the tip shows all of it.
  item->setToolTip(text);
}

std::string TfrmKestrin::CellName(const QTableWidget* grid, int column, int row) {
  const QTableWidgetItem* item = grid->item(row - 1, column);
  return item == nullptr ? std::string() : ui::ShownName(*item);
}

void TfrmKestrin::SetNameCell(QTableWidget* grid, int column, int row, std::string_view name) {
  SetCell(grid, column, row, ui::NameText(name));
  ui::ShowName(*grid->item(row - 1, column), name);
}

void TfrmKestrin::ResetGrid(QTableWidget* grid) {
  grid->clearContents();
  grid->setRowCount(1);
}

// Row 1 while it is the empty row of an empty list, else a new row at the end.
int TfrmKestrin::EmptyOrNewRow(QTableWidget* grid) {
  if (GridIsEmpty(grid)) return 1;
  grid->insertRow(grid->rowCount());
  return grid->rowCount();
}

bool TfrmKestrin::GridIsEmpty(const QTableWidget* grid) const {
  return grid->rowCount() == 1 && Cell(grid, 1, 1).isEmpty();
}

void TfrmKestrin::AddFileList(const TFileList& list) {
  if (!list) throw platform::Exception("Invalid file list");
  for (const std::string& path : *list) {
    try {
      // The path's own bytes: a name that is not UTF-8 is found as it is.
      std::error_code unknown;
      const std::filesystem::file_status status = std::filesystem::status(path, unknown);
      if (std::filesystem::is_directory(status)) {
        // A folder the job lists already keeps its lists of extensions.
        if (ListedFolderRow(path) == 0) SetFolderRow(path, {}, {}, kNewId);
      } else if (std::filesystem::exists(status)) {
        AddFileRow(path, kNewId, true);
      }
    } catch (const std::exception&) {
      // One element that cannot be listed leaves the others listed.
    }
  }
}

void TfrmKestrin::DeleteRows(QTableWidget* grid, int idColumn, const char* what) {
  const bool folders = grid == gridFolders_;
  try {
    OpenDatabase();
  } catch (const std::exception& error) {
    platform::ShowError(std::string(folders ? "Deleting the selected folder caused an error: "
                                            : "Deleting the selected files caused an error: ") +
                        ErrorText(error));
    return;
  }
  if (GridIsEmpty(grid)) return;
  if (platform::Confirm(folders ? "Delete the selected Folder(s)?"
                                : "Delete the selected Files(s)?") != platform::IDYES)
    return;
  std::set<int> selected;
  for (const QModelIndex& index : grid->selectionModel()->selectedRows())
    selected.insert(index.row() + 1);
  if (selected.empty() && grid->currentRow() >= 0) selected.insert(grid->currentRow() + 1);
  bool failed = false;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const int row = *it;
    const QString id = Cell(grid, idColumn, row);
    if (id != kNewId) {
      try {
        if (folders)
          core::DeleteJobFolder(FConnection, FolderIdOf(id));
        else
          core::DeleteJobFile(FConnection, S(id));
      } catch (const std::exception&) {
        failed = true;
        continue;
      }
    }
    grid->removeRow(row - 1);
  }
  if (grid->rowCount() == 0) grid->setRowCount(1);
  if (failed) platform::ShowError(what);
}

}  // namespace kestrin
