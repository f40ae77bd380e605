/*
 * Shows the console's log files in a one-column list and lets the user open one in a log viewer or
 * delete several. The list is filled once, on the first show, from the *.log files in FFolder
 * whose names contain the console log prefix, skipping the file named FExcludeName; FFolder,
 * FExcludeName and FLog must therefore be set before the dialog is first shown. Each row keeps the
 * file's full path through ui::ShowName, and the open and delete actions read it back with
 * ui::ShownName.
 */
#include "console/TfrmSelectLogFile.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <set>

#include "console/ConsolePictures.h"
#include "console/TfrmMain.h"
#include "console/TfrmViewLog.h"
#include "core/FileUtilities.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"
#include "ui/TBitmapForm.h"
#include "ui/WindowPlacement.h"

namespace console {

TfrmSelectLogFile::TfrmSelectLogFile(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("frmSelectLogFile"));
  setWindowTitle(QStringLiteral("Select Log File"));
  setFixedSize(kClientWidth, kClientHeight);
  // Modal to its owner only: a list modal to the whole program would block
  // the viewers it opens, which the window manager then leaves behind the
  // console, deaf to the user until the list is closed.
  setWindowModality(Qt::WindowModal);

  SkinPanel(*this);

  auto* label = new QLabel(QStringLiteral("Available Log Files:"), this);
  label->setGeometry(25, 16, 300, 20);
  label->setStyleSheet(
      QStringLiteral("color: #00ff00; background: transparent; font-weight: bold;"));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);

  // Several rows can be selected, which deleting uses; opening accepts only one.
  gridLogFiles = NewListGrid(this, 0, 1, 15, 11, QAbstractItemView::ExtendedSelection);
  gridLogFiles->setObjectName(QStringLiteral("gridLogFiles"));
  gridLogFiles->setGeometry(25, 40, 600, 290);
  // A single column with no header, as wide as the grid.
  gridLogFiles->horizontalHeader()->hide();
  gridLogFiles->setColumnWidth(0, 600);
  connect(gridLogFiles, &QTableWidget::cellDoubleClicked, this,
          [this] { OpenSelectedLogExecute(); });

  cbDeleteSelected = NewTextButton(this, QStringLiteral("Delete"), 326, 342, 99, 44);
  cbDeleteSelected->setObjectName(QStringLiteral("cbDeleteSelected"));
  connect(cbDeleteSelected, &QPushButton::clicked, this, [this] {
    if (cbDeleteSelected->ButtonIsEnabled()) cbDeleteSelectedClick();
  });
  BitmapButton2 = NewTextButton(this, QStringLiteral("Open"), 426, 342, 99, 44);
  BitmapButton2->setObjectName(QStringLiteral("BitmapButton2"));
  connect(BitmapButton2, &QPushButton::clicked, this, [this] {
    if (BitmapButton2->ButtonIsEnabled()) OpenSelectedLogExecute();
  });
  cbCancel = NewTextButton(this, QStringLiteral("Cancel"), 526, 342, 99, 44);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  connect(cbCancel, &QPushButton::clicked, this, [this] {
    if (cbCancel->ButtonIsEnabled()) reject();
  });
  ui::PlaceCentred(*this, owner);
}

void TfrmSelectLogFile::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Filled only on the first show, so hiding and showing the dialog again does not list the files
  // twice.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

// The cell texts from top to bottom, as displayed.
QStringList TfrmSelectLogFile::Rows() const {
  QStringList rows;
  for (int row = 0; row < gridLogFiles->rowCount(); ++row)
    rows << gridLogFiles->item(row, 0)->text();
  return rows;
}

void TfrmSelectLogFile::FormShow() {
  platform::BusyCursor busy;
  try {
    core::LogTrace("Trace: Loading the list of available Console log file", FLog);
    core::TFileArray files;
    try {
      core::ListFiles(FFolder, "*.log", false, files);
    } catch (const std::exception& error) {
      core::LogError(std::string("Error: Loading the list of available Console log files caused an "
                                 "error: ") +
                         error.what(),
                     FLog);
      platform::ShowError(std::string("Error loading the available log file list: ") +
                          error.what());
      // The close is posted to the event loop rather than done inside the show event, so the
      // dialog finishes showing and then goes away.
      QTimer::singleShot(0, this, &QDialog::reject);
      return;
    }
    for (const core::TCustFileRec& file : files) {
      // Files whose names lack the console log prefix anywhere in them are left out.
      if (file.Name.find(core::kConsoleLogPrefix) == std::string::npos) continue;
      // FExcludeName is compared with the bare file name, without its folder.
      if (file.Name == FExcludeName) continue;
      const int row = gridLogFiles->rowCount();
      gridLogFiles->insertRow(row);
      auto* item = new QTableWidgetItem;
      // Path and Name are joined as they stand; the row holds the full path later used to open or
      // delete the file.
      ui::ShowName(*item, file.Path + file.Name);
      gridLogFiles->setItem(row, 0, item);
    }
  } catch (const std::exception& error) {
    // An error while adding rows keeps those already listed, and the dialog stays open.
    core::LogError(std::string("Error: Loading the log file list caused a error: ") + error.what(),
                   FLog);
    platform::ShowError(std::string("Loading the log file list caused an error (") + error.what() +
                        ")." + "  All the available logs may not be shown");
  }
}

void TfrmSelectLogFile::OpenSelectedLogExecute() {
  platform::BusyCursor busy;
  // Opening is refused when more than one row is selected; otherwise the current row decides, and
  // without one the call returns silently.
  if (gridLogFiles->selectionModel()->selectedRows().size() > 1) {
    platform::ShowError("Only 1 log file can be selected for viewing at a time");
    return;
  }
  const int row = gridLogFiles->currentRow();
  if (row < 0) return;
  const std::string path = ui::ShownName(*gridLogFiles->item(row, 0));
  core::LogTrace("Trace: Opening the log file \"" + path + "\"", FLog);
  std::error_code ignored;
  // A path that is no longer a regular file, for instance one deleted since the list was filled,
  // gives an error instead of a viewer.
  if (std::filesystem::is_regular_file(path, ignored)) {
    // The viewer has no parent, so it is a window of its own that the window-modal list does not
    // block, and it is not destroyed with the list.
    auto* viewer = new TfrmViewLog();
    viewer->FLog = FLog;
    viewer->FCurrentLog = false;
    viewer->FFileName = path;
    viewer->setWindowTitle(ui::MessageText("Log File: " + path));
    viewer->show();
    // The user asked for it: it comes to the front, over the list.
    viewer->raise();
    viewer->activateWindow();
  } else {
    core::LogError("Error: The file could not be found", FLog);
    platform::ShowError("The selected file cannot be found.");
  }
}

void TfrmSelectLogFile::cbDeleteSelectedClick() {
  if (platform::Ui().MessageBox("Delete selected log files?", kAppTitle,
                                platform::MB_YESNO | platform::MB_ICONQUESTION) !=
      platform::IDYES) {
    return;
  }
  core::LogTrace("Trace: Deleting the selected log files....", FLog);
  // Set when any file stays, so a single message covers all the failures.
  bool failed = false;
  {
    // The cursor's scope ends before the error message, so that message is not shown under an
    // hourglass.
    platform::BusyCursor busy;
    // A sorted set of row numbers, walked from the highest down below.
    std::set<int> selected;
    for (const QModelIndex& index : gridLogFiles->selectionModel()->selectedRows()) {
      selected.insert(index.row());
    }
    // From the bottom up, so that removing a row leaves the others' numbers.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      const std::string path = ui::ShownName(*gridLogFiles->item(*it, 0));
      try {
        std::error_code ignored;
        // A file that is already gone just loses its row; only a file that exists and could not be
        // deleted keeps its row and marks the failure.
        if (!std::filesystem::exists(path, ignored)) {
          gridLogFiles->removeRow(*it);
        } else if (core::DeleteLogFile(path)) {
          gridLogFiles->removeRow(*it);
        } else {
          failed = true;
        }
      } catch (const std::exception& error) {
        // A throw for one file is logged and the loop goes on to the rest.
        core::LogError(
            "Error: Deleting the log file \"" + path + "\" caused an error: " + error.what(), FLog);
        failed = true;
      }
    }
  }
  if (failed) platform::ShowError("Errors were encounter deleting the selected file(s)");
  core::LogTrace("Trace: Delete complete", FLog);
}

}  // namespace console
