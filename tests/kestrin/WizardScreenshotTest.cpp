/*
 * Renders the wizard for screenshots. One test takes every page of a new job in order, and another
 * the start page in each mode along with the folder dialog. A third loads a job from rows inserted
 * into the database and takes its job choice and its filled folder and file lists. Each test
 * builds its own TfrmKestrin and names each image by the string passed to Screenshot.
 */
#include <QTest>

#include "kestrin/JobWizard.h"
#include "kestrin/TfrmFolder.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;

class WizardScreenshotTest : public KestrinFixture {};

TEST_F(WizardScreenshotTest, EveryPage) {
  TfrmKestrin window;
  window.SetStartMessage(QString::fromLatin1(kestrin::kCreateJobText));
  window.FillNewJobDefaults();
  window.show();
  Screenshot(window, "start-create");
  window.cbStartClick();
  Child<QLineEdit>(window, "edtJobName")->setText("Documents");
  const char* names[] = {"jobname", "destination", "folders",  "files",  "schedule",
                         "type",    "maintenance", "security", "summary"};
  // Page numbers 0 to 8 match ActivePage and the order of names, from jobname to summary.
  for (int page = 0; page < 9; ++page) {
    ASSERT_EQ(window.ActivePage(), page);
    Screenshot(window, std::string("page-") + std::to_string(page + 1) + "-" + names[page]);
    window.cbMainNextClick();
  }
}

TEST_F(WizardScreenshotTest, StartPageOfEachModeAndTheFolderDialog) {
  const std::pair<const char*, const char*> modes[] = {
      {"start-edit", kestrin::kEditJobText},
      {"start-selection", kestrin::kCreateForSelectionText},
      {"start-add-to-existing", kestrin::kAddToExistingText}};
  for (const auto& [name, text] : modes) {
    TfrmKestrin window;
    window.SetStartMessage(QString::fromLatin1(text));
    // The start message set is the one read back.
    EXPECT_EQ(window.StartMessage(), QString::fromLatin1(text));
    window.show();
    Screenshot(window, name);
  }
  TfrmKestrin window;
  window.show();
  kestrin::TfrmFolder dialog(&window);
  dialog.edtFolder()->setText("/home/user/Documents");
  dialog.edtInclude()->setText("doc,txt");
  dialog.show();
  Screenshot(dialog, "folder-dialog");
}

// The pages whose look depends on what they hold: the job choice of the
// add-to-existing mode and the two lists of a loaded job.
TEST_F(WizardScreenshotTest, TheJobChoiceAndFilledLists) {
  const fs::path selected = home_ / "Selected folder";
  fs::create_directories(selected);
  // Job A has two folders and two files to fill the lists; job B has no path.
  db_.Exec(
      "INSERT INTO BackupJobs (JobId, JobName, FileName, Path) VALUES ('A', 'Documents', 'DOCS', "
      "'/srv/backups/'),"
      " ('B', 'Photographs of the summer holidays', 'PICS', NULL);"
      "INSERT INTO JobFolders (JobId, Folder, Include, Exclude) VALUES"
      " ('A', '/home/user/Documents/Letters and bills of the last three years', 'doc,txt,rtf',"
      " 'tmp,bak'), ('A', '/home/user/Music', NULL, 'm3u');"
      "INSERT INTO JobFiles (FileId, JobId, Folder, FileName) VALUES"
      " ('F1', 'A', '/etc/', 'hosts'), ('F2', 'A', '/home/user/.config/harnet/', 'settings.ini');");
  // The shared wizard state is set before the window is built: edit mode, opened with one selected
  // folder.
  kestrin::Wizard().EditMode = true;
  kestrin::Wizard().OpenedFromExplorer = true;
  kestrin::Wizard().WizardJob.JobId = "0";
  kestrin::Wizard().ExplorerFileList = std::vector<std::string>{selected.string()};
  TfrmKestrin window;
  window.ShowJobList(true);
  window.SetStartMessage(QString::fromLatin1(kestrin::kAddToExistingText));
  window.show();
  window.cbStartClick();
  auto* jobs = Child<QComboBox>(window, "cbxJobName");
  jobs->setCurrentIndex(0);
  // Picks the first job and validates it so that its folders and files are loaded.
  window.JobNameValidateExecute();
  Screenshot(window, "add-to-existing-jobname");
  window.cbMainNextClick();
  // Two Nexts from the job choice reach pgFolders, as the ASSERT confirms.
  window.cbMainNextClick();
  ASSERT_EQ(window.ActivePage(), TfrmKestrin::pgFolders);
  Screenshot(window, "add-to-existing-folders");
  window.cbMainNextClick();
  Screenshot(window, "add-to-existing-files");
}

}  // namespace
}  // namespace kestrintest
