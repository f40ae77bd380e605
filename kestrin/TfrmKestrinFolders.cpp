/*
 * Builds the folders page: a grid of folder, include list, exclude list and hidden folder id, with
 * buttons, a context menu and double-click leading to the folder dialog. LoadFolderGrid fills it
 * from the job's stored folders. SetFolderRow writes one folder into either a given row or the row
 * found for that folder, and keeps a listed folder's stored id. ListedFolderRow and FindFolderRow
 * turn a folder's bytes into a row counted from 1. Deleting uses the shared DeleteRows with column
 * 4 as the id column.
 */
#include <algorithm>

#include "core/JobSelectionRows.h"
#include "kestrin/TfrmFolder.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardStyle.h"
#include "kestrin/WizardText.h"
#include "ui/NameText.h"

// The folders page: the job's folders with their lists of extensions to
// include and exclude, added and changed through the folder dialog.

namespace kestrin {

using namespace wizardtext;

QWidget* TfrmKestrin::BuildFoldersPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsFolders"));
  gridFolders_ = AddGrid(page, "gridFolders",
                         {QString(), QStringLiteral("Folder"), QStringLiteral("Include"),
                          QStringLiteral("Exclude"), QStringLiteral("Folder ID")});
  gridFolders_->setGeometry(0, 0, kInnerWidth, 272);
  gridFolders_->setColumnWidth(1, 316);
  gridFolders_->setColumnWidth(2, 140);
  gridFolders_->setColumnWidth(3, 140);
  gridFolders_->setColumnHidden(4, true);
  cbAddFolder_ = AddButton(page, "cbAddFolder", QStringLiteral("&Add Folder"), 382, 284, 112);
  cdDeleteFolder_ =
      AddButton(page, "cdDeleteFolder", QStringLiteral("&Delete Folder"), 500, 284, 112);
  mnuFolders_ = new QMenu(this);
  mnuFolders_->setObjectName(QStringLiteral("mnuFolders"));
  ConnectClick(cbAddFolder_, [this] { AddFolderActionExecute(); });
  ConnectClick(cdDeleteFolder_, [this] { DeleteFoldersExecute(); });
  mnuFolders_->addAction(QStringLiteral("&Add Folder"), this, [this] { AddFolderActionExecute(); });
  mnuFolders_->addAction(QStringLiteral("&Modify Folder"), this, [this] { ModifyFolderExecute(); });
  mnuFolders_->addSeparator();
  mnuFolders_->addAction(QStringLiteral("&Delete Folder"), this,
                         [this] { DeleteFoldersExecute(); });
  connect(gridFolders_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    mnuFolders_->popup(gridFolders_->viewport()->mapToGlobal(at));
  });
  // A double-click on any cell edits the grid's current row rather than the clicked cell's row.
  connect(gridFolders_, &QTableWidget::cellDoubleClicked, this,
          [this](int, int) { ModifyFolderExecute(); });
  return page;
}

void TfrmKestrin::LoadFolderGrid() {
  ResetGrid(gridFolders_);
  for (const core::TJobFolderRow& folder :
       core::SelectJobFolders(FConnection, Wizard().WizardJob.JobId)) {
    const int row = EmptyOrNewRow(gridFolders_);
    SetNameCell(gridFolders_, 1, row, folder.Folder);
    SetNameCell(gridFolders_, 2, row, folder.Include);
    SetNameCell(gridFolders_, 3, row, folder.Exclude);
    SetCell(gridFolders_, 4, row, QString::number(folder.FolderId));
  }
}

// Returns the row counted from 1, or 0 when the folder is not listed, so callers can test the
// result as a condition.
int TfrmKestrin::ListedFolderRow(const std::string& folder) const {
  // The blank row of an empty list has an empty folder cell, which would otherwise match an empty
  // folder.
  if (GridIsEmpty(gridFolders_)) return 0;
  for (int row = 1; row <= DataRows(gridFolders_); ++row)
    if (CellName(gridFolders_, 1, row) == folder) return row;
  return 0;
}

// Gives the blank row 1 of an empty list, the folder's own row, or a new row appended at the end.
// After the insert, rowCount equals the new row's number counted from 1.
int TfrmKestrin::FindFolderRow(const std::string& folder) {
  if (GridIsEmpty(gridFolders_)) return 1;
  if (const int row = ListedFolderRow(folder)) return row;
  gridFolders_->insertRow(gridFolders_->rowCount());
  return gridFolders_->rowCount();
}

void TfrmKestrin::SetFolderRow(const std::string& folder, const std::string& include,
                               const std::string& exclude, const QString& folderId, int editRow) {
  int row = editRow;
  QString id = folderId;
  // An editRow outside 1 to DataRows falls back to finding the row by folder, so adding a folder
  // already listed rewrites that row.
  if (row < 1 || row > DataRows(gridFolders_)) {
    row = FindFolderRow(folder);
    // A folder that is listed already keeps its row and its stored id, so
    // that saving updates that row instead of storing the folder twice.
    const QString listedId = Cell(gridFolders_, 4, row);
    if (!Cell(gridFolders_, 1, row).isEmpty() && !listedId.isEmpty()) id = listedId;
  }
  // The empty row of an empty list has no id: what is written there is new.
  if (id.isEmpty()) id = kNewId;
  SetNameCell(gridFolders_, 1, row, folder);
  SetNameCell(gridFolders_, 2, row, include);
  SetNameCell(gridFolders_, 3, row, exclude);
  SetCell(gridFolders_, 4, row, id);
}

// Adding starts the dialog with a new id and browsing at once. Modifying fills the dialog from the
// grid's current row and passes that row and its id on.
void TfrmKestrin::OpenFolderDialog(bool adding) {
  auto* dialog = new TfrmFolder(this);
  dialog->FCloseOnBrowseCancel = true;
  if (adding) {
    dialog->FFolderId = kNewId;
    dialog->FBrowseOnShow = true;
  } else {
    // currentRow is -1 when no cell is current, so Modify with nothing selected edits row 1.
    const int row = std::max(1, gridFolders_->currentRow() + 1);
    dialog->FEditRow = row;
    dialog->FFolderId = Cell(gridFolders_, 4, row);
    ui::ShowName(*dialog->edtFolder(), CellName(gridFolders_, 1, row));
    ui::ShowName(*dialog->edtInclude(), CellName(gridFolders_, 2, row));
    ui::ShowName(*dialog->edtExclude(), CellName(gridFolders_, 3, row));
  }
  dialog->Run();
  // deleteLater frees the dialog only after control is back in the event loop.
  dialog->deleteLater();
}

void TfrmKestrin::AddFolderActionExecute() {
  OpenFolderDialog(true);
}

void TfrmKestrin::ModifyFolderExecute() {
  OpenFolderDialog(false);
}

void TfrmKestrin::DeleteFoldersExecute() {
  // FolderIdOf turns the id cell into the folder id that the database delete takes.
  DeleteRows(gridFolders_, 4,
             "Deleting the selected Folder(s) caused an error. Some of the folders may not have "
             "been deleted");
}

}  // namespace kestrin
