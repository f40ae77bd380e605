/*
 * Saves the job built from every page's controls. cbSaveClick runs SaveJob and moves to the finish
 * page only when it returns without throwing. SaveJob first inserts or updates the job row; any
 * failure there throws before either list is touched. It then writes every folder row, inserting
 * those marked kNewId and updating the others by id. Finally it inserts only the file rows marked
 * kNewId, each under a freshly generated id. Failures within each list are collected and reported
 * once, without stopping the remaining rows.
 */
#include "core/Ids.h"
#include "core/JobRows.h"
#include "core/JobSelectionRows.h"
#include "core/Scrambler.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

// Save: the job's row, then its folders, then the files added in this run.

namespace kestrin {

using namespace wizardtext;

void TfrmKestrin::cbSaveClick() {
  if (!cbSave_->ButtonIsEnabled()) return;
  try {
    SaveJob();
  } catch (const std::exception& error) {
    platform::ShowError("Saving the job information caused an error: " + ErrorText(error));
    // On failure the wizard stays on its page and end_ keeps its value.
    return;
  }
  // The job is stored now: however the finish page is left, the caller
  // hears that it was saved and shows it.
  end_ = TEnd::Saved;
  pcOuter_->setCurrentWidget(tsFinish_);
  cbClose_->setFocus();
}

void TfrmKestrin::SaveJob() {
  // The busy cursor object lives for the whole call, including exits by exception.
  platform::BusyCursor busy;
  const TWizardState& wizard = Wizard();
  OpenDatabase();

  core::recJobInfo job;
  job.JobId = wizard.WizardJob.JobId;
  job.Created = platform::Now();
  job.Active = rbScheduledRun_->isChecked();
  job.JobName = JobNameBytes();
  job.Description = ui::ShownName(*memoDescription_);
  job.FileName = ui::ShownName(*edtBackupFilename_);
  job.Path = ui::ShownName(*edtDestination_);
  job.RunOnce = !cbxRepeat_->isChecked();
  job.SchedType = cbIntervalType_->currentIndex();
  // An empty count gives SchedCount 0 with countNull true. Text that is not an integer also gives
  // 0, but with countNull false.
  const bool countNull = edtIntervalCount_->text().isEmpty();
  std::int64_t count = 0;
  job.SchedCount =
      !countNull && ToInteger(edtIntervalCount_->text(), count) ? static_cast<int>(count) : 0;
  job.Incremental = rbIncremental_->isChecked();
  job.RunSilent = true;
  // NextRun is the chosen date plus the chosen time of day.
  job.NextRun = ToDateTime(dtNextRunDate_->date()) + ToTime(dtNextRunTime_->time());
  job.MaintType = rbManualDelete_->isChecked()  ? "Manual"
                  : rbUseExisting_->isChecked() ? "Reuse"
                                                : "Delete";
  job.MaintFileNme = ui::ShownName(*edtReuseFileNme_);
  // After or Before is stored whatever MaintType is.
  job.MaintExecute = rbDeleteAfter_->isChecked() ? "After" : "Before";
  std::int64_t days = 0;
  if (rbDeleteWhenRun_->isChecked()) {
    // -1 stands for deleting on every run; a days-old schedule with "30" stores 30.
    job.MaintInterval = -1;
  } else if (ToInteger(edtDeleteAfter_->text(), days)) {
    job.MaintInterval = static_cast<int>(days);
  } else {
    // The days matter only when old archives are deleted; for the other
    // choices an empty field keeps the job savable.
    if (job.MaintType == "Delete")
      throw platform::Exception("'" + S(edtDeleteAfter_->text()) +
                                "' is not a valid integer value");
    job.MaintInterval = -1;
  }
  job.Protected = cbxPassword_->isChecked();
  // The rows' home scrambles the password again; the rotation gives back
  // the very bytes held here.
  job.Pwd = core::UnscramblePassword(encodedPassword_);
  job.Enhanced = rbEnhancedSecurity_->isChecked();

  try {
    if (!wizard.EditMode) {
      core::InsertJob(FConnection, job, countNull);
    } else if (!core::UpdateJobSettings(FConnection, job, countNull)) {
      throw platform::Exception("No record found for the job");
    }
  } catch (const std::exception& error) {
    // The cause is kept in parentheses inside the message cbSaveClick shows.
    throw platform::Exception("Saving job caused an error (" + ErrorText(error) + ")");
  }

  // The blank row of an empty list is skipped; otherwise every row is written, unchanged stored
  // rows included.
  if (!GridIsEmpty(gridFolders_)) {
    bool failed = false;
    for (int row = 1; row <= DataRows(gridFolders_); ++row) {
      // FolderId 0 goes with inserts; updates replace it with the row's stored id.
      core::TJobFolderRow folder{0, job.JobId, CellName(gridFolders_, 1, row),
                                 CellName(gridFolders_, 2, row), CellName(gridFolders_, 3, row)};
      try {
        if (Cell(gridFolders_, 4, row) == kNewId) {
          core::InsertJobFolder(FConnection, folder);
        } else {
          folder.FolderId = FolderIdOf(Cell(gridFolders_, 4, row));
          core::UpdateJobFolder(FConnection, folder);
        }
      } catch (const std::exception&) {
        failed = true;
      }
    }
    if (failed)
      platform::ShowError(
          "Errors were encountered saving the Folders list for the job. All the selected folders "
          "may not have been successfully saved.");
  }

  if (!GridIsEmpty(gridFiles_)) {
    bool failed = false;
    // Each new id is compared only with the id given to the previous new row.
    std::string previousId = "none";
    for (int row = 1; row <= DataRows(gridFiles_); ++row) {
      // Stored files are skipped; the file grid offers no way to change them.
      if (Cell(gridFiles_, 3, row) != kNewId) continue;
      std::string fileId = core::GenerateId();
      while (fileId == previousId) fileId = core::GenerateId();
      previousId = fileId;
      try {
        core::InsertJobFile(FConnection, {fileId, job.JobId, CellName(gridFiles_, 2, row),
                                          CellName(gridFiles_, 1, row)});
      } catch (const std::exception&) {
        failed = true;
      }
    }
    if (failed)
      platform::ShowError(
          "Errors were encountered saving the Files list for the job. All the selected files may "
          "not have been successfully saved.");
  }
}

}  // namespace kestrin
