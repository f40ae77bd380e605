// The main window's commands that act on a run of the open job or on an
// archive, and those of the Logging and Help menus.

#include <filesystem>

#include "console/TfrmAbout.h"
#include "console/TfrmLocateFile.h"
#include "console/TfrmLoggingOptions.h"
#include "console/TfrmMain.h"
#include "console/TfrmSelectLogFile.h"
#include "console/TfrmViewLog.h"
#include "core/DataAccess.h"
#include "core/HistoryRows.h"
#include "core/Scrambler.h"
#include "core/ZipUtilities.h"
#include "platform/ComCreate.h"
#include "platform/Database.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"
#include "platform/WizardInterfaces.h"
#include "ui/HelpSystem.h"

namespace console {

bool ExistingFile(const std::string& path) {
  // "None", an empty or a relative name names no file: resolved against the
  // working folder it could name one that has nothing to do with the run.
  if (path.empty() || !platform::IsAbsolutePath(path)) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

std::string HistoryPropertiesText(const QString& runDate, const QString& status,
                                  const QString& archive, const QString& log) {
  const std::string end = "\n\r\n\r";
  return "Date: " + runDate.toStdString() + end + "Status: " + status.toStdString() + end +
         "Archive File: " + archive.toStdString() + end + "Log file: " + log.toStdString() + end;
}

void TfrmMain::Trace(const std::string& text) const {
  core::WriteToLog(core::kLogTrace, text, Log());
}

void TfrmMain::Error(const std::string& text) const {
  core::WriteToLog(core::kLogError, text, Log());
}

void TfrmMain::RepairArchive(const std::string& archive) {
  try {
    core::RepairBackupFile(archive, Log());
    platform::ShowInformation("The backup repair completed successfully");
  } catch (const std::exception& error) {
    platform::ShowError("Repairing the backup file " + platform::Quoted(archive) +
                        " caused an error: " + error.what());
  }
}

void TfrmMain::RepairSelectedHistoryExecute() {
  if (NoHistory()) return;
  platform::BusyCursor busy;
  const std::string archive = HistoryCell(SelectedHistoryRow(), colArchiveFile).toStdString();
  if (archive.empty()) {
    platform::ShowError(
        "There is no file associated with the selected History that can be repaired");
    return;
  }
  if (!ExistingFile(archive)) {
    platform::ShowError("The backup file for the selected history cannot be found");
    return;
  }
  if (platform::Confirm("Repair the backup file for the selected history", platform::MB_YESNO) !=
      platform::IDYES) {
    return;
  }
  RepairArchive(archive);
}

std::optional<std::string> TfrmMain::ChooseArchive(const std::string& title) {
  platform::FilePrompt prompt;
  prompt.title = title;
  prompt.filter = "Ostrel Harnet Archive|*.vmq";
  prompt.initialFolder = FSettings.BackupPath;
  prompt.mustExist = true;
  return platform::Ui().PromptForFile(prompt);
}

void TfrmMain::SelectFile1Click() {
  std::optional<std::string> archive;
  try {
    archive = ChooseArchive("Select the backup file to repair");
  } catch (const std::exception& error) {
    Error(std::string("Error: Opening the browse dialog caused an error: ") + error.what());
    platform::ShowError(std::string("Opening the browse dialog caused an error: ") + error.what());
    return;
  }
  if (!archive || archive->empty()) return;
  platform::BusyCursor busy;
  RepairArchive(*archive);
}

void TfrmMain::HistoryPropertiesExecute() {
  const int row = SelectedHistoryRow();
  if (HistoryCell(row, colRunDate).isEmpty()) {
    platform::ShowError("No history record selected");
    return;
  }
  platform::ShowInformation(
      HistoryPropertiesText(HistoryCell(row, colRunDate), HistoryCell(row, colStatus),
                            HistoryCell(row, colArchiveFile), HistoryCell(row, colLogFile)));
}

void TfrmMain::OpenViewer(const std::string& caption, bool currentLog, const std::string& file) {
  auto* viewer = new TfrmViewLog();
  viewer->FLog = Log();
  viewer->FCurrentLog = currentLog;
  viewer->FFileName = file;
  viewer->setWindowTitle(QString::fromStdString(caption));
  // Closed with the main window, before the console log goes.
  connect(this, &TfrmMain::Closed, viewer, &QWidget::close);
  viewer->show();
}

void TfrmMain::ViewHistoryLogExecute() {
  const int row = SelectedHistoryRow();
  if (HistoryCell(row, colRunDate).isEmpty()) return;
  const std::string log = HistoryCell(row, colLogFile).toStdString();
  if (log.empty()) {
    platform::ShowError("No log file exists for the selected history");
    return;
  }
  if (!ExistingFile(log)) {
    platform::ShowError("The log file " + platform::Quoted(log) + " does not exist");
    return;
  }
  OpenViewer("   Log file for job " + platform::Quoted(edtJobName->text().toStdString()) + " for " +
                 HistoryCell(row, colRunDate).toStdString(),
             false, log);
}

void TfrmMain::DeleteHistoryExecute() {
  if (NoHistory()) return;
  if (platform::Confirm("Delete the selected execution history ?", platform::MB_YESNO) !=
      platform::IDYES)
    return;
  platform::BusyCursor busy;
  const int row = SelectedHistoryRow();
  const std::string archive = HistoryCell(row, colArchiveFile).toStdString();
  const std::string log = HistoryCell(row, colLogFile).toStdString();
  const std::string historyId = HistoryCell(row, colHistoryId).toStdString();
  Trace("Trace: Deleting selected execution history....");
  platform::Connection connection;
  Trace("Trace: Connecting to the database....");
  try {
    connection.Open(FSettings.ConnectionString);
  } catch (const std::exception& error) {
    Error(std::string("Error: Deleting the selected histiry caused an error: ") + error.what());
    platform::ShowError(std::string("Connecting to the database caused an error (") + error.what() +
                        "). Deletion" + " cancelled.");
    return;
  }
  Trace("Trace: Success");

  Trace("Trace: The archive file is " + platform::Quoted(archive));
  if (ExistingFile(archive)) {
    Trace("Trace: Archive file found. Asking user if it should be deleted....");
    const int answer = platform::Confirm(
        "Delete the archive file " + platform::Quoted(archive) + " for the selected history ?",
        platform::MB_YESNOABORT);
    if (answer == platform::IDABORT) {
      Trace("Trace: User cancelled delete");
      platform::ShowInformation("Deletion cancelled");
      return;
    }
    if (answer == platform::IDYES) {
      if (platform::Confirm(
              "Warning: About to permanently delete the backup archive file. Continue ?",
              platform::MB_YESNO) != platform::IDYES) {
        Trace("Trace: User cancelled action");
        platform::ShowInformation("Deletion cancelled");
        return;
      }
      Trace("Trace: User choose to delete the archive file");
      Trace("Trace: Deleting the archive file");
      std::error_code ignored;
      std::filesystem::remove(archive, ignored);
    } else {
      Trace("Trace: User choose not to delete the archive file");
    }
  } else {
    Trace("Trace: The archive file does not exist");
  }

  Trace("Trace: The log file is " + platform::Quoted(log));
  if (ExistingFile(log)) {
    Trace("Trace: Deleting the log file");
    core::DeleteLogFile(log);
  } else {
    Trace("Trace: The log file does not exist");
  }

  try {
    Trace("Trace: Deleting the HistoryFiles records....");
    core::DeleteHistoryFileRows(connection, historyId);
    Trace("Trace: Success");
    Trace("Trace: Deleting the History record....");
    core::DeleteHistoryRow(connection, historyId);
    Trace("Trace: Success");
  } catch (const std::exception& error) {
    platform::ShowError(std::string("Deleting the execution history caused an error: ") +
                        error.what());
    Error(std::string("Error: Deleting the History record caused an error: ") + error.what());
    return;
  }
  Trace("Trace: Removing the row from the grid");
  if (HistoryRowCount() == 2) {
    ResetHistoryGrid();
  } else {
    gridHistory->removeRow(row - 1);
  }
  Trace("Trace: Deletion of the execution history complete");
  platform::ShowInformation("Deletion complete");
}

void TfrmMain::ViewCurrentLog1Click() {
  // Without a console log the viewer says so itself.
  OpenViewer("   Current Log file: " + (FLog ? FLog->FileName() : std::string()), true, {});
}

void TfrmMain::SelectLogToView1Click() {
  Trace("Trace: Opening the Select Log File to view dialog for the Console logs");
  TfrmSelectLogFile dialog;
  dialog.setWindowTitle(QStringLiteral("Select Console Log File to view"));
  dialog.FLog = Log();
  dialog.FFolder = FSettings.LogLocation;
  dialog.FExcludeName = FLog ? platform::ExtractFileName(FLog->FileName()) : std::string();
  dialog.exec();
}

void TfrmMain::ClearCurrentLogFile1Click() {
  try {
    if (!FLog) throw platform::Exception("Log file object not valid.");
    FLog->ClearLog();
  } catch (const std::exception& error) {
    Error(std::string("Error: Clearing the current log file caused an error: ") + error.what());
    platform::ShowError(std::string("Unable to clear the log file: ") + error.what());
  }
}

void TfrmMain::LoggingOptionsExecute() {
  TfrmLoggingOptions dialog(this);
  dialog.FLog = Log();
  dialog.exec();
}

void TfrmMain::FindFileInBackups1Click() {
  TfrmLocateFile dialog;
  dialog.FLog = Log();
  dialog.FConnectionString = FSettings.ConnectionString;
  dialog.exec();
}

void TfrmMain::HelpExecute() {
  // The contents page of the help beside the program; a page that is
  // missing or cannot be opened is said, not passed over.
  ui::THelpFile(platform::ProgramFolder()).ShowContents();
}

void TfrmMain::OnlineSupport1Click() {
  // Whether a browser came up is not reported.
  platform::OpenWithDefaultHandler(core::kSupportPage);
}

void TfrmMain::About1Click() {
  TfrmAbout about(this);
  about.exec();
}

void ShowRestoreWizard(const TRestoreArguments& arguments) {
  platform::ComPtr<platform::ITSorvane> wizard =
      platform::CreateComObject<platform::ITSorvane>(platform::CLASS_TSorvane);
  wizard->ShowWizard(platform::VARIANT(), platform::ToVariantBool(arguments.singleFile),
                     platform::VARIANT::FromString(arguments.backupFile),
                     platform::VARIANT::FromString(arguments.password),
                     platform::ToVariantBool(arguments.enhancedSecurity),
                     platform::ToVariantBool(arguments.mostRecent),
                     platform::VARIANT::FromString(arguments.jobId));
}

void TfrmMain::RestoreFromHistoryExecute() {
  if (NoHistory()) return;
  platform::BusyCursor busy;
  const int row = SelectedHistoryRow();
  const std::string archive = HistoryCell(row, colArchiveFile).toStdString();
  if (archive.empty()) {
    platform::ShowError(
        "There is no file associated with the selected execution history that can be restored "
        "from");
    return;
  }
  if (!ExistingFile(archive)) {
    platform::ShowError("The backup file for the selected history cannot be found");
    return;
  }
  TRestoreArguments arguments;
  arguments.backupFile = archive;
  // Unscrambled only now, for the wizard that needs it.
  arguments.password = core::EncryptText(HistoryPassword(row), core::PasswordKey(), false);
  arguments.enhancedSecurity = FJob.Enhanced;
  arguments.jobId = FJob.JobId;
  try {
    FShowRestoreWizard(arguments);
  } catch (const std::exception& error) {
    // No message, as always; the console log says why.
    Error(std::string("Error: Restoring from the selected history caused an error: ") +
          error.what());
  }
}

void TfrmMain::FromSelectedHistory1Click() {
  std::optional<std::string> archive;
  try {
    archive = ChooseArchive("Select the backup file to restore from");
  } catch (const std::exception& error) {
    platform::ShowError(std::string("Opening the browse dialog caused an error: ") + error.what());
    return;
  }
  if (!archive || archive->empty()) return;
  TRestoreArguments arguments;
  arguments.backupFile = *archive;
  FShowRestoreWizard(arguments);
}

}  // namespace console
