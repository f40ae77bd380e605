// The main window's commands that act on a run of the open job or on an
// archive, and those of the Logging and Help menus.

#include <filesystem>
#include <set>
#include <span>

#include "console/THistoryDeletion.h"
#include "console/TfrmAbout.h"
#include "console/TfrmLocateFile.h"
#include "console/TfrmLoggingOptions.h"
#include "console/TfrmMain.h"
#include "console/TfrmSelectLogFile.h"
#include "console/TfrmViewLog.h"
#include "core/DataAccess.h"
#include "core/HistoryRows.h"
#include "core/PendingArchives.h"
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
#include "ui/NameText.h"

namespace console {

bool ExistingFile(const std::string& path) {
  // "None", an empty or a relative name names no file: resolved against the
  // working folder it could name one that has nothing to do with the run.
  if (path.empty() || !platform::IsAbsolutePath(path)) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

bool ArchiveFound(const std::string& path, const std::string& connectionString,
                  core::TLogObject* log) {
  // The disk may be slow to answer (a network share waking up).
  platform::BusyCursor busy;
  core::SettleArchiveBeforeUse(path, connectionString, log);
  return ExistingFile(path);
}

std::string HistoryPropertiesText(const std::string& runDate, const std::string& status,
                                  const std::string& archive, const std::string& log) {
  const std::string end = "\n\r\n\r";
  return "Date: " + runDate + end + "Status: " + status + end + "Archive File: " + archive + end +
         "Log file: " + log + end;
}

namespace {

std::string KeptArchiveMessage(const std::string& archive) {
  return "The archive file " + platform::Quoted(archive) +
         " is kept: other execution histories use it as well";
}

}  // namespace

void TfrmMain::Trace(const std::string& text) const {
  core::WriteToLog(core::kLogTrace, text, Log());
}

void TfrmMain::Error(const std::string& text) const {
  core::WriteToLog(core::kLogError, text, Log());
}

void TfrmMain::RepairArchive(const std::string& archive, const std::string& historyId) {
  std::string failure;
  core::TRepairOutcome outcome;
  {
    platform::BusyCursor busy;
    try {
      outcome = core::RepairBackupFile(archive, Log());
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  if (!failure.empty()) {
    platform::ShowError("Repairing the backup file " + platform::Quoted(archive) +
                        " caused an error: " + failure);
    return;
  }
  // Damaged files are left out of the repaired archive: the log names
  // each, and the message says how many.
  std::string text = "The backup repair completed successfully";
  if (outcome.leftOut != 0) {
    text += "\r\n\r\n" + std::to_string(outcome.leftOut) +
            " damaged file(s) were left out of the repaired backup file";
  }
  if (outcome.endMissing) text += "\r\n\r\n" + EndMissingText(archive, historyId, outcome);
  platform::ShowInformation(text);
}

// A cut archive holds no trace of the files stored after the cut: only the
// run's history can say how many there were.
std::string TfrmMain::EndMissingText(const std::string& archive, const std::string& historyId,
                                     const core::TRepairOutcome& outcome) const {
  const std::string missing = "The end of the backup file was missing: ";
  if (historyId.empty()) return missing + "any file stored after the cut is lost";
  std::vector<core::THistoryFileRow> files;
  try {
    platform::Connection connection(FSettings.ConnectionString);
    files = core::SelectHistoryFiles(connection, historyId);
  } catch (const std::exception& error) {
    Error(std::string("Error: Reading the files of the history caused an error: ") + error.what());
    return missing + "any file stored after the cut is lost";
  }
  const std::set<std::string> kept(outcome.entries.begin(), outcome.entries.end());
  std::size_t lost = 0;
  for (const core::THistoryFileRow& file : files) {
    const std::string name = file.Folder + file.FileName;
    if (kept.contains(name)) continue;
    ++lost;
    // Only the history knows these names: the archive kept no trace of them.
    core::WriteToLog(core::kLogWarning,
                     "Warning: The file " + platform::Quoted(name) +
                         " that the history names is not in the repaired backup file " +
                         platform::Quoted(archive),
                     Log());
  }
  const std::string count =
      std::to_string(lost) + " of the " + std::to_string(files.size()) + " files";
  core::WriteToLog(core::kLogWarning,
                   "Warning: " + count + " the history names are not in the repaired backup file " +
                       platform::Quoted(archive),
                   Log());
  return missing + count + " its history names are not in the repaired backup file";
}

void TfrmMain::RepairSelectedHistoryExecute() {
  if (NoHistory()) return;
  const std::string archive = HistoryFile(SelectedHistoryRow(), colArchiveFile);
  if (archive.empty()) {
    platform::ShowError(
        "There is no file associated with the selected History that can be repaired");
    return;
  }
  if (!ArchiveFound(archive, FSettings.ConnectionString, Log())) {
    platform::ShowError("The backup file for the selected history cannot be found");
    return;
  }
  if (platform::Confirm("Repair the backup file for the selected history", platform::MB_YESNO) !=
      platform::IDYES) {
    return;
  }
  RepairArchive(archive, HistoryCell(SelectedHistoryRow(), colHistoryId).toStdString());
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
  RepairArchive(*archive, {});
}

void TfrmMain::HistoryPropertiesExecute() {
  const int row = SelectedHistoryRow();
  if (HistoryCell(row, colRunDate).isEmpty()) {
    platform::ShowError("No history record selected");
    return;
  }
  platform::ShowInformation(HistoryPropertiesText(
      HistoryCell(row, colRunDate).toStdString(), HistoryCell(row, colStatus).toStdString(),
      HistoryFile(row, colArchiveFile), HistoryFile(row, colLogFile)));
}

void TfrmMain::OpenViewer(const std::string& caption, bool currentLog, const std::string& file) {
  auto* viewer = new TfrmViewLog();
  viewer->FLog = Log();
  viewer->FCurrentLog = currentLog;
  viewer->FFileName = file;
  viewer->setWindowTitle(ui::MessageText(caption));
  // Closed with the main window, before the console log goes.
  connect(this, &TfrmMain::Closed, viewer, &QWidget::close);
  viewer->show();
}

void TfrmMain::ViewHistoryLogExecute() {
  const int row = SelectedHistoryRow();
  if (HistoryCell(row, colRunDate).isEmpty()) return;
  const std::string log = HistoryFile(row, colLogFile);
  if (log.empty()) {
    platform::ShowError("No log file exists for the selected history");
    return;
  }
  if (!ExistingFile(log)) {
    platform::ShowError("The log file " + platform::Quoted(log) + " does not exist");
    return;
  }
  OpenViewer("   Log file for job " + platform::Quoted(FJob.JobName) + " for " +
                 HistoryCell(row, colRunDate).toStdString(),
             false, log);
}

void TfrmMain::DeleteHistoryExecute() {
  if (NoHistory()) return;
  // The run the user chose, taken before anything is asked: a run that ends
  // while a question is up reloads the grid.
  const core::THistoryRow chosen = SelectedHistory();
  const std::string what = "the execution history";
  // No question is asked whose answer could not be carried out.
  if (!DeletionMayAsk(FJob.JobId, what)) return;
  if (platform::Confirm("Delete the selected execution history ?", platform::MB_YESNO) !=
      platform::IDYES)
    return;
  Trace("Trace: Deleting selected execution history....");
  platform::Connection connection;
  Trace("Trace: Connecting to the database....");
  try {
    platform::BusyCursor busy;
    connection.Open(FSettings.ConnectionString);
  } catch (const std::exception& error) {
    Error(std::string("Error: Deleting the selected histiry caused an error: ") + error.what());
    platform::ShowError(std::string("Connecting to the database caused an error (") + error.what() +
                        "). Deletion" + " cancelled.");
    return;
  }
  Trace("Trace: Success");

  // Looked for again before the question about the archive (a run may
  // have begun while the first was up); taken for good only once the
  // questions are answered: a run of the job, and the scheduler's other
  // jobs behind it, would wait for the user meanwhile.
  if (!DeletionTurn(connection.FileName(), FJob.JobId, what, false)) return;
  THistoryDeletion deletion(connection, Log());
  const std::optional<bool> deleteArchive = AskAboutArchive(deletion, chosen);
  if (!deleteArchive) return;
  std::string failure;
  bool archiveKept = false;
  {
    std::optional<core::TRunTurn> turn =
        DeletionTurn(connection.FileName(), FJob.JobId, what, true);
    if (!turn) return;
    platform::BusyCursor busy;
    failure = DeleteHistoryRows(deletion, chosen, *deleteArchive);
    if (failure.empty()) {
      archiveKept = *deleteArchive && !deletion.DeleteArchive(chosen);
      DeleteHistoryLog(deletion, chosen);
      // What earlier deletions killed after their commit, and killed runs,
      // left there.
      deletion.SettleFolders(std::span(&chosen, 1), FJob.Path);
      Trace("Trace: Removing the row from the grid");
      RemoveHistoryRow(chosen.HistoryId);
    }
  }
  if (!failure.empty()) {
    platform::ShowError("Deleting the execution history caused an error: " + failure);
    Error("Error: Deleting the History record caused an error: " + failure);
    return;
  }
  // Another run came to name the archive while the questions were up.
  if (archiveKept) platform::ShowInformation(KeptArchiveMessage(chosen.ArchiveFile));
  Trace("Trace: Deletion of the execution history complete");
  platform::ShowInformation("Deletion complete");
}

std::optional<bool> TfrmMain::AskAboutArchive(THistoryDeletion& deletion,
                                              const core::THistoryRow& chosen) {
  const std::string& archive = chosen.ArchiveFile;
  Trace("Trace: The archive file is " + platform::Quoted(archive));
  bool shared = false;
  {
    platform::BusyCursor busy;
    // An archive that waits under its pending name is put back under its
    // own first, so that it is asked about like any other.
    deletion.SettleFolders(std::span(&chosen, 1));
    if (!ExistingFile(archive)) {
      Trace("Trace: The archive file does not exist");
      return false;
    }
    shared = deletion.NamedByOtherHistory(true, chosen.HistoryId, archive);
  }
  if (shared) {
    platform::ShowInformation(KeptArchiveMessage(archive));
    return false;
  }
  Trace("Trace: Archive file found. Asking user if it should be deleted....");
  const int answer = platform::Confirm(
      "Delete the archive file " + platform::Quoted(archive) + " for the selected history ?",
      platform::MB_YESNOABORT);
  if (answer == platform::IDABORT) {
    Trace("Trace: User cancelled delete");
    platform::ShowInformation("Deletion cancelled");
    return std::nullopt;
  }
  if (answer != platform::IDYES) {
    Trace("Trace: User choose not to delete the archive file");
    return false;
  }
  if (platform::Confirm("Warning: About to permanently delete the backup archive file. Continue ?",
                        platform::MB_YESNO) != platform::IDYES) {
    Trace("Trace: User cancelled action");
    platform::ShowInformation("Deletion cancelled");
    return std::nullopt;
  }
  Trace("Trace: User choose to delete the archive file");
  return true;
}

std::string TfrmMain::DeleteHistoryRows(THistoryDeletion& deletion, const core::THistoryRow& chosen,
                                        bool withArchive) {
  // The rows go first, together: a history that stays keeps its files. Its
  // archive is looked at again with them: a run may have come to name it
  // while the questions were up.
  Trace("Trace: Deleting the HistoryFiles records....");
  Trace("Trace: Deleting the History record....");
  try {
    deletion.DeleteRows(std::span(&chosen, 1), withArchive);
  } catch (const std::exception& error) {
    return error.what();
  }
  Trace("Trace: Success");
  return {};
}

void TfrmMain::DeleteHistoryLog(THistoryDeletion& deletion, const core::THistoryRow& chosen) {
  const std::string& log = chosen.LogFile;
  Trace("Trace: The log file is " + platform::Quoted(log));
  if (!ExistingFile(log)) {
    Trace("Trace: The log file does not exist");
    return;
  }
  if (deletion.NamedByOtherHistory(false, chosen.HistoryId, log)) return;
  Trace("Trace: Deleting the log file");
  core::DeleteLogFile(log);
}

void TfrmMain::ViewCurrentLog1Click() {
  // Without a console log the viewer says so itself.
  OpenViewer("   Current Log file: " + (FLog ? FLog->FileName() : std::string()), true, {});
}

void TfrmMain::SelectLogToView1Click() {
  Trace("Trace: Opening the Select Log File to view dialog for the Console logs");
  TfrmSelectLogFile dialog(this);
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
  TfrmLocateFile dialog(this);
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
  platform::ComPtr<platform::ITSorvane> wizard = platform::CreateComObject<platform::ITSorvane>(
      platform::CLASS_TSorvane, "the restore wizard");
  wizard->ShowWizard(platform::VARIANT(), platform::ToVariantBool(arguments.singleFile),
                     platform::VARIANT::FromString(arguments.backupFile),
                     platform::VARIANT::FromString(arguments.password),
                     platform::ToVariantBool(arguments.enhancedSecurity),
                     platform::ToVariantBool(arguments.mostRecent),
                     platform::VARIANT::FromString(arguments.jobId));
}

void TfrmMain::RestoreFromHistoryExecute() {
  if (NoHistory()) return;
  const int row = SelectedHistoryRow();
  const std::string archive = HistoryFile(row, colArchiveFile);
  if (archive.empty()) {
    platform::ShowError(
        "There is no file associated with the selected execution history that can be restored "
        "from");
    return;
  }
  if (!ArchiveFound(archive, FSettings.ConnectionString, Log())) {
    platform::ShowError("The backup file for the selected history cannot be found");
    return;
  }
  TRestoreArguments arguments;
  arguments.backupFile = archive;
  // Unscrambled only now, for the wizard that needs it.
  arguments.password = core::UnscramblePassword(HistoryPassword(row));
  arguments.enhancedSecurity = FJob.Enhanced;
  arguments.jobId = FJob.JobId;
  // The wizard is for the user to work in: it shows no hourglass.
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
