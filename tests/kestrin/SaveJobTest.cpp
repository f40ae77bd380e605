/*
 * Tests that SaveJob writes the wizard's fields, folder grid and file grid to BackupJobs,
 * JobFolders and JobFiles. A test sets the shared wizard state (job id, EditMode,
 * OpenedFromExplorer), builds a TfrmKestrin and fills controls or grid rows directly. It then
 * calls SaveJob and reads the tables back through the sqlite3 tool or the fixture's db_ helper.
 * Edits of an existing job must keep Created, LastRun, stored row ids and bytes that are not
 * UTF-8. A job deleted meanwhile and a refused folder row must be reported, with no transaction
 * left open. The last test runs the separate runjob program on a saved protected job and checks
 * the archive with unzip.
 */
#include <QTest>

#include "core/Scrambler.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;
using kestrin::Wizard;

// Adds C, which forwards to the fixture's Child lookup.
class SaveJobTest : public KestrinFixture {
 protected:
  template <typename T>
  T* C(TfrmKestrin& window, const char* name) {
    return Child<T>(window, name);
  }

  // Fills every page of a new job as a user would.
  void FillJob(TfrmKestrin& window) {
    C<QLineEdit>(window, "edtJobName")->setText("Photos");
    C<QPlainTextEdit>(window, "memoDescription")->setPlainText("Holiday pictures");
    // The spaces around the prefix are kept: they appear in the stored FileName and in the archive
    // name that runjob builds.
    C<QLineEdit>(window, "edtBackupFilename")->setText(" PICS ");
    C<QLineEdit>(window, "edtDestination")
        ->setText(QString::fromStdString(backups_.string() + "/"));
    C<QRadioButton>(window, "rbScheduledRun")->setChecked(true);
    // Becomes NextRun '2030-05-06 21:30:15'; index 2 of cbIntervalType is stored as SchedType 2
    // with SchedCount 3.
    C<QDateEdit>(window, "dtNextRunDate")->setDate(QDate(2030, 5, 6));
    C<QTimeEdit>(window, "dtNextRunTime")->setTime(QTime(21, 30, 15));
    C<QCheckBox>(window, "cbxRepeat")->setChecked(true);
    C<QLineEdit>(window, "edtIntervalCount")->setText("3");
    C<QComboBox>(window, "cbIntervalType")->setCurrentIndex(2);
    C<QRadioButton>(window, "rbIncremental")->setChecked(true);
    C<QRadioButton>(window, "rbDeleteExisting")->setChecked(true);
    // rbDeleteAfter stores MaintExecute 'After', and the interval of 10 goes to MaintInterval.
    C<QRadioButton>(window, "rbDeleteAfter")->setChecked(true);
    C<QRadioButton>(window, "rbDeleteAfterInterval")->setChecked(true);
    C<QLineEdit>(window, "edtDeleteAfter")->setText("10");
    C<QCheckBox>(window, "cbxPassword")->setChecked(true);
    C<QLineEdit>(window, "edtPassword")->setText("Secret12");
    C<QRadioButton>(window, "rbEnhancedSecurity")->setChecked(true);
  }

  // quote() tells a NULL from an empty text, and typeof(Pwd) shows the password is stored as a
  // blob without printing its bytes.
  std::string JobDump(const std::string& jobId) {
    return SqliteOut(
        "SELECT JobId, Active, JobName, Description, FileName, Path, RunOnce, SchedType, "
        "quote(SchedCount), Incremental, RunSilent, NextRun, MaintType, quote(MaintFileNme), "
        "MaintExecute, MaintInterval, Protected, typeof(Pwd), Enhanced FROM BackupJobs WHERE "
        "JobId = '" +
        jobId + "';");
  }
};

TEST_F(SaveJobTest, ANewJobIsStoredFieldForField) {
  const fs::path tree = home_ / "tree";
  fs::create_directories(tree / "sub");
  testsupport::WriteFile(tree / "one.txt", "one");
  testsupport::WriteFile(tree / "sub" / "two.doc", "two");
  // A job id that is not a plain integer is stored as the same text.
  Wizard().WizardJob.JobId = "1234.5";
  TfrmKestrin window;
  FillJob(window);
  // Include 'doc', an empty exclude list and the id New mark a folder row not yet in the database;
  // the empty exclude is stored as NULL.
  window.SetFolderRow((tree / "sub").string(), "doc", "", "New");
  // The same file listed twice yields a single JobFiles row.
  window.AddFileList(
      std::vector<std::string>{(tree / "one.txt").string(), (tree / "one.txt").string()});
  // Taken before saving, to bound the Created time from below.
  const double before = platform::Now();
  window.SaveJob();
  EXPECT_TRUE(Messages().empty());

  EXPECT_EQ(JobDump("1234.5"),
            "1234.5|-1|Photos|Holiday pictures| PICS |" + backups_.string() +
                "/|0|2|3|-1|-1|2030-05-06 21:30:15|Delete|NULL|After|10|-1|blob|-1\n");
  // The password: the scrambled bytes of what was typed.
  EXPECT_EQ(
      db_.Rows("SELECT hex(Pwd) FROM BackupJobs")[0][0],
      db_.Rows("SELECT hex(CAST(x'' AS BLOB))")[0][0] + [] {
        // Builds the expected hex in upper case, as SQLite's hex() prints it; the buffer holds two
        // digits and the terminator.
        std::string hex;
        char buffer[3];
        for (unsigned char c : core::EncryptText("Secret12", core::PasswordKey(), true)) {
          std::snprintf(buffer, sizeof buffer, "%02X", c);
          hex += buffer;
        }
        return hex;
      }());
  const double created = platform::FromIsoText(db_.Scalar("SELECT Created FROM BackupJobs"));
  // Times are day counts, so 1/86400 is one second of slack for a Created value stored at whole
  // seconds.
  EXPECT_GE(created, before - 1.0 / 86400);
  // A job that has never run has no LastRun or LastResult.
  EXPECT_EQ(SqliteOut("SELECT quote(LastRun), quote(LastResult) FROM BackupJobs;"), "NULL|NULL\n");
  EXPECT_EQ(SqliteOut("SELECT JobId, Folder, quote(Include), quote(Exclude) FROM JobFolders;"),
            "1234.5|" + (tree / "sub").string() + "|'doc'|NULL\n");
  EXPECT_EQ(SqliteOut("SELECT JobId, Folder, FileName FROM JobFiles;"),
            "1234.5|" + tree.string() + "/|one.txt\n");
}

// The values a fresh window saves when only the name is set: empty texts and the cleared count
// become NULL. The flags are 0 except RunOnce -1, SchedType is -1, and maintenance is Manual, run
// After, with interval -1.
TEST_F(SaveJobTest, EmptyFieldsAreStoredAsNull) {
  Wizard().WizardJob.JobId = "J";
  TfrmKestrin window;
  C<QLineEdit>(window, "edtJobName")->setText("Bare");
  C<QLineEdit>(window, "edtIntervalCount")->clear();
  window.SaveJob();
  EXPECT_EQ(SqliteOut("SELECT quote(Description), quote(Path), quote(SchedCount), SchedType, "
                      "quote(MaintFileNme), quote(Pwd), MaintType, MaintExecute, MaintInterval, "
                      "Active, Protected, Enhanced, RunOnce FROM BackupJobs;"),
            "NULL|NULL|NULL|-1|NULL|NULL|Manual|After|-1|0|0|0|-1\n");
  // The two counts are joined as text, so two empty tables give 00.
  EXPECT_EQ(
      db_.Scalar("SELECT count(*) FROM JobFolders") + db_.Scalar("SELECT count(*) FROM JobFiles"),
      "00");
}

TEST_F(SaveJobTest, EditingKeepsCreatedLastRunAndStoredRows) {
  db_.Exec(
      "INSERT INTO BackupJobs (JobId, Created, Active, JobName, FileName, SchedType, SchedCount, "
      "NextRun, LastRun, LastResult, MaintType, MaintExecute, MaintInterval, Protected, Enhanced) "
      "VALUES ('J1', '2020-01-01 00:00:00', 0, 'Old', 'OLD', 1, 1, '2021-01-01 00:00:00', "
      "'2022-02-02 02:02:02', '1 Error(s) 0 Warning(s)', 'Manual', 'After', -1, 0, 0);"
      "INSERT INTO JobFolders (JobId, Folder, Include) VALUES ('J1', '/data', 'txt');"
      "INSERT INTO JobFiles (FileId, JobId, Folder, FileName) VALUES ('F1', 'J1', '/etc/', "
      "'hosts');");
  const std::string folderId = db_.Scalar("SELECT FolderId FROM JobFolders");
  testsupport::WriteFile(home_ / "a.txt", "a");
  testsupport::WriteFile(home_ / "b.txt", "b");
  // In edit mode, cbStartClick loads J1 into the window before the fields are changed.
  Wizard().EditMode = true;
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.cbStartClick();
  C<QLineEdit>(window, "edtJobName")->setText("New name");
  // Passing the stored FolderId makes the save update that row instead of adding one, so
  // JobFolders still holds a single row with the new lists.
  window.SetFolderRow("/data", "doc", "tmp", QString::fromStdString(folderId), 1);
  window.AddFileRow((home_ / "a.txt").string(), "New", true);
  window.AddFileRow((home_ / "b.txt").string(), "New", true);
  window.SaveJob();
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(SqliteOut("SELECT JobName, Created, LastRun, LastResult FROM BackupJobs;"),
            "New name|2020-01-01 00:00:00|2022-02-02 02:02:02|1 Error(s) 0 Warning(s)\n");
  EXPECT_EQ(SqliteOut("SELECT FolderId, JobId, Folder, Include, Exclude FROM JobFolders;"),
            folderId + "|J1|/data|doc|tmp\n");
  // Ordered by name the rows are a.txt, b.txt and hosts; the stored file keeps F1, and each new
  // file gets its own id, not the marker New.
  const auto files = db_.Rows("SELECT FileId, FileName FROM JobFiles ORDER BY FileName");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2][1], "hosts");
  EXPECT_EQ(files[2][0], "F1");
  EXPECT_NE(files[0][0], files[1][0]);
  EXPECT_NE(files[0][0], "New");
}

// A stored job whose names are not UTF-8 (Latin-1, written by a caller or
// an older program): shown escaped, and saved back as the very bytes,
// also after the folder dialog changed the folder's other list.
TEST_F(SaveJobTest, StoredNamesThatAreNotUtf8AreSavedBackAsTheirBytes) {
  db_.Exec(
      "INSERT INTO BackupJobs (JobId, JobName, Description, FileName, Path, MaintType, "
      "MaintFileNme, MaintExecute, MaintInterval) VALUES ('J1', 'Caf\xe9', 'Notes\t\xe9t\xe9', "
      "'Pr\xe9', '/srv/Sauvegard\xe9s/', "
      "'Reuse', 'R\xe9use.vmq', 'After', -1);"
      "INSERT INTO JobFolders (JobId, Folder, Include, Exclude) VALUES ('J1', '/srv/Donn\xe9"
      "es', "
      "'txt', 'b\xe9k');"
      "INSERT INTO JobFiles (FileId, JobId, Folder, FileName) VALUES ('F1', 'J1', '/srv/Caf\xe9/', "
      "'men\xfa.txt');");
  const auto stored = [this] {
    return SqliteOut(
        "SELECT hex(JobName), hex(Description), hex(FileName), hex(Path), hex(MaintFileNme) "
        "FROM BackupJobs; "
        "SELECT hex(Folder), hex(Include), hex(Exclude) FROM JobFolders; "
        "SELECT FileId, hex(Folder), hex(FileName) FROM JobFiles;");
  };
  Wizard().EditMode = true;
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.cbStartClick();
  // Bytes that are not valid UTF-8 are shown as \xE9-style escapes, and a tab in the description
  // as \t.
  EXPECT_EQ(C<QLineEdit>(window, "edtDestination")->text(), "/srv/Sauvegard\\xE9s/");
  EXPECT_EQ(C<QLineEdit>(window, "edtBackupFilename")->text(), "Pr\\xE9");
  EXPECT_EQ(C<QLineEdit>(window, "edtJobName")->text(), "Caf\\xE9");
  EXPECT_EQ(C<QPlainTextEdit>(window, "memoDescription")->toPlainText(), "Notes\\t\\xE9t\\xE9");
  const auto* folders = C<QTableWidget>(window, "gridFolders");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 1), "/srv/Donn\\xE9es");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 3, 1), "b\\xE9k");
  EXPECT_EQ(TfrmKestrin::Cell(C<QTableWidget>(window, "gridFiles"), 1, 1), "men\\xFA.txt");
  // The stored file is known by its bytes: offered again, it is not listed twice.
  window.AddFileRow("/srv/Caf\xe9/men\xfa.txt", "New", true);
  EXPECT_EQ(TfrmKestrin::DataRows(C<QTableWidget>(window, "gridFiles")), 1);
  // Leaving the reuse name drops its extension, keeping the bytes before it.
  window.edtReuseFileNmeExit();
  EXPECT_EQ(C<QLineEdit>(window, "edtReuseFileNme")->text(), "R\\xE9use");
  // Modify Folder: the user types a new include list and keeps the rest.
  C<QTableWidget>(window, "gridFolders")->setCurrentCell(0, 1);
  // Only the include list changes in the dialog; the folder and the exclude list must keep their
  // original bytes.
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.ModifyFolderExecute(); },
      [](kestrin::TfrmFolder& dialog) {
        EXPECT_EQ(dialog.edtFolder()->text(), "/srv/Donn\\xE9es");
        dialog.edtInclude()->setText("txt,doc");
        dialog.cbOkClick();
      }));
  window.SaveJob();
  EXPECT_TRUE(Messages().empty());
  // The stored bytes, but for what the user changed: the include list and
  // the reuse name's extension.
  EXPECT_EQ(stored(),
            "436166E9|4E6F74657309E974E9|5072E9|2F7372762F536175766567617264E9732F|52E9757365\n"
            "2F7372762F446F6E6EE96573|7478742C646F63|62E96B\n"
            "F1|2F7372762F436166E92F|6D656EFA2E747874\n");
}

TEST_F(SaveJobTest, AJobDeletedMeanwhileIsNotSaved) {
  db_.Exec("INSERT INTO BackupJobs (JobId, JobName) VALUES ('J1', 'Gone soon')");
  Wizard().EditMode = true;
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.cbStartClick();
  window.SetFolderRow("/data", "", "", "New");
  // The job row disappears between loading and saving.
  db_.Exec("DELETE FROM BackupJobs");
  ExpectMessages(1);
  window.cbSaveClick();
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Saving the job information caused an error: Saving job caused an "
                            "error (No record found for the job)"}));
  // The folder row set earlier is not written for a job that no longer exists.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM JobFolders"), "0");
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM BackupJobs"), "0");
}

TEST_F(SaveJobTest, AFailedFolderRowIsReportedAndLeavesNoLock) {
  // The trigger aborts only the insert of /bad, so the rows before and after it are both
  // attempted.
  db_.Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON JobFolders WHEN NEW.Folder = '/bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  C<QLineEdit>(window, "edtJobName")->setText("Some");
  window.SetFolderRow("/good1", "", "", "New");
  window.SetFolderRow("/bad", "", "", "New");
  window.SetFolderRow("/good2", "", "", "New");
  // Another program writes at once when the failed row comes.
  ExpectMessages(1);
  window.SaveJob();
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Errors were encountered saving the Folders list for the job. All the "
                            "selected folders may not have been successfully saved."}));
  // No transaction stays open after the failed row.
  EXPECT_FALSE(window.Connection().InTransaction());
  EXPECT_EQ(SqliteOut("SELECT Folder FROM JobFolders ORDER BY Folder;"), "/good1\n/good2\n");
  // Another program can write at once, without waiting for a lock.
  const testsupport::CommandResult other = testsupport::RunCommand(
      "sqlite3 -cmd '.timeout 0' " + testsupport::ShellQuote(db_.DataFile().string()) +
      " \"INSERT INTO JobFiles (FileId) VALUES ('x'); SELECT changes();\"");
  EXPECT_EQ(other.output, "1\n");
}

TEST_F(SaveJobTest, AddingToAnExistingJob) {
  db_.Exec(
      "INSERT INTO BackupJobs (JobId, JobName, FileName, MaintType, MaintExecute, MaintInterval) "
      "VALUES ('A', 'Alpha', 'A', 'Manual', 'After', -1), ('B', 'Beta', 'B', 'Manual', 'After', "
      "-1);"
      "INSERT INTO JobFolders (JobId, Folder) VALUES ('A', '/alpha'), ('B', '/beta');");
  const fs::path selected = home_ / "selected";
  fs::create_directories(selected);
  testsupport::WriteFile(home_ / "note.txt", "n");
  Wizard().EditMode = true;
  // Opened from the shell with id 0: the target job is chosen from the list, and ExplorerFileList
  // brings a folder, a file and a path that does not exist.
  Wizard().OpenedFromExplorer = true;
  Wizard().WizardJob.JobId = "0";
  Wizard().ExplorerFileList =
      std::vector<std::string>{selected.string(), (home_ / "note.txt").string(), "/no/such/path"};
  TfrmKestrin window;
  window.ShowJobList(true);
  window.cbStartClick();
  auto* jobs = C<QComboBox>(window, "cbxJobName");
  ASSERT_EQ(jobs->count(), 2);
  EXPECT_EQ(window.JobIds(), (std::vector<std::string>{"A", "B"}));
  auto* next = C<ui::TBitmapButton>(window, "cbMainNext");
  // Next stays disabled until a job is chosen and validated.
  EXPECT_FALSE(next->ButtonIsEnabled());
  auto* folders = C<QTableWidget>(window, "gridFolders");
  jobs->setCurrentIndex(0);
  window.JobNameValidateExecute();
  EXPECT_TRUE(next->ButtonIsEnabled());
  ASSERT_EQ(TfrmKestrin::DataRows(folders), 2);
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 1), "/alpha");
  // Switching jobs replaces the grid with the new job's stored folder, and the selected folder
  // follows as a New row.
  jobs->setCurrentIndex(1);
  window.JobNameValidateExecute();
  ASSERT_EQ(TfrmKestrin::DataRows(folders), 2);
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 1), "/beta");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 2), QString::fromStdString(selected.string()));
  EXPECT_EQ(TfrmKestrin::Cell(folders, 4, 2), "New");
  // The missing path is dropped, leaving only note.txt in the file grid.
  EXPECT_EQ(TfrmKestrin::DataRows(C<QTableWidget>(window, "gridFiles")), 1);
  window.SaveJob();
  // The save adds to job B without renaming it and leaves job A's folders as they were.
  EXPECT_EQ(SqliteOut("SELECT JobName FROM BackupJobs WHERE JobId = 'B';"), "Beta\n");
  EXPECT_EQ(SqliteOut("SELECT Folder FROM JobFolders WHERE JobId = 'B' ORDER BY FolderId;"),
            "/beta\n" + selected.string() + "\n");
  EXPECT_EQ(SqliteOut("SELECT FileName FROM JobFiles WHERE JobId = 'B';"), "note.txt\n");
  EXPECT_EQ(SqliteOut("SELECT count(*) FROM JobFolders WHERE JobId = 'A';"), "1\n");
}

}  // namespace
}  // namespace kestrintest

namespace kestrintest {
namespace {

TEST_F(SaveJobTest, ASavedProtectedJobRunsThroughTheEngine) {
  const fs::path tree = home_ / "tree";
  fs::create_directories(tree);
  testsupport::WriteFile(tree / "letter.doc", testsupport::TextOfSize(5000));
  testsupport::WriteFile(tree / "skip.tmp", "skipped");
  testsupport::WriteFile(home_ / "single.txt", "single");
  Wizard().WizardJob.JobId = "777.1";
  TfrmKestrin window;
  FillJob(window);
  window.SetFolderRow(tree.string(), "", "tmp", "New");
  window.AddFileRow((home_ / "single.txt").string(), "New", true);
  window.SaveJob();
  // Closes the wizard's connection before the separate runjob process opens the database.
  window.Connection().Close();

  // HARNET_REGISTRY points runjob at a registry file under the test's home directory.
  const testsupport::CommandResult run = testsupport::RunCommand(
      "HARNET_REGISTRY=" + testsupport::ShellQuote((home_ / "registry.reg").string()) + " " +
      testsupport::ShellQuote((testsupport::BinaryDir() / "bin" / "runjob").string()) + " 777.1");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Status: Success"), std::string::npos) << run.output;
  const std::vector<std::string> archives = testsupport::FolderNames(backups_);
  ASSERT_EQ(archives.size(), 1u);
  // The archive name keeps the prefix's spaces and adds the sequence 0001.
  EXPECT_EQ(archives[0], " PICS 0001.vmq");
  const fs::path archive = backups_ / archives[0];
  testsupport::ExpectToolsAccept(archive, "Secret12");
  const testsupport::CommandResult list =
      testsupport::RunCommand("unzip -l -P Secret12 " + testsupport::ShellQuote(archive.string()));
  EXPECT_NE(list.output.find("letter.doc"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("single.txt"), std::string::npos) << list.output;
  // The folder's exclude list, tmp, keeps skip.tmp out of the archive.
  EXPECT_EQ(list.output.find("skip.tmp"), std::string::npos) << list.output;
  const testsupport::CommandResult wrong =
      testsupport::RunCommand("unzip -t -P wrong " + testsupport::ShellQuote(archive.string()));
  // A wrong password must make unzip's test fail, which shows the archive is protected.
  EXPECT_NE(wrong.exitCode, 0);
}

}  // namespace
}  // namespace kestrintest
