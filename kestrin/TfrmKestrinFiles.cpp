/*
 * Builds the files page and fills and edits its list of single files. The grid has an unlabelled
 * column 0, a name column, a folder column and a hidden id column. LoadFileGrid fills the grid
 * from the job's stored file rows. Adding goes through AddFileRow, which splits each chosen path
 * into its name and folder cells and marks the row with kNewId. Deleting goes to the shared
 * DeleteRows with column 3 as the id column. Saving and deleting read that id to tell new rows
 * from stored ones.
 */
#include "core/JobSelectionRows.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardStyle.h"
#include "kestrin/WizardText.h"
#include "platform/UiHook.h"

// The files page: single files of the job, each listed by its name and
// folder.

namespace kestrin {

using namespace wizardtext;

QWidget* TfrmKestrin::BuildFilesPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tsFiles"));
  // Columns are counted from 0 here, while the cell helpers take rows counted from 1.
  gridFiles_ = AddGrid(page, "gridFiles",
                       {QString(), QStringLiteral("File Name"), QStringLiteral("Folder"),
                        QStringLiteral("File ID")});
  gridFiles_->setGeometry(0, 0, kInnerWidth, 272);
  gridFiles_->setColumnWidth(1, 200);
  gridFiles_->setColumnWidth(2, 396);
  gridFiles_->setColumnHidden(3, true);
  cbAddFile_ = AddButton(page, "cbAddFile", QStringLiteral("&Add Files"), 382, 284, 112);
  cbDeleteFile_ = AddButton(page, "cbDeleteFile", QStringLiteral("&Delete Files"), 500, 284, 112);
  mnuFiles_ = new QMenu(this);
  mnuFiles_->setObjectName(QStringLiteral("mnuFiles"));
  ConnectClick(cbAddFile_, [this] { AddFileActionExecute(); });
  ConnectClick(cbDeleteFile_, [this] { DeleteFilesExecute(); });
  mnuFiles_->addAction(QStringLiteral("&Add Files"), this, [this] { AddFileActionExecute(); });
  mnuFiles_->addAction(QStringLiteral("&Delete Files"), this, [this] { DeleteFilesExecute(); });
  // The menu opens where the grid was clicked: the point arrives in viewport coordinates and is
  // mapped to the screen.
  connect(gridFiles_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { mnuFiles_->popup(gridFiles_->viewport()->mapToGlobal(at)); });
  return page;
}

void TfrmKestrin::LoadFileGrid() {
  // ResetGrid leaves one blank row, which EmptyOrNewRow fills first, so a job without files shows
  // one blank row.
  ResetGrid(gridFiles_);
  for (const core::TJobFileRow& file :
       core::SelectJobFiles(FConnection, Wizard().WizardJob.JobId)) {
    const int row = EmptyOrNewRow(gridFiles_);
    SetNameCell(gridFiles_, 1, row, file.FileName);
    SetNameCell(gridFiles_, 2, row, file.Folder);
    SetCell(gridFiles_, 3, row, Q(file.FileId));
  }
}

bool TfrmKestrin::FileInGrid(const std::string& path) const {
  for (int row = 1; row <= DataRows(gridFiles_); ++row)
    if (CellName(gridFiles_, 2, row) + CellName(gridFiles_, 1, row) == path) return true;
  return false;
}

void TfrmKestrin::AddFileRow(const std::string& path, const QString& fileId, bool checkDuplicate) {
  // With checkDuplicate false the same path can be listed twice.
  if (checkDuplicate && FileInGrid(path)) return;
  const int row = EmptyOrNewRow(gridFiles_);
  SetNameCell(gridFiles_, 1, row, NameOf(path));
  SetNameCell(gridFiles_, 2, row, FolderOf(path));
  SetCell(gridFiles_, 3, row, fileId);
}

void TfrmKestrin::AddFileActionExecute() {
  for (const std::string& file : platform::Ui().PromptForFiles(platform::FilePrompt{})) {
    try {
      // A file already listed adds nothing; an error on one file is shown and the rest are still
      // added.
      AddFileRow(file, kNewId, true);
    } catch (const std::exception& error) {
      platform::ShowError("An error occured while adding the file \"" + file +
                          "\": " + ErrorText(error));
    }
  }
}

void TfrmKestrin::DeleteFilesExecute() {
  // Rows whose id is kNewId leave only the grid; other rows are deleted from the database first.
  DeleteRows(gridFiles_, 3,
             "Deleting the selected Files(s) caused an error. Some of the files may not have been "
             "deleted.");
}

}  // namespace kestrin
