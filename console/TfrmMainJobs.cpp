// The main window's commands that act on jobs: create one and edit the open
// one through the job wizard, delete the open one with its history, and mark
// it active or inactive for the scheduler.

#include <filesystem>
#include <functional>
#include <optional>

#include "console/THistoryDeletion.h"
#include "console/TfrmMain.h"
#include "core/HistoryRows.h"
#include "core/Ids.h"
#include "core/JobRows.h"
#include "core/JobSelectionRows.h"
#include "core/PendingArchives.h"
#include "platform/ComCreate.h"
#include "platform/Database.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"
#include "platform/WizardInterfaces.h"

namespace console {

namespace {

// What the job wizard answers.
constexpr platform::HRESULT kWizardSaved = 0;
constexpr platform::HRESULT kWizardCancelled = 1;

// The job wizard, made for this one call and released after it. The
// hourglass of the command is lifted while the wizard is up: the wizard is
// for the user to work in.
platform::HRESULT ShowJobWizard(std::optional<platform::BusyCursor>& busy, bool openExisting,
                                const std::string& jobId, core::TLogObject* log,
                                const char* launchTrace) {
  const platform::ComPtr<platform::ITKestrin> wizard =
      platform::CreateComObject<platform::ITKestrin>(platform::CLASS_TKestrin, "the job wizard");
  if (launchTrace) core::LogTrace(launchTrace, log);
  busy.reset();
  const platform::HRESULT result = wizard->ShowWizard(platform::VARIANT(), platform::VARIANT_FALSE,
                                                      platform::ToVariantBool(openExisting),
                                                      platform::VARIANT_FALSE, jobId.c_str());
  busy.emplace();
  return result;
}

// The answer to the two questions about the archives: whether to delete
// them, or nothing when the user abandoned the deletion.
std::optional<bool> AskToDeleteArchives(std::size_t runs, core::TLogObject* log) {
  core::LogTrace("Trace: " + std::to_string(runs) + " executions history(s) found." +
                     " Asking user if the archive files should be deleted....",
                 log);
  int answer =
      platform::Confirm("The current job has already been run " + std::to_string(runs) +
                            " time(s).\r\n\r\nDelete the backup archive file(s) for all these "
                            "execution histories ?",
                        platform::MB_YESNOABORT);
  if (answer == platform::IDABORT) {
    core::LogTrace("Trace: User cancelled delete action", log);
    return std::nullopt;
  }
  if (answer == platform::IDYES) {
    answer = platform::Confirm("Warning: About to permanently delete the archive files. Continue ?",
                               platform::MB_YESNOABORT);
    if (answer == platform::IDABORT) {
      core::LogTrace("Trace: User cancelled deletion", log);
      return std::nullopt;
    }
  }
  if (answer != platform::IDYES) {
    core::LogTrace("Trace: User selected to not delete the archive files", log);
    return false;
  }
  core::LogTrace("Trace: User selected to delete the archive files", log);
  return true;
}

// One statement of the job's own rows. Answers the message of its failure,
// empty when it ran.
std::string DeleteRows(const char* trace, const char* failure,
                       const std::function<void()>& statement, core::TLogObject* log) {
  core::LogTrace(trace, log);
  try {
    statement();
  } catch (const std::exception& error) {
    core::WriteToLog(core::kLogError,
                     std::string("Error: Deleting the backup job caused an error: ") + error.what(),
                     log);
    return failure + std::string(error.what());
  }
  core::LogTrace("Trace: Success", log);
  return {};
}

// The job's runs, newest first. Answers the message of a failure, empty
// when they were read.
std::string ReadJobHistory(platform::Connection& connection, const std::string& jobId,
                           std::vector<core::THistoryRow>& history, core::TLogObject* log) {
  core::LogTrace("Trace: Querying database for the jobs execution history....", log);
  try {
    history = core::SelectJobHistory(connection, jobId);
  } catch (const std::exception& error) {
    core::WriteToLog(
        core::kLogError,
        std::string("Error: Querying for the jobs execution history caused an error: ") +
            error.what(),
        log);
    return std::string("Deleting the job caused an error (") + error.what() +
           "). Deletion cancelled";
  }
  core::LogTrace("Trace: Success", log);
  return {};
}

}  // namespace

void TfrmMain::NewActionExecute() {
  std::optional<platform::BusyCursor> busy(std::in_place);
  Trace("Trace: Opening job wizard to create a new job....");
  const std::string jobId = core::GenerateId();
  Trace("Trace: The new Job Id is " + jobId);
  const platform::HRESULT result =
      ShowJobWizard(busy, false, jobId, Log(), "Trace: Launching job wizard");
  if (result == kWizardSaved) {
    Trace("Trace: Opening the new job in the main console....");
    try {
      LoadJob(jobId, false);
      Trace("Trace: Success");
    } catch (const std::exception& error) {
      Error("Error: Opening the new job " + jobId + " caused an error" + error.what());
      platform::ShowError(
          "The job was saved successfully, but failed to open in the main console. The current "
          "job is not the new job.");
    }
  } else if (result == kWizardCancelled) {
    Trace("Trace: Job wizard was cancelled by user");
  } else {
    core::WriteToLog(
        core::kLogWarning,
        "Warning: Job wizard did not complete successfully for the creation of a new job", Log());
  }
}

void TfrmMain::EditJob1Click() {
  std::optional<platform::BusyCursor> busy(std::in_place);
  if (!JobOpen()) {
    platform::ShowError("No job currently open that can be edited");
    return;
  }
  // A copy: the reload below replaces the open job's record.
  const std::string jobId = FJob.JobId;
  Trace("Trace: Opening the Kestrin to modify Job Id " + jobId);
  const platform::HRESULT result = ShowJobWizard(busy, true, jobId, Log(), nullptr);
  if (result == kWizardSaved) {
    Trace("Trace: Opening the job in the main console....");
    try {
      LoadJob(jobId, false);
      Trace("Trace: Success");
    } catch (const std::exception& error) {
      Error("Error: Opening the job " + jobId + " caused an error" + error.what());
      platform::ShowError(
          "The changes to the job were saved successfully, but loading the new information "
          "caused an error: " +
          std::string(error.what()));
    }
  } else if (result == kWizardCancelled) {
    Trace("Trace: Job wizard was cancelled by user");
  } else {
    Error("Error: The job wizard returned an error");
  }
}

void TfrmMain::DeleteActionExecute() {
  if (!JobOpen()) {
    platform::ShowError("There is no job open to delete");
    return;
  }
  // No question is asked whose answer could not be carried out.
  if (!DeletionMayAsk(FJob.JobId, "the job")) return;
  if (platform::Confirm("Delete the current backup job (" + FJob.JobName + ") ?",
                        platform::MB_YESNO) != platform::IDYES) {
    return;
  }
  const std::string jobId = FJob.JobId;
  platform::Connection connection;
  Trace("Trace: Deleting the backup job " + jobId);
  platform::BusyCursor busy;

  Trace("Trace: Connecting to the database....");
  try {
    connection.Open(FSettings.ConnectionString);
  } catch (const std::exception& error) {
    Error(std::string("Error: Connecting to the database caused an error: ") + error.what());
    platform::ShowError(std::string("Deleting the job caused an error (") + error.what() +
                        "). Deletion cancelled");
    return;
  }
  Trace("Trace: Success");

  // Looked for again before the questions about the archives (a run may
  // have begun while the first was up); taken for good only once the
  // questions are answered.
  if (!DeletionTurn(connection.FileName(), jobId, "the job", false)) return;
  std::vector<core::THistoryRow> history;
  if (const std::string failure = ReadJobHistory(connection, jobId, history, Log());
      !failure.empty()) {
    platform::ShowError(failure);
    return;
  }
  std::optional<bool> deleteArchives = false;
  if (history.empty()) {
    Trace("Trace: There is no execution history for the job that needs to be deleted");
  } else {
    deleteArchives = AskToDeleteArchives(history.size(), Log());
    if (!deleteArchives) return;
  }

  // Not held while the questions are up: a run of the job, and the
  // scheduler's other jobs behind it, would wait for the user to answer.
  std::optional<core::TRunTurn> turn = DeletionTurn(connection.FileName(), jobId, "the job", true);
  if (!turn) return;
  const std::string failure = DeleteJobInTurn(connection, jobId, *deleteArchives);
  // A run of the job that waited finds the job gone, and runs nothing.
  turn.reset();
  if (!failure.empty()) {
    platform::ShowError(failure);
    return;
  }

  FJob = core::recJobInfo{};
  edtJobName->clear();
  memoDescription->clear();
  ResetHistoryGrid();
  Trace("Trace: Job deletion complete");
  platform::ShowInformation("Deletion complete");
}

std::string TfrmMain::DeleteJobInTurn(platform::Connection& connection, const std::string& jobId,
                                      bool deleteArchives) {
  // A run recorded while the questions were up goes with the others.
  std::vector<core::THistoryRow> history;
  if (std::string failure = ReadJobHistory(connection, jobId, history, Log()); !failure.empty())
    return failure;
  THistoryDeletion deletion(connection, Log());
  if (!history.empty()) {
    Trace("Trace: Deleting the execution histories and their files....");
    deletion.Delete(history, deleteArchives);
    // Where turns cannot be had, a run that ended meanwhile may have added
    // one.
    Trace("Trace: Deleting the History records....");
    try {
      core::DeleteJobHistoryRows(connection, jobId);
      Trace("Trace: Success");
    } catch (const std::exception& error) {
      Error(std::string("Trace: Deleting the History records caused an error: ") + error.what());
    }
  }
  // What a deletion killed after its commit left waits in these folders,
  // and no run may ever go there again.
  deletion.SettleFolders(history, FJob.Path);
  // Nor may a run of the job ever forget the notes of its own that name no
  // file.
  core::ForgetStrayPendingArchiveNotes(jobId, connection, core::TStrayNotes::All);

  // Each only once the one before it ran.
  std::string failure = DeleteRows(
      "Trace: Deleting the JobFolders entry....", "Deleting the JobFolders caused an error: ",
      [&] { core::DeleteJobFolders(connection, jobId); }, Log());
  if (failure.empty())
    failure = DeleteRows(
        "Trace: Deleting the JobFiles entry....",
        "Deleting the JobFiles caused an error: ", [&] { core::DeleteJobFiles(connection, jobId); },
        Log());
  if (failure.empty())
    failure = DeleteRows(
        "Trace: Deleting the BackupJobs entry....",
        "Deleting the backup job caused an error: ", [&] { core::DeleteJob(connection, jobId); },
        Log());
  return failure;
}

bool TfrmMain::DeletionMayAsk(const std::string& jobId, const std::string& what) {
  const std::string database = platform::ConnectionStringDataSource(FSettings.ConnectionString);
  // A database that is not there is said by the connection, as always; no
  // lock file is made in its place.
  std::error_code error;
  if (!std::filesystem::is_regular_file(database, error)) return true;
  // Tried, never held: a run of the job would wait for the user.
  return DeletionTurn(database, jobId, what, false).has_value();
}

std::optional<core::TRunTurn> TfrmMain::DeletionTurn(const std::string& database,
                                                     const std::string& jobId,
                                                     const std::string& what, bool deleting) {
  // This console's own run of the job is known by its job: until it has
  // taken its turn, and where turns cannot be had, the turn alone would
  // not show it.
  const bool ownRun = FBackupRunning && FBackupThread && FBackupThread->JobId() == jobId;
  std::optional<core::TRunTurn> turn;
  if (!ownRun) turn = core::TRunTurn::TryTake(database, core::TRunTurn::TOf::Job, jobId);
  if (!turn) {
    core::WriteToLog(core::kLogWarning,
                     "Warning: A backup of the job " + jobId + " is running. Nothing was deleted",
                     Log());
    platform::ShowWarning("A backup of the job (" + FJob.JobName +
                          ") is running. Nothing was deleted: delete " + what +
                          " once the backup has ended");
    return std::nullopt;
  }
  if (deleting && !turn->Unlocked().empty())
    core::WriteToLog(core::kLogWarning,
                     "Warning: The deletion cannot take turns with the runs of the job, and may "
                     "overlap one: " +
                         turn->Unlocked(),
                     Log());
  return turn;
}

void TfrmMain::Active1Click() {
  if (!Active1->isChecked()) SetJobStatus(true);
}

void TfrmMain::InActive1Click() {
  if (!InActive1->isChecked()) SetJobStatus(false);
}

void TfrmMain::SetJobStatus(bool active) {
  if (!JobOpen()) {
    platform::ShowError("There is no job open to set the status for");
    return;
  }
  Trace(active ? "Trace: Setting the job status to Active...."
               : "Trace: Setting the job status to Inactive....");
  platform::Connection connection;
  Trace("Trace: Connecting to the database....");
  try {
    connection.Open(FSettings.ConnectionString);
  } catch (const std::exception& error) {
    Error(std::string("Error: Connecting to the database caused an error: ") + error.what());
    platform::ShowError(
        std::string("Setting the jobs status caused an error: Connecting to the database failed") +
        error.what());
    return;
  }
  Trace("Trace: Success");
  Trace("Trace: Setting the status....");
  try {
    core::SetJobActive(connection, FJob.JobId, active);
  } catch (const std::exception& error) {
    Error(std::string("Error: Setting the job status caused an error: ") + error.what());
    platform::ShowError(std::string("Setting the jobs status caused an error: ") + error.what());
    return;
  }
  FJob.Active = active;
  Trace("Trace: Success");
  connection.Close();
  ShowJobStatusMarks();
  platform::ShowInformation(FJob.Active ? "The jobs status has been set to Active"
                                        : "The jobs status has been set to Inactive");
}

}  // namespace console
