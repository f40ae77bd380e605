/*
 * Sets up and runs the job wizard window in one of four modes chosen by the caller's flags, then
 * maps how the window ended to the result codes. RunJobWizard first loads the registry settings
 * into the shared wizard state and builds the connection string; if either step throws, it stops
 * with kWizardFailed. It then resets the job fields of that state before the window reads them.
 * Called from the shell, it either adds the selection to a new job or keeps it aside for an
 * existing job chosen from the list. Otherwise it opens an existing job by id or starts a new one.
 */
#include "kestrin/JobWizard.h"

#include <exception>

#include "core/Ids.h"
#include "kestrin/TfrmKestrin.h"
#include "platform/UiHook.h"

namespace kestrin {

const char* const kCreateJobText =
    "This wizard will guide you through creating a new backup job\n\r\n\rIt will guide you "
    "through adding files and folders to the job, defining the backup schedule, setting the "
    "archive maintenance, and password protecting the archives as necessary";
const char* const kEditJobText =
    "This wizard will guide you through adding and removing files and folders to the current "
    "job\n\r\n\rYou will also be able to modify the remaining parameters of the job, including "
    "the backup schedule, the archive maintenance, and the archive security features";
const char* const kCreateForSelectionText =
    "This wizard will guide you through the process of creating a new backup job for the "
    "selected files and folders\n\r\n\rIt will allow you to add additional files and folders to "
    "the job, define a backup schedule, set the achive maintenance, and password protect the "
    "archives as necessary";
const char* const kAddToExistingText =
    "This wizard will guide you through adding the selected files and folders to an existing "
    "Harnet job\n\r\n\rIt will also allow you to modify the settings of the current job, "
    "including the jobs files and folders, its run schedule, the archive file maintenance, and "
    "the archive security as required";

namespace {

// A job is never stored under an empty id: a new job without one gets a
// fresh id.
std::string NewJobId(std::string_view jobId) {
  // A given id is kept for a new job; only an empty one is replaced.
  return jobId.empty() ? core::GenerateId() : std::string(jobId);
}

}  // namespace

int RunJobWizard(const TFileList& fileList, bool addToExisting, bool openExisting,
                 bool openedFromExplorer, std::string_view jobId) {
  // Wizard() is the state the window reads, so its fields must be set before the window runs.
  TWizardState& wizard = Wizard();
  try {
    wizard.WizardSettings = core::LoadRegInfo();
    wizard.WizardSettings.ConnectionString =
        core::BuildConnectionString(wizard.WizardSettings.DataFile);
  } catch (const std::exception& error) {
    platform::ShowError(
        std::string("Retrieving the Kestrin parameters from the registry caused an error: ") +
        error.what());
    return kWizardFailed;
  }

  TfrmKestrin window;
  wizard.JobLoaded = false;
  wizard.WizardJob = core::recJobInfo{};
  wizard.ExplorerFileList.reset();
  const char* startText = nullptr;
  if (openedFromExplorer) {
    wizard.OpenedFromExplorer = true;
    if (addToExisting) {
      // The id "0" is set and edit mode is on. The selection is stored in the state rather than
      // added to the window, and the job list is shown.
      wizard.WizardJob.JobId = "0";
      wizard.EditMode = true;
      window.ShowJobList(true);
      wizard.ExplorerFileList = fileList;
      startText = kAddToExistingText;
    } else {
      wizard.WizardJob.JobId = NewJobId(jobId);
      wizard.EditMode = false;
      window.ShowJobList(false);
      startText = kCreateForSelectionText;
      try {
        // A failure here is reported but does not end the wizard; the window opens with whatever
        // was added.
        window.AddFileList(fileList);
      } catch (const std::exception& error) {
        platform::ShowError(
            std::string("Error adding the selected files and folders to the job (") + error.what() +
            "). All the selected files and folders may not be shown");
      }
    }
  } else {
    wizard.OpenedFromExplorer = false;
    wizard.EditMode = openExisting;
    // An existing job keeps its id exactly as given, even an empty one; only a new job gets a
    // fresh id.
    wizard.WizardJob.JobId = openExisting ? std::string(jobId) : NewJobId(jobId);
    window.ShowJobList(false);
    startText = openExisting ? kEditJobText : kCreateJobText;
  }
  window.SetStartMessage(QString::fromLatin1(startText));
  // New-job defaults are filled only when both addToExisting and openExisting are false, whatever
  // openedFromExplorer is.
  if (!addToExisting && !openExisting) window.FillNewJobDefaults();

  window.exec();
  // Failed, and any end not listed, reaches kWizardFailed.
  switch (window.End()) {
    case TfrmKestrin::TEnd::Saved:
      return kWizardSaved;
    case TfrmKestrin::TEnd::Cancelled:
      return kWizardCancelled;
    case TfrmKestrin::TEnd::Failed:
      break;
  }
  return kWizardFailed;
}

}  // namespace kestrin
