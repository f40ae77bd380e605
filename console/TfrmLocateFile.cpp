/*
 * Builds a frameless modal dialog that searches the backup history database for archived files
 * whose name matches a pattern, lists each match as a grid row, and restores the selected row's
 * file from its archive into a folder. A search fills rows whose file and archive cells carry the
 * raw path bytes, and the file cell also carries the scrambled password, as item data; later steps
 * read paths and passwords from those roles, never from the shown text. Clicking a row suggests
 * that file's own folder as the destination, and Browse replaces it. Restore checks the password
 * when one is stored, confirms any overwrite, then extracts. The grid always keeps at least one
 * row, and an empty list is a single row with no date.
 */
#include "console/TfrmLocateFile.h"

#include <QHeaderView>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/HistoryRows.h"
#include "core/LogObject.h"
#include "core/Scrambler.h"
#include "core/ZipUtilities.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"
#include "ui/ErrorReport.h"
#include "ui/NameText.h"
#include "ui/Skin.h"
#include "ui/WindowPlacement.h"
#include "zip/TZarvo.h"

namespace console {

namespace {

namespace fs = std::filesystem;

// Item data of a result row's file cell: the version's stored password,
// still scrambled. It is never written into a cell, hidden or not.
constexpr int kPasswordRole = Qt::UserRole;
// Item data of the file and archive cells: the bytes of the path they show
// (escaped, ui::NameText). Files are found and written by these alone.
constexpr int kPathRole = Qt::UserRole + 1;

// Shows the escaped name but keeps the exact path bytes under kPathRole, so lookups and restores
// never depend on how the name was turned into display text.
QTableWidgetItem* PathItem(const std::string& path) {
  auto* item = new QTableWidgetItem(ui::NameText(path));
  item->setData(kPathRole, ui::NameData(path));
  return item;
}

// Every label is placed at fixed coordinates on the skinned window; bold is used for the title and
// the results heading.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& geometry, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setStyleSheet(ui::SkinLabelStyle(ui::kSkinTextColor, bold));
  return label;
}

}  // namespace

// The layout is absolute, and the grid starts with one empty row, which ResultCount counts as no
// results until a search fills its date cell.
TfrmLocateFile::TfrmLocateFile(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmLocateFile"));
  setWindowTitle(QStringLiteral("Locate File in Backup"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  bitmapForm_ = ui::SkinWindow(*this, 40);
  setStyleSheet(QStringLiteral(
      "QLineEdit { background: #10181e; color: white; border: 1px solid #3a80a0; }"
      "QTableWidget { background: white; color: black; gridline-color: #c0c0c0;"
      "  selection-background-color: #2a5a8a; selection-color: white; }"
      "QHeaderView::section { background: #183442; color: #00ff00; border: 1px solid #3a80a0;"
      "  padding: 1px 3px; }"));

  MakeLabel(this, QStringLiteral("Locate File in Backup"), QRect(20, 10, 400, 22), true);

  auto* fileLabel = MakeLabel(this, QStringLiteral("&File Name:"), QRect(20, 58, 90, 20));
  edtFileName_ = new QLineEdit(this);
  edtFileName_->setGeometry(112, 56, 420, 24);
  fileLabel->setBuddy(edtFileName_);
  MakeLabel(this, QStringLiteral("Wildcard is \"%\""), QRect(112, 82, 300, 18));
  cbSearch_ = ui::SkinnedButton(this, QStringLiteral("&Search"), 546, 52);

  auto* destLabel = MakeLabel(this, QStringLiteral("&Restore To:"), QRect(20, 110, 90, 20));
  edtDestination_ = new QLineEdit(this);
  edtDestination_->setGeometry(112, 108, 420, 24);
  edtDestination_->setReadOnly(true);
  destLabel->setBuddy(edtDestination_);
  cbBrowse_ = ui::SkinnedButton(this, QStringLiteral("&Browse"), 546, 104);

  MakeLabel(this, QStringLiteral("Search Results:"), QRect(20, 142, 200, 18), true);
  // Column 0 is an unlabelled narrow column; the four named ones are colDate, colFile, colArchive
  // and colPassword, numbered 1 to 4.
  gridHistory_ = new QTableWidget(1, 5, this);
  gridHistory_->setGeometry(20, 162, kClientWidth - 40, 214);
  gridHistory_->setHorizontalHeaderLabels(
      {QString(), QStringLiteral("File Date"), QStringLiteral("File Name"),
       QStringLiteral("Archive File"), QStringLiteral("Password")});
  gridHistory_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridHistory_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  gridHistory_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridHistory_->verticalHeader()->hide();
  gridHistory_->verticalHeader()->setMinimumSectionSize(15);
  gridHistory_->verticalHeader()->setDefaultSectionSize(17);
  gridHistory_->horizontalHeader()->setHighlightSections(false);
  gridHistory_->setWordWrap(false);
  gridHistory_->setTextElideMode(Qt::ElideMiddle);
  // Starting widths for columns 0 to 3 only; the password column needs none since it stays hidden.
  const int widths[] = {15, 110, 223, 345};
  for (int column = 0; column < 4; ++column) gridHistory_->setColumnWidth(column, widths[column]);
  // A hidden column cannot be dragged wider.
  gridHistory_->setColumnHidden(colPassword, true);

  cbRestore_ = ui::SkinnedButton(this, QStringLiteral("R&estore"), kClientWidth - 212, 390);
  cbClose_ = ui::SkinnedButton(this, QStringLiteral("&Close"), kClientWidth - 112, 390);

  // Every action runs inside ui::RunGuarded; Enter in the file name edit searches exactly as the
  // button does, including the button's enabled check.
  connect(cbSearch_, &QPushButton::clicked, this,
          [this] { ui::RunGuarded([this] { cbSearchClick(); }); });
  connect(edtFileName_, &QLineEdit::returnPressed, this,
          [this] { ui::RunGuarded([this] { cbSearchClick(); }); });
  connect(cbBrowse_, &QPushButton::clicked, this,
          [this] { ui::RunGuarded([this] { cbBrowseClick(); }); });
  // The destination edit is read-only, so Enter there only opens the folder picker.
  connect(edtDestination_, &QLineEdit::returnPressed, this,
          [this] { ui::RunGuarded([this] { cbBrowseClick(); }); });
  // A single click only updates the suggested destination; a double click goes straight to
  // restore, still subject to the Restore button's enabled check.
  connect(gridHistory_, &QTableWidget::cellClicked, this,
          [this] { ui::RunGuarded([this] { gridHistoryClick(); }); });
  connect(gridHistory_, &QTableWidget::cellDoubleClicked, this,
          [this] { ui::RunGuarded([this] { cbRestoreClick(); }); });
  connect(cbRestore_, &QPushButton::clicked, this,
          [this] { ui::RunGuarded([this] { cbRestoreClick(); }); });
  // Closing is refused while the skinned Close button is disabled.
  connect(cbClose_, &QPushButton::clicked, this, [this] {
    if (cbClose_->ButtonIsEnabled()) reject();
  });

  ui::PlaceCentred(*this, owner);
}

// A grid never has zero rows, so one row whose date cell is missing or blank means no results:
// after ClearResults this returns 0, and after two matches it returns 2.
int TfrmLocateFile::ResultCount() const {
  const QTableWidgetItem* first = gridHistory_->item(0, colDate);
  if (gridHistory_->rowCount() == 1 && (!first || first->text().isEmpty())) return 0;
  return gridHistory_->rowCount();
}

// The row here is counted from 1 and turned into the grid's 0-based index; a missing item gives an
// empty string.
QString TfrmLocateFile::Cell(int row, int column) const {
  const QTableWidgetItem* item = gridHistory_->item(row - 1, column);
  return item ? item->text() : QString();
}

// clearContents removes the items but keeps the rows, so the count is cut back to the single
// placeholder row.
void TfrmLocateFile::ClearResults() {
  gridHistory_->clearContents();
  gridHistory_->setRowCount(1);
}

// Returns a row number counted from 1. The first result reuses the placeholder and gets 1; with
// two results already present, a row is appended and 3 is returned. Because ResultCount reads the
// date cell, a caller must fill that cell before asking for the next row, or the same row is
// handed out again.
int TfrmLocateFile::AddResultRow() {
  if (ResultCount() > 0) gridHistory_->insertRow(gridHistory_->rowCount());
  return gridHistory_->rowCount();
}

// The byte count is passed explicitly, so a password holding zero bytes is kept whole.
std::string TfrmLocateFile::StoredPassword(int row) const {
  const QTableWidgetItem* item = gridHistory_->item(row - 1, colFile);
  if (!item) return {};
  const QByteArray bytes = item->data(kPasswordRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TfrmLocateFile::cbSearchClick() {
  // Also reached by Enter in the file name edit, hence its own check of the button state.
  if (!cbSearch_->ButtonIsEnabled()) return;
  const std::string pattern = edtFileName_->text().toStdString();
  core::LogTrace("Trace: Searching for file \"" + pattern + "\"....", FLog);
  if (pattern.empty()) {
    core::LogTrace("Trace: No file name entered", FLog);
    platform::ShowError("No file name entered");
    return;
  }

  std::vector<core::TFoundFile> files;
  {
    // The busy cursor and the connection last only for the connect and the query; they are gone
    // before the grid is filled.
    platform::BusyCursor busy;
    // Results are cleared before connecting, so a failed or empty search leaves an empty list and
    // no stale rows.
    ClearResults();
    platform::Connection connection;
    try {
      core::LogTrace("Trace: Connecting to the database....", FLog);
      connection.Open(FConnectionString);
      core::LogTrace("Trace: Success", FLog);
    } catch (const std::exception& error) {
      core::WriteToLog(core::kLogError,
                       std::string("Error: Connecting to the database during a file search "
                                   "caused an error: ") +
                           error.what(),
                       FLog);
      platform::ShowError(std::string("Connecting to the database caused an error: ") +
                          error.what());
      // After a connect failure no query runs, and the list stays empty.
      return;
    }
    try {
      core::LogTrace("Trace: Opening the query....", FLog);
      files = core::SelectFilesLike(connection, pattern);
      core::LogTrace("Trace: Success", FLog);
    } catch (const std::exception& error) {
      core::WriteToLog(
          core::kLogError,
          std::string("Error: Quering the database during a file search caused an error: ") +
              error.what(),
          FLog);
      platform::ShowError(std::string("Searching the database caused an error: ") + error.what());
      return;
    }
  }
  // With no match, the grid keeps its bare placeholder row.
  if (files.empty()) {
    core::LogTrace("Trace: No files matching query found", FLog);
    platform::ShowError("This file is not available in any of the Ostrel Harnet archive files");
    return;
  }

  core::LogTrace(
      "Trace: Found " + std::to_string(files.size()) + " files to match the search criteria", FLog);
  // Each row's date is set first, so the next AddResultRow sees the row as used. The password is
  // attached to the file cell only as item data.
  for (const core::TFoundFile& file : files) {
    const int row = AddResultRow() - 1;
    gridHistory_->setItem(
        row, colDate,
        new QTableWidgetItem(QString::fromStdString(platform::DateTimeToStr(file.FileDate))));
    QTableWidgetItem* name = PathItem(file.File);
    name->setData(kPasswordRole,
                  QByteArray(file.Pwd.data(), static_cast<qsizetype>(file.Pwd.size())));
    gridHistory_->setItem(row, colFile, name);
    gridHistory_->setItem(row, colArchive, PathItem(file.ArchiveFile));
  }
  // Dates in the locale's format and long paths are never cut.
  const int widths[] = {0, 110, 223, 345};
  // Each column is fitted to its contents but kept at least at its starting width; index 0 of the
  // array is never read, because only columns 1 to 3 are sized.
  for (int column : {colDate, colFile, colArchive}) {
    gridHistory_->resizeColumnToContents(column);
    if (gridHistory_->columnWidth(column) < widths[column])
      gridHistory_->setColumnWidth(column, widths[column]);
  }
  // Selecting by code emits no cellClicked, so the click handler is called directly to make the
  // first row's folder the destination.
  gridHistory_->selectRow(0);
  gridHistoryClick();
  core::LogTrace("Trace: Search completed", FLog);
}

// Row counted from 1; the placeholder row and other missing cells give an empty path, which
// callers treat as nothing selected.
std::string TfrmLocateFile::PathOf(int row, int column) const {
  const QTableWidgetItem* item = gridHistory_->item(row - 1, column);
  return item ? ui::NameBytes(item->data(kPathRole)) : std::string();
}

// FDestination, not the edit's text, is what a restore uses; the two are always set together here.
void TfrmLocateFile::SetDestination(const std::string& folder) {
  FDestination = folder;
  edtDestination_->setText(ui::NameText(folder));
}

void TfrmLocateFile::gridHistoryClick() {
  // currentRow is -1 when nothing is current, which becomes 0 here and returns.
  const int row = gridHistory_->currentRow() + 1;
  if (row < 1) return;
  const std::string file = PathOf(row, colFile);
  if (file.empty()) return;
  // cbRestoreClick joins the destination and the file name with no separator between them, which
  // is why Browse adds a trailing delimiter.
  SetDestination(platform::ExtractFilePath(file));
}

void TfrmLocateFile::cbBrowseClick() {
  if (!cbBrowse_->ButtonIsEnabled()) return;
  platform::FolderPrompt prompt;
  prompt.allowNew = true;
  const std::optional<std::string> folder = platform::SelectDirectory(prompt);
  // A cancelled or empty choice leaves the current destination as it is.
  if (!folder || folder->empty()) return;
  std::error_code error;
  // The error_code overload keeps a filesystem failure from throwing; such a failure counts as not
  // a directory.
  if (fs::is_directory(*folder, error)) {
    SetDestination(platform::IncludeTrailingPathDelimiter(*folder));
  } else {
    platform::ShowError("Invalid directory entered. Attempting to create the directory failed.");
  }
}

bool TfrmLocateFile::ConfirmPassword(const std::string& scrambled) {
  // Unscrambled only for the comparison, and never kept. A key that is not
  // known fails here, before the user types a password nothing could check.
  const std::string password = core::UnscramblePassword(scrambled);
  // FPassword lives as long as the dialog, so once a password has matched, any later version with
  // the same password restores without a prompt. A wrong entry shows a message and prompts again;
  // Cancel returns false and restores nothing.
  while (FPassword != password) {
    const std::optional<std::string> typed = platform::Ui().PromptForPassword();
    if (!typed) return false;
    FPassword = *typed;
    if (FPassword != password) platform::ShowMessage("Invalid password entered");
  }
  return true;
}

void TfrmLocateFile::cbRestoreClick() {
  // Reached by the button and by a double click, hence its own check of the button state.
  if (!cbRestore_->ButtonIsEnabled()) return;
  const int row = gridHistory_->currentRow() + 1;
  if (row < 1) return;
  const std::string file = PathOf(row, colFile);
  // The placeholder row has no path, so a restore from an empty list does nothing.
  if (file.empty()) return;
  const std::string& destination = FDestination;
  core::LogTrace("Trace: Restoring file \"" + file + "\" to directory \"" + destination + "\"....",
                 FLog);

  const std::string scrambled = StoredPassword(row);
  // A version with no stored password skips the check, and the last typed FPassword is passed on
  // unchanged.
  if (!scrambled.empty() && !ConfirmPassword(scrambled)) return;

  const std::string target = destination + platform::ExtractFileName(file);
  std::error_code error;
  // symlink_status makes a link at the target count as existing even when the link points nowhere,
  // so the user is asked before it is replaced.
  if (fs::exists(fs::symlink_status(target, error))) {
    core::LogTrace("Trace: File already exist. Confirming overwrite....", FLog);
    if (platform::Confirm("The destination file already exists. Overwrite the file with the "
                          "version in the selected backup?") != platform::IDYES) {
      core::LogTrace("Trace: User cancelled restore operation", FLog);
      return;
    }
    core::LogTrace("Trace: User selected to overwrite", FLog);
  }

  try {
    zip::TZarvo zip;
    platform::BusyCursor busy;
    core::LogTrace("Trace: Performing restore....", FLog);
    // The archive path is the bytes from the same row's archive cell; any exception ends the
    // restore with a log line and a message whose text goes through PrintableText first.
    core::RestoreFileFromArchive(FPassword, file, destination, FLog, zip, PathOf(row, colArchive),
                                 true, false);
  } catch (const std::exception& error) {
    core::WriteToLog(core::kLogError,
                     std::string("Error: Restoring the file caused an error: ") + error.what(),
                     FLog);
    platform::ShowError("Restoring the file caused an error: " +
                        platform::PrintableText(error.what()));
    return;
  }
  core::LogTrace("Trace: File restoration completed successfully", FLog);
  platform::ShowInformation("The file has been restored successfully");
}

}  // namespace console
