/*
 * Opens and upgrades the job database when Start is clicked, and loads either the list of jobs or
 * the one job to edit into the wizard's pages. cbStartClick runs its steps in order under a busy
 * cursor: the data access check (only for shell launches), OpenDatabase, the schema upgrade, then
 * LoadJobList or LoadExistingJob. The main page is shown only when every step succeeds. Settings,
 * the job record and the EditMode, OpenedFromExplorer and JobLoaded flags are shared through
 * Wizard(). A failed step is shown to the user and ends the click, except that a failed job load
 * ends the whole wizard.
 */
#include <QDateTime>

#include "core/DataAccess.h"
#include "core/JobRows.h"
#include "core/SchemaUpgrade.h"
#include "core/Scrambler.h"
#include "kestrin/TfrmKestrin.h"
#include "kestrin/WizardText.h"
#include "platform/UiHook.h"
#include "ui/NameText.h"

// The start page and its Start step: the database is opened and upgraded,
// and the job to edit, or the list of jobs to choose from, is loaded into
// the pages.

namespace kestrin {

using namespace wizardtext;

void TfrmKestrin::SetStartMessage(const QString& text) {
  // startMessage_ keeps the text with its CRs; only the label's copy loses them.
  startMessage_ = text;
  // The text's line breaks are written LF CR; a label would draw the CR.
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  lblStartMessage_->setText(shown);
}

void TfrmKestrin::OpenDatabase() {
  // Returns at once when already connected, so each step may call it before touching the database.
  if (FConnection.Connected()) return;
  core::recRegInfo& settings = Wizard().WizardSettings;
  // A connection string is built only when none is set; when settings also hold no data file, the
  // stored registry values are read first.
  if (settings.ConnectionString.empty()) {
    if (settings.DataFile.empty()) {
      try {
        // Replaces every setting, not just DataFile.
        settings = core::LoadRegInfo();
      } catch (const std::exception& error) {
        throw platform::Exception("Retrieveing the registry values caused an error (" +
                                  ErrorText(error) + ")");
      }
    }
    settings.ConnectionString = core::BuildConnectionString(settings.DataFile);
  }
  try {
    FConnection.Open(settings.ConnectionString);
  } catch (const std::exception& error) {
    // The message names the data file, taken from the connection string when the settings hold no
    // file name.
    const std::string dataFile =
        settings.DataFile.empty() ? platform::ConnectionStringDataSource(settings.ConnectionString)
                                  : settings.DataFile;
    throw platform::Exception("Opening the connection to the database \"" + dataFile +
                              "\" caused an error (" + ErrorText(error) + ")");
  }
}

namespace {

std::string UpgradeMessage(const std::exception& error) {
  return "Upgrading the database caused and error\n\r\n\rContact Ostrel Support with the error "
         "message below\n\r\n\rError Message " +
         ErrorText(error);
}

}  // namespace

void TfrmKestrin::cbStartClick() {
  TWizardState& wizard = Wizard();
  {
    // The busy cursor's scope closes before ShowMainPage, so the cursor is restored before the
    // page changes.
    platform::BusyCursor busy;
    // Only shell launches check data access, and a failed check ends the click without a message
    // here.
    if (wizard.OpenedFromExplorer && !core::CheckDataAccess(false, nullptr)) return;
    try {
      OpenDatabase();
    } catch (const std::exception& error) {
      platform::ShowError(ErrorText(error));
      return;
    }
    try {
      core::UpgradeSchema(FConnection);
    } catch (const std::exception& error) {
      platform::ShowError(UpgradeMessage(error));
      return;
    }
    // The combo box is filled only while it is empty, so a second Start click does not add every
    // job again.
    if (wizard.EditMode && wizard.OpenedFromExplorer && cbxJobName_->count() == 0) {
      try {
        LoadJobList();
      } catch (const std::exception& error) {
        platform::ShowError("Populating the list of available jobs caused an error (" +
                            ErrorText(error) + "). All the available jobs may not be shown");
        return;
      }
    }
    // A job named by id is read only once; JobLoaded keeps a later Start click from reading it
    // over the user's edits.
    if (wizard.EditMode && !wizard.OpenedFromExplorer && !wizard.JobLoaded) {
      bool loaded = false;
      try {
        loaded = LoadExistingJob();
        if (!loaded) platform::ShowError("Loading the existing jobs information failed");
      } catch (const std::exception& error) {
        platform::ShowError("Loading the existing jobs information caused an error: " +
                            ErrorText(error));
      }
      // A job that could not be loaded ends the wizard, not just this click.
      if (!loaded) {
        Finish(TEnd::Failed);
        return;
      }
      ui::ShowName(*edtJobName_, wizard.WizardJob.JobName);
      wizard.JobLoaded = true;
    }
  }
  ShowMainPage();
}

void TfrmKestrin::LoadJobList() {
  OpenDatabase();
  for (const core::TJobName& job : core::SelectJobNames(FConnection)) {
    // Items and FJobIds are appended in the same order, so a combo index is also the index of its
    // job's id in FJobIds.
    cbxJobName_->addItem(ui::NameText(job.JobName), ui::NameData(job.JobName));
    FJobIds.push_back(job.JobId);
  }
  // No job is selected until the user picks one.
  cbxJobName_->setCurrentIndex(-1);
}

// Returns false only when the upgrade or the job read fails. Errors in the folder or file grids
// are shown, and the job still counts as loaded.
bool TfrmKestrin::LoadExistingJob() {
  TWizardState& wizard = Wizard();
  OpenDatabase();
  try {
    core::UpgradeSchema(FConnection);
  } catch (const std::exception& error) {
    platform::ShowError(UpgradeMessage(error));
    return false;
  }
  try {
    // A copy: the record the id is read into is cleared first.
    const std::string jobId = wizard.WizardJob.JobId;
    core::ReadJobInfo(jobId, FConnection, wizard.WizardJob);
  } catch (const std::exception& error) {
    platform::ShowError("Loading the job information caused an error: " + ErrorText(error));
    return false;
  }
  const core::recJobInfo& job = wizard.WizardJob;
  ui::ShowName(*memoDescription_, job.Description);
  // Names are shown escaped and saved back as the bytes stored, unless changed.
  ui::ShowName(*edtBackupFilename_, job.FileName);
  ui::ShowName(*edtDestination_, job.Path);
  (job.Incremental ? rbIncremental_ : rbComplete_)->setChecked(true);
  (job.Active ? rbScheduledRun_ : rbManualRun_)->setChecked(true);
  cbxRepeat_->setChecked(!job.RunOnce);
  const QDate date = ToQDate(job.NextRun);
  const QTime time = ToQTime(job.NextRun);
  // An invalid stored next-run date, or one outside the picker's range, is replaced by the current
  // date and time, cut to whole seconds.
  if (date.isValid() && date >= dtNextRunDate_->minimumDate() &&
      date <= dtNextRunDate_->maximumDate()) {
    dtNextRunDate_->setDate(date);
    dtNextRunTime_->setTime(time);
  } else {
    const QDateTime now = QDateTime::currentDateTime();
    dtNextRunDate_->setDate(now.date());
    dtNextRunTime_->setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
  }
  // A schedule type outside the combo's items leaves no interval selected (index -1).
  cbIntervalType_->setCurrentIndex(
      job.SchedType >= 0 && job.SchedType < cbIntervalType_->count() ? job.SchedType : -1);
  // Clamped for the field: a stored -5 shows 0 and 123456 shows 99999.
  const int count = std::clamp(job.SchedCount, 0, 99999);
  edtIntervalCount_->setText(QString::number(count));
  // Any MaintType other than Manual or Reuse, empty included, shows as delete-existing.
  if (job.MaintType == "Manual")
    rbManualDelete_->setChecked(true);
  else if (job.MaintType == "Reuse")
    rbUseExisting_->setChecked(true);
  else
    rbDeleteExisting_->setChecked(true);
  ui::ShowName(*edtReuseFileNme_, job.MaintFileNme);
  (job.MaintExecute == "Before" ? rbDeleteBefore_ : rbDeleteAfter_)->setChecked(true);
  // -1 means delete when run; any other value is shown as the delete-after count.
  if (job.MaintInterval == -1) {
    rbDeleteWhenRun_->setChecked(true);
  } else {
    rbDeleteAfterInterval_->setChecked(true);
    edtDeleteAfter_->setText(QString::number(job.MaintInterval));
  }
  cbxPassword_->setChecked(job.Protected);
  // Only a placeholder is shown. The real password stays scrambled in encodedPassword_, and
  // passwordPlaceholder_ records that the field still holds the placeholder.
  edtPassword_->setText(job.Pwd.empty() ? QString() : kPasswordPlaceholder);
  // After the field: its change handler scrambled the placeholder.
  encodedPassword_ = core::ScramblePassword(job.Pwd);
  passwordPlaceholder_ = !job.Pwd.empty();
  SecurityChangeExecute();
  (job.Enhanced ? rbEnhancedSecurity_ : rbNormalSecurity_)->setChecked(true);

  try {
    LoadFolderGrid();
  } catch (const std::exception& error) {
    platform::ShowError("Loading the Folders list caused an error (" + ErrorText(error) +
                        "). All the ezisting files for the job may not be shown");
  }
  try {
    LoadFileGrid();
  } catch (const std::exception& error) {
    platform::ShowError("Loading the Files list caused an error (" + ErrorText(error) +
                        "). All the existing files for the job may not be shown");
  }
  return true;
}

}  // namespace kestrin
