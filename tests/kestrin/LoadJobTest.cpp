/*
 * Tests that opening a stored job in the wizard fills every control from its BackupJobs row and
 * from its folder and file rows. Each test writes rows through the fixture's Sqlite helper. It
 * uses StoredJob, whose fields are raw SQL literals, so a case can swap in NULL, a negative number
 * or a hex blob. It then builds a TfrmKestrin, calls StartEditing with the job id and reads the
 * controls. Looped cases empty the job table and clear Wizard().JobLoaded before each new window,
 * because Wizard() is state shared across windows.
 */
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <functional>
#include <iomanip>
#include <sstream>

#include "core/Scrambler.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;
using kestrin::Wizard;

// A job row as the sqlite3 tool writes it: SQL literals per column.
struct StoredJob {
  // Each field is a SQL literal pasted into Insert as is: text keeps its single quotes, NULL and
  // numbers are bare, and a test may put an X'..' blob here. The defaults describe one complete
  // job with id J1.
  std::string JobId = "'J1'";
  // -1 is stored for a set flag and 0 for a clear one; EveryControlShowsTheStoredJob expects the
  // matching controls checked for each -1 here.
  std::string Active = "-1";
  std::string JobName = "'Documents'";
  std::string Description = "'Letters and bills'";
  std::string FileName = "'DOCS'";
  std::string Path = "'/srv/backups/'";
  std::string RunOnce = "0";
  // SchedType 2 selects index 2 of cbIntervalType, and SchedCount 7 is shown in edtIntervalCount.
  std::string SchedType = "2";
  std::string SchedCount = "7";
  std::string Incremental = "-1";
  // Read back as the date 2025-03-04 and the time 17:06:07 in the two next-run editors.
  std::string NextRun = "'2025-03-04 17:06:07'";
  std::string MaintType = "'Delete'";
  std::string MaintFileNme = "NULL";
  std::string MaintExecute = "'Before'";
  std::string MaintInterval = "14";
  std::string Protected = "-1";
  // No password by default; a test that wants one replaces this with HexBlob of the encrypted
  // text.
  std::string Pwd = "NULL";
  std::string Enhanced = "-1";

  // Columns not in StoredJob get fixed values: Created, RunSilent -1, LastRun and LastResult
  // 'Success'. The statement ends with a semicolon, so more SQL can be appended, as the read-only
  // database test does.
  std::string Insert() const {
    return "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, FileName, Path, "
           "RunOnce, SchedType, SchedCount, Incremental, RunSilent, NextRun, LastRun, LastResult, "
           "MaintType, MaintFileNme, MaintExecute, MaintInterval, Protected, Pwd, Enhanced) VALUES "
           "(" +
           JobId + ", '2024-01-02 03:04:05', " + Active + ", " + JobName + ", " + Description +
           ", " + FileName + ", " + Path + ", " + RunOnce + ", " + SchedType + ", " + SchedCount +
           ", " + Incremental + ", -1, " + NextRun + ", '2024-06-01 10:00:00', 'Success', " +
           MaintType + ", " + MaintFileNme + ", " + MaintExecute + ", " + MaintInterval + ", " +
           Protected + ", " + Pwd + ", " + Enhanced + ");";
  }
};

// Turns raw bytes into a SQLite blob literal with two lowercase hex digits per byte, e.g. the
// bytes 0x0A and 0xFF give X'0aff'. Reading each byte as unsigned char keeps a byte above 0x7F
// from widening to a negative int, which would print as eight hex digits.
std::string HexBlob(const std::string& bytes) {
  std::ostringstream out;
  out << "X'";
  for (unsigned char c : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int(c);
  out << "'";
  return out.str();
}

class LoadJobTest : public KestrinFixture {};

TEST_F(LoadJobTest, EveryControlShowsTheStoredJob) {
  StoredJob job;
  // The password column holds the encrypted bytes as a blob, which the window is expected to hand
  // back unchanged through EncodedPassword.
  job.Pwd = HexBlob(core::EncryptText("Secret123", core::PasswordKey(), true));
  Sqlite(job.Insert());
  // J2's folder and file show that only the rows of the job being edited reach the grids.
  Sqlite(
      "INSERT INTO JobFolders (JobId, Folder, Include, Exclude) VALUES ('J1', '/home/a', "
      "'doc,txt', NULL), ('J1', '/home/b', NULL, 'tmp'), ('J2', '/other', NULL, NULL);"
      "INSERT INTO JobFiles (FileId, JobId, Folder, FileName) VALUES ('F1', 'J1', '/etc/', "
      "'hosts'), ('F2', 'J2', '/etc/', 'passwd');");
  TfrmKestrin window;
  StartEditing(window, "J1");
  EXPECT_TRUE(Messages().empty());
  // A load without errors still leaves Cancelled as the wizard's end state, and the wizard opens
  // on the job name page.
  ASSERT_EQ(window.End(), TfrmKestrin::TEnd::Cancelled);
  EXPECT_EQ(window.ActivePage(), TfrmKestrin::pgJobName);

  EXPECT_EQ(C<QLineEdit>(window, "edtJobName")->text(), "Documents");
  EXPECT_EQ(C<QPlainTextEdit>(window, "memoDescription")->toPlainText(), "Letters and bills");
  EXPECT_EQ(C<QLineEdit>(window, "edtBackupFilename")->text(), "DOCS");
  // The example name is the prefix DOCS followed by the four-digit sequence 0001 and the .vmq
  // extension.
  EXPECT_EQ(C<QLabel>(window, "lblFilenameEx")->text(), "DOCS0001.vmq");
  EXPECT_EQ(C<QLineEdit>(window, "edtDestination")->text(), "/srv/backups/");
  EXPECT_TRUE(C<QRadioButton>(window, "rbIncremental")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(window, "rbScheduledRun")->isChecked());
  EXPECT_TRUE(C<QCheckBox>(window, "cbxRepeat")->isChecked());
  EXPECT_EQ(C<QDateEdit>(window, "dtNextRunDate")->date(), QDate(2025, 3, 4));
  EXPECT_EQ(C<QTimeEdit>(window, "dtNextRunTime")->time(), QTime(17, 6, 7));
  // The displayed text uses month/day/year and a 12-hour clock, so 17:06:07 reads 5:06:07 PM.
  EXPECT_EQ(C<QDateEdit>(window, "dtNextRunDate")->text(), "3/4/2025");
  EXPECT_EQ(C<QTimeEdit>(window, "dtNextRunTime")->text(), "5:06:07 PM");
  EXPECT_EQ(C<QComboBox>(window, "cbIntervalType")->currentIndex(), 2);
  EXPECT_EQ(C<QLineEdit>(window, "edtIntervalCount")->text(), "7");
  EXPECT_TRUE(C<QRadioButton>(window, "rbDeleteExisting")->isChecked());
  // MaintExecute 'Before' and MaintInterval 14 select rbDeleteBefore and rbDeleteAfterInterval,
  // with 14 in edtDeleteAfter.
  EXPECT_TRUE(C<QRadioButton>(window, "rbDeleteBefore")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(window, "rbDeleteAfterInterval")->isChecked());
  EXPECT_EQ(C<QLineEdit>(window, "edtDeleteAfter")->text(), "14");
  EXPECT_TRUE(C<QCheckBox>(window, "cbxPassword")->isChecked());
  // The field shows 15 asterisks, not the nine characters of Secret123, so the placeholder does
  // not give away the length; the real password stays in EncodedPassword.
  EXPECT_EQ(C<QLineEdit>(window, "edtPassword")->text(), "***************");
  EXPECT_EQ(window.EncodedPassword(), core::EncryptText("Secret123", core::PasswordKey(), true));
  EXPECT_TRUE(C<QRadioButton>(window, "rbEnhancedSecurity")->isChecked());
  // The enabled states follow the loaded values.
  EXPECT_TRUE(C<QGroupBox>(window, "gbSchedule")->isEnabled());
  EXPECT_TRUE(C<QGroupBox>(window, "gbMaintenanceSchedule1")->isEnabled());
  EXPECT_TRUE(C<QGroupBox>(window, "gbSecurity")->isEnabled());

  auto* folders = C<QTableWidget>(window, "gridFolders");
  // Cell takes the column, then the row, both counted from 1. Column 1 is the folder, 2 the
  // include list, 3 the exclude list and 4 the FolderId. A NULL list shows as an empty cell.
  ASSERT_EQ(TfrmKestrin::DataRows(folders), 2);
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 1), "/home/a");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 2, 1), "doc,txt");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 3, 1), "");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 2), "/home/b");
  EXPECT_EQ(TfrmKestrin::Cell(folders, 3, 2), "tmp");
  // FolderId was not given in the insert, so the database assigned it; the grid carries that
  // generated value in column 4.
  EXPECT_EQ(TfrmKestrin::Cell(folders, 4, 2),
            QString::fromStdString(
                db_.Scalar("SELECT FolderId FROM JobFolders WHERE Folder = '/home/b'")));
  auto* files = C<QTableWidget>(window, "gridFiles");
  ASSERT_EQ(TfrmKestrin::DataRows(files), 1);
  // In the file grid, column 1 is the file name, 2 its folder with the trailing slash and 3 the
  // FileId.
  EXPECT_EQ(TfrmKestrin::Cell(files, 1, 1), "hosts");
  EXPECT_EQ(TfrmKestrin::Cell(files, 2, 1), "/etc/");
  EXPECT_EQ(TfrmKestrin::Cell(files, 3, 1), "F1");
}

// Values the window must clamp or turn into an empty field: counts are held to 0..99999, and a
// NULL password or a MaintInterval of -1 shows as an empty field.
TEST_F(LoadJobTest, ValuesThatNeedReading) {
  struct Case {
    const char* what;
    std::string column;  // which StoredJob field
    std::string value;
    const char* control;
    QString expected;
  };
  const Case cases[] = {
      {"negative count shows 0", "SchedCount", "-5", "edtIntervalCount", "0"},
      {"count as stored", "SchedCount", "7", "edtIntervalCount", "7"},
      {"count above 99999 shows 99999", "SchedCount", "100000", "edtIntervalCount", "99999"},
      {"no password, empty field", "Pwd", "NULL", "edtPassword", ""},
      {"every run", "MaintInterval", "-1", "edtDeleteAfter", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the table so that each case inserts J1 afresh.
    db_.Exec("DELETE FROM BackupJobs");
    StoredJob job;
    // Only the field named by the case changes; the others keep StoredJob's defaults.
    if (c.column == "SchedCount") job.SchedCount = c.value;
    if (c.column == "Pwd") job.Pwd = c.value;
    if (c.column == "MaintInterval") job.MaintInterval = c.value;
    Sqlite(job.Insert());
    // Clears the loaded flag on the shared wizard state before each new window, so every case
    // starts from the same state as the first.
    Wizard().JobLoaded = false;
    TfrmKestrin window;
    StartEditing(window, "J1");
    EXPECT_EQ(C<QLineEdit>(window, c.control)->text(), c.expected);
  }
}

// Only 'Manual' and 'Reuse' have their own radio button; any other text, and NULL, select
// rbDeleteExisting.
TEST_F(LoadJobTest, EachMaintenanceType) {
  const std::pair<const char*, const char*> cases[] = {{"'Manual'", "rbManualDelete"},
                                                       {"'Reuse'", "rbUseExisting"},
                                                       {"'Delete'", "rbDeleteExisting"},
                                                       {"'Other'", "rbDeleteExisting"},
                                                       {"NULL", "rbDeleteExisting"}};
  for (const auto& [type, radio] : cases) {
    SCOPED_TRACE(type);
    db_.Exec("DELETE FROM BackupJobs");
    StoredJob job;
    job.MaintType = type;
    Sqlite(job.Insert());
    Wizard().JobLoaded = false;
    TfrmKestrin window;
    StartEditing(window, "J1");
    EXPECT_TRUE(C<QRadioButton>(window, radio)->isChecked());
  }
}

TEST_F(LoadJobTest, BackThenStartKeepsTheEdits) {
  Sqlite(StoredJob{}.Insert());
  TfrmKestrin window;
  StartEditing(window, "J1");
  C<QLineEdit>(window, "edtJobName")->setText("Renamed");
  C<QRadioButton>(window, "rbComplete")->setChecked(true);
  // Going back to the start page and starting again must not reload the job over the user's
  // changes.
  window.cbMainBackClick();
  window.cbStartClick();
  EXPECT_EQ(C<QLineEdit>(window, "edtJobName")->text(), "Renamed");
  EXPECT_TRUE(C<QRadioButton>(window, "rbComplete")->isChecked());
}

// A job database that cannot be written, made before the indexes by run
// and by name in any letter case: the wizard's upgrades leave the indexes
// for later, and the job is read.
TEST_F(LoadJobTest, AJobDatabaseThatCannotBeWrittenIsRead) {
  // Drops both indexes and recreates IxFileName as a plain index on HistoryFiles(FileName), so the
  // database lacks what the wizard's upgrades would add.
  Sqlite(StoredJob().Insert() +
         "DROP INDEX IxHistoryId; DROP INDEX IxFileName; "
         "CREATE INDEX IxFileName ON HistoryFiles (FileName);");
  const testsupport::ImmutableFile immutable(db_.DataFile());
  // Without root the file cannot be made immutable, so the test is skipped.
  if (!immutable.InPlace()) GTEST_SKIP() << "making a file immutable needs root";
  TfrmKestrin window;
  StartEditing(window, "J1");
  // The streamed first message is evaluated only when the assertion fails, that is when the list
  // is not empty.
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(window.ActivePage(), TfrmKestrin::pgJobName);
  EXPECT_EQ(C<QLineEdit>(window, "edtJobName")->text(), "Documents");
}

TEST_F(LoadJobTest, UnknownJobShowsBothMessagesAndFails) {
  // Declares the two messages the load is expected to raise, before the window is built.
  ExpectMessages(2);
  TfrmKestrin window;
  StartEditing(window, "missing");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Loading the job information caused an error: No record found for the job",
                "Loading the existing jobs information failed"}));
  // A failed load ends the wizard as Failed instead of Cancelled.
  EXPECT_EQ(window.End(), TfrmKestrin::TEnd::Failed);
}

TEST_F(LoadJobTest, AStoredFolderDeletedStaysDeletedAfterCancel) {
  Sqlite(StoredJob{}.Insert());
  Sqlite(
      "INSERT INTO JobFolders (JobId, Folder) VALUES ('J1', '/home/a'), ('J1', '/home/b');"
      "INSERT INTO JobFiles (FileId, JobId, Folder, FileName) VALUES ('F1', 'J1', '/etc/', "
      "'hosts');");
  TfrmKestrin window;
  StartEditing(window, "J1");
  auto* folders = C<QTableWidget>(window, "gridFolders");
  // Grid row 0 is the first data row, which is Cell row 1; the queued IDYES answers the
  // confirmation prompt.
  folders->selectRow(0);
  user_->Answer(platform::IDYES);
  window.DeleteFoldersExecute();
  EXPECT_EQ(Messages().back(), "Delete the selected Folder(s)?");
  ASSERT_EQ(TfrmKestrin::DataRows(folders), 1);
  EXPECT_EQ(TfrmKestrin::Cell(folders, 1, 1), "/home/b");
  // The only file: deleting it leaves the one empty row.
  auto* files = C<QTableWidget>(window, "gridFiles");
  files->selectRow(0);
  user_->Answer(platform::IDYES);
  window.DeleteFilesExecute();
  // Deleting the last file leaves one empty row, so DataRows still counts 1.
  EXPECT_EQ(TfrmKestrin::DataRows(files), 1);
  EXPECT_EQ(TfrmKestrin::Cell(files, 1, 1), "");
  // Cancelling does not bring the deleted rows back: the deletions are already in the database.
  window.reject();
  EXPECT_EQ(window.End(), TfrmKestrin::TEnd::Cancelled);
  EXPECT_EQ(SqliteOut("SELECT Folder FROM JobFolders;"), "/home/b\n");
  EXPECT_EQ(SqliteOut("SELECT count(*) FROM JobFiles;"), "0\n");
  // An empty list asks nothing.
  const std::size_t asked = Messages().size();
  // With only the empty row left, there is nothing to delete and no prompt appears.
  window.DeleteFilesExecute();
  EXPECT_EQ(Messages().size(), asked);
}

// The placeholder of a loaded password is never edited into a password of
// asterisks: its first change of any kind replaces all of it.
TEST_F(LoadJobTest, APasswordPlaceholderIsReplacedWhole) {
  // Each case starts from the same stored blob; no case saves, so the row stays untouched between
  // cases.
  const std::string stored = core::EncryptText("Secret123", core::PasswordKey(), true);
  StoredJob job;
  job.Pwd = HexBlob(stored);
  Sqlite(job.Insert());
  struct Case {
    const char* what;
    std::function<void(QLineEdit*)> change;
    QString field;
  };
  const Case cases[] = {
      {"backspace", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, ""},
      {"delete",
       [](QLineEdit* e) {
         e->home(false);
         QTest::keyClick(e, Qt::Key_Delete);
       },
       ""},
      {"typed", [](QLineEdit* e) { QTest::keyClicks(e, "new12"); }, "new12"},
      {"pasted",
       [](QLineEdit* e) {
         QApplication::clipboard()->setText("Pasted9");
         QTest::keySequence(e, QKeySequence::Paste);
       },
       "Pasted9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wizard().JobLoaded = false;
    TfrmKestrin window;
    // The window is shown and the edit focused with the caret at its end, so key clicks and the
    // paste shortcut act as a user's would; the delete case moves the caret home first.
    window.show();
    StartEditing(window, "J1");
    auto* password = C<QLineEdit>(window, "edtPassword");
    password->setFocus();
    password->end(false);
    c.change(password);
    EXPECT_EQ(password->text(), c.field);
    // After any change the encoded password follows the visible text, so no asterisk of the
    // placeholder gets into it.
    EXPECT_EQ(window.EncodedPassword(),
              core::EncryptText(c.field.toStdString(), core::PasswordKey(), true));
  }
  // Saved untouched, the job keeps its password.
  Wizard().JobLoaded = false;
  TfrmKestrin window;
  StartEditing(window, "J1");
  // Saving without touching the field writes back the stored bytes; both sides are compared
  // through SQLite's hex().
  window.SaveJob();
  EXPECT_EQ(db_.Rows("SELECT hex(Pwd) FROM BackupJobs")[0][0],
            db_.Rows("SELECT hex(" + HexBlob(stored) + ")")[0][0]);
}

}  // namespace
}  // namespace kestrintest
