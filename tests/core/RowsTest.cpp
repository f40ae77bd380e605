/*
 * Exercises the job database's row layer against a fresh test database in each test: jobs, their
 * folder and file selections, run history and the per-file rows each run leaves. Each test writes
 * through the core functions, then checks what they read back and, through the test database's raw
 * SQL, the stored form other programs see. The fixture points the settings-store variable at a
 * file in a temporary home before the connection opens. The last test overwrites that file to show
 * which calls need the scrambler's key and which do without it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/HistoryRemoval.h"
#include "core/HistoryRows.h"
#include "core/JobRows.h"
#include "core/JobSelectionRows.h"
#include "core/Scrambler.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

using platform::Connection;
using testsupport::At;
using testsupport::TestJobDatabase;

// Renders bytes as uppercase hexadecimal, two digits per byte with the high nibble first, matching
// what SQLite's hex() returns; for example byte 0x3A gives "3A".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // Iterating as unsigned char keeps bytes above 0x7F from sign-extending, so c >> 4 always
  // indexes within the sixteen digits.
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

class RowsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not list order: home_ exists before registry_ names a
  // file inside it, and connection_ follows db_ because it uses db_'s connection string.
  RowsTest()
      : registry_("HARNET_REGISTRY", (home_ / "registry.reg").string()),
        connection_(db_.ConnectionString()) {}

  // Builds a record with every field set, so each equality check on a round trip covers all of
  // them; RunOnce true and Incremental false give the -1 and 0 pair the first test reads raw.
  static core::recJobInfo Job(const std::string& id, const std::string& name, bool active,
                              platform::TDateTime created) {
    core::recJobInfo job;
    job.JobId = id;
    job.JobName = name;
    job.Active = active;
    job.Created = created;
    job.RunOnce = true;
    job.Incremental = false;
    job.SchedType = 1;
    job.SchedCount = 1;
    job.NextRun = At(2026, 1, 2, 20, 0, 0);
    job.MaintType = "Delete";
    job.MaintExecute = "After";
    job.MaintInterval = -1;
    job.Protected = true;
    job.Pwd = "s\xe9same";
    return job;
  }

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_;
  TestJobDatabase db_;
  Connection connection_;
};

// What other programs (and the sqlite3 tool) see in the file: Jet's -1 and 0,
// dates as sortable text, and passwords as the scrambled bytes.
TEST_F(RowsTest, JobsAreStoredInTheSharedFormsAndReadBack) {
  // Protected with a password, so inserting this job stores a scrambled blob.
  const core::recJobInfo job = Job("J1", "Documents", true, At(2025, 12, 31, 23, 59, 59));
  core::InsertJob(connection_, job);
  // The expected blob is computed with the same key the insert uses rather than written out, so it
  // follows whatever key the test store yields.
  EXPECT_EQ(db_.Rows("SELECT Active, RunOnce, Incremental, Created, NextRun, typeof(Pwd), "
                     "hex(Pwd) FROM BackupJobs"),
            (std::vector<std::vector<std::string>>{
                {"-1", "-1", "0", "2025-12-31 23:59:59", "2026-01-02 20:00:00", "blob",
                 Hex(core::EncryptText(job.Pwd, core::PasswordKey(), true))}}));
  // Reading back must restore every field, including the unscrambled password; an unknown id gives
  // nullopt rather than an error.
  EXPECT_EQ(core::SelectJob(connection_, "J1"), job);
  EXPECT_EQ(core::SelectJob(connection_, "nobody"), std::nullopt);

  // Clearing the password and protection as well as renaming checks that the update rewrites those
  // columns, not just the name.
  core::recJobInfo changed = job;
  changed.JobName = "Papers";
  changed.Pwd = "";
  changed.Protected = false;
  core::UpdateJobSettings(connection_, changed);
  EXPECT_EQ(core::SelectJob(connection_, "J1"), changed);

  core::SetJobActive(connection_, "J1", false);
  EXPECT_EQ(db_.Scalar("SELECT Active FROM BackupJobs"), "0");
  // UpdateJobRun reports whether a row matched: true for J1, false for an unknown id, which must
  // leave the stored run columns untouched.
  EXPECT_TRUE(core::UpdateJobRun(
      connection_, {"J1", At(2026, 1, 1, 8, 0, 0), "Success", At(2026, 1, 2, 8, 0, 0)}));
  EXPECT_FALSE(core::UpdateJobRun(connection_, {"nobody", 0, "Success", 0}));
  EXPECT_EQ(db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs"),
            (std::vector<std::vector<std::string>>{
                {"2026-01-01 08:00:00", "Success", "2026-01-02 08:00:00"}}));
}

// Three jobs with distinct names, creation dates and active flags, so each list's order is visible
// in its ids.
TEST_F(RowsTest, JobListsComeInTheirOrders) {
  core::InsertJob(connection_, Job("A", "Zeta", false, At(2026, 1, 1, 0, 0, 0)));
  core::InsertJob(connection_, Job("B", "Alpha", true, At(2025, 1, 1, 0, 0, 0)));
  core::InsertJob(connection_, Job("C", "Mid", true, At(2026, 2, 1, 0, 0, 0)));
  std::vector<std::string> ids;
  for (const core::recJobInfo& job : core::SelectAllJobs(connection_)) ids.push_back(job.JobId);
  // The expected order puts the active jobs first, C (created later) before B, and the inactive A
  // last; it is neither by id nor by name.
  EXPECT_EQ(ids, (std::vector<std::string>{"C", "B", "A"}));
  // Names come sorted by job name: Alpha, Mid, Zeta.
  EXPECT_EQ(core::SelectJobNames(connection_),
            (std::vector<core::TJobName>{{"B", "Alpha"}, {"C", "Mid"}, {"A", "Zeta"}}));
  // Only active jobs whose next run has come.
  db_.Exec("UPDATE BackupJobs SET NextRun = '2026-03-01 00:00:00' WHERE JobId = 'C'");
  // At the poll time 2026-02-01, A is inactive and C's next run has just been moved to March, so
  // only B (next run 2026-01-02 20:00 from Job) is due; the row's third value is that next run as
  // stored text.
  EXPECT_EQ(core::SelectDueJobs(connection_, At(2026, 2, 1, 0, 0, 0)),
            (std::vector<core::TDueJobRow>{{"B", "Alpha", "2026-01-02 20:00:00"}}));
  // A run that asks again about one job gets the poll's answer.
  for (const char* job : {"A", "B", "C", "gone"})
    EXPECT_EQ(core::IsJobDue(connection_, job, At(2026, 2, 1, 0, 0, 0)), job == std::string("B"))
        << job;
}

// The 0 passed as the folder id is not what identifies the row: each insert returns its own id,
// and the two must differ.
TEST_F(RowsTest, SelectionRowsRoundTrip) {
  const std::int64_t first = core::InsertJobFolder(connection_, {0, "J", "/a/", "doc", ""});
  const std::int64_t second = core::InsertJobFolder(connection_, {0, "J", "/b/", "", "tmp"});
  EXPECT_NE(first, second);
  // The update is keyed by the returned id and rewrites folder, include and exclude together.
  core::UpdateJobFolder(connection_, {second, "J", "/c/", "txt", "bak"});
  core::InsertJobFile(connection_, {"F1", "J", "/a/", "x.doc"});
  // A file for another job K, so selecting J's files must filter by job.
  core::InsertJobFile(connection_, {"F2", "K", "/a/", "y.doc"});
  EXPECT_EQ(core::SelectJobFolders(connection_, "J"),
            (std::vector<core::TJobFolderRow>{{first, "J", "/a/", "doc", ""},
                                              {second, "J", "/c/", "txt", "bak"}}));
  EXPECT_EQ(core::SelectJobFiles(connection_, "J"),
            (std::vector<core::TJobFileRow>{{"F1", "J", "/a/", "x.doc"}}));
  core::DeleteJobFolder(connection_, first);
  core::DeleteJobFile(connection_, "F1");
  EXPECT_EQ(core::SelectJobFolders(connection_, "J").size(), 1u);
  EXPECT_TRUE(core::SelectJobFiles(connection_, "J").empty());
  // Deleting by job clears J's remaining folder, and deleting K's files clears the last file row;
  // both tables end empty.
  core::DeleteJobFolders(connection_, "J");
  core::DeleteJobFiles(connection_, "K");
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM JobFolders"), "0");
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM JobFiles"), "0");
}

// A run's row as the engine writes it: its password as stored.
core::THistoryRow History(const std::string& id, const std::string& jobId,
                          const std::string& archive) {
  // The password is the scrambled form the history row stores, so rows read back compare equal
  // with the one built here.
  return {id,        jobId,           At(2026, 1, 1, 10, 0, 0),    archive,
          "Success", "/logs/run.log", core::ScramblePassword("pw")};
}

// InsertRunRecords writes the history row, its file rows and an optional job update as one unit;
// the last argument draws a new id when the given one is taken.
TEST_F(RowsTest, ARunsRecordsAreWrittenWhole) {
  core::InsertJob(connection_, Job("J", "Job", true, At(2025, 1, 1, 0, 0, 0)));
  // File rows are passed with an empty history id, which the insert fills with the run's id (see
  // the expected rows below); the size 3e9 is beyond 32-bit integer range.
  const std::vector<core::THistoryFileRow> files = {
      {"", "F1", 12, At(2025, 6, 1, 1, 2, 4), "/data/", "a.txt"},
      {"", "F2", 3e9, At(2025, 6, 2, 1, 2, 4), "/data/", "b.txt"}};
  // With no clash the given id H1 is returned, and a null drawer is never needed.
  const std::string id = core::InsertRunRecords(
      connection_, History("H1", "J", "/b/J0001.vmq"), files,
      core::TJobRunUpdate{"J", At(2026, 1, 1, 10, 0, 0), "Success", At(2026, 1, 2, 10, 0, 0)},
      nullptr);
  EXPECT_EQ(id, "H1");
  EXPECT_EQ(core::SelectHistory(connection_, "H1"), History("H1", "J", "/b/J0001.vmq"));
  EXPECT_EQ(db_.Rows("SELECT typeof(Pwd), hex(Pwd) FROM History"),
            (std::vector<std::vector<std::string>>{
                {"blob", Hex(core::EncryptText("pw", core::PasswordKey(), true))}}));
  std::vector<core::THistoryFileRow> expected = files;
  for (auto& file : expected) file.HistoryId = "H1";
  EXPECT_EQ(core::SelectHistoryFiles(connection_, "H1"), expected);
  EXPECT_EQ(db_.Scalar("SELECT LastResult FROM BackupJobs"), "Success");

  // An id another program has taken is drawn again; without a way to draw
  // one, nothing at all is written.
  int drawn = 0;
  // H1 is taken now, so the drawer is called once and its first answer H2-1 becomes the run's id.
  EXPECT_EQ(core::InsertRunRecords(connection_, History("H1", "J", "/b/J0002.vmq"), files,
                                   std::nullopt, [&] { return "H2-" + std::to_string(++drawn); }),
            "H2-1");
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId = 'H2-1'"), "2");
  // A clash with no drawer throws before anything is kept.
  EXPECT_THROW(core::InsertRunRecords(connection_, History("H1", "J", "/b/J0003.vmq"), files,
                                      core::TJobRunUpdate{"J", 0, "Lost", 0}, nullptr),
               platform::Exception);
  // A failing job update takes the history with it.
  db_.Exec(
      "CREATE TRIGGER NoUpdate BEFORE UPDATE ON BackupJobs BEGIN SELECT RAISE(ABORT, 'no'); "
      "END");
  // The trigger aborts every update of BackupJobs, so the job update fails and H3's history and
  // file rows must be rolled back with it.
  EXPECT_THROW(core::InsertRunRecords(connection_, History("H3", "J", "/b/J0003.vmq"), files,
                                      core::TJobRunUpdate{"J", 0, "Lost", 0}, nullptr),
               platform::EDatabaseError);
  // So does a job that is gone: no job would show the history.
  EXPECT_THROW(core::InsertRunRecords(connection_, History("H4", "Gone", "/b/G0001.vmq"), files,
                                      core::TJobRunUpdate{"Gone", 0, "Lost", 0}, nullptr),
               platform::Exception);
  // Only H1 and H2-1 remain, with two file rows each, and the job still shows the first run's
  // result.
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "2");
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles"), "4");
  EXPECT_EQ(db_.Scalar("SELECT LastResult FROM BackupJobs"), "Success");
  // No failure may leave a transaction open on the connection.
  EXPECT_FALSE(connection_.InTransaction());

  // Removing H1 must take its file rows too, leaving only H2-1's.
  core::THistoryRemoval(connection_)
      .DeleteRows(std::vector{History("H1", "J", "/b/J0001.vmq")}, false);
  EXPECT_EQ(db_.Rows("SELECT DISTINCT HistoryId FROM HistoryFiles"),
            (std::vector<std::vector<std::string>>{{"H2-1"}}));
  EXPECT_EQ(core::SelectHistory(connection_, "H1"), std::nullopt);
}

// The job is Enhanced so the archive protection lookup below has a flag to report.
TEST_F(RowsTest, HistoryLookupsAnswerTheWindowsQuestions) {
  core::recJobInfo job = Job("J", "Job", true, At(2025, 1, 1, 0, 0, 0));
  job.Enhanced = true;
  core::InsertJob(connection_, job);
  // H1 is dated a month before H2's 2026-01-01, so H2 counts as the newer run.
  core::THistoryRow older = History("H1", "J", "/b/J0001.vmq");
  older.RunDate = At(2025, 12, 1, 0, 0, 0);
  core::InsertRunRecords(connection_, older,
                         std::vector<core::THistoryFileRow>{
                             {"", "F1", 10, At(2025, 11, 1, 0, 0, 0), "/d/", "Report.doc"}},
                         std::nullopt, nullptr);
  core::InsertRunRecords(connection_, History("H2", "J", "/b/J0002.vmq"),
                         std::vector<core::THistoryFileRow>{
                             {"", "F1", 11, At(2025, 12, 5, 0, 0, 0), "/d/", "Report.doc"},
                             {"", "F2", 5, At(2025, 12, 5, 0, 0, 0), "/d/", "notes.txt"}},
                         std::nullopt, nullptr);

  const auto history = core::SelectJobHistory(connection_, "J");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].HistoryId, "H2");
  EXPECT_EQ(core::SelectOlderHistoryIds(connection_, "J", "H2", std::nullopt),
            (std::vector<std::string>{"H1"}));
  // Both runs are later than the 2025-11-30 cutoff, so none is older.
  EXPECT_TRUE(core::SelectOlderHistoryIds(connection_, "J", "", At(2025, 11, 30, 0, 0, 0)).empty());
  // Both runs name the same log file, so another history than H1 names it; H1's archive is named
  // by no other run. The flag is false with the log path and true with the archive path.
  EXPECT_TRUE(core::FileNamedByOtherHistory(connection_, false, "/logs/run.log", "H1"));
  EXPECT_FALSE(core::FileNamedByOtherHistory(connection_, true, "/b/J0001.vmq", "H1"));

  // The latest recorded state of Report.doc comes from H2, with size 11.
  const auto last = core::SelectLastFileState(connection_, "J", "/d/", "Report.doc");
  ASSERT_TRUE(last && last->FileDate);
  EXPECT_EQ(last->FileSize, 11);
  std::vector<std::string> seen;
  // The callback receives folder and name joined, and the walk returns true when every call does.
  EXPECT_TRUE(core::AllHistoryFiles(connection_, "H2", [&](const std::string& path) {
    seen.push_back(path);
    return true;
  }));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
            (std::set<std::string>{"/d/Report.doc", "/d/notes.txt"}));
  // The walk ends at the first file that fails the test.
  seen.clear();
  EXPECT_FALSE(core::AllHistoryFiles(connection_, "H2", [&](const std::string& path) {
    seen.push_back(path);
    return false;
  }));
  EXPECT_EQ(seen.size(), 1u);

  // Versions come newest first, so H2's archive leads.
  const auto versions = core::SelectFileVersions(connection_, "/d/", "Report.doc");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].ArchiveFile, "/b/J0002.vmq");
  // The pattern in capitals still finds both Report.doc rows, so the match ignores letter case;
  // each result carries its run's stored password.
  const auto found = core::SelectFilesLike(connection_, "%.DOC");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].File, "/d/Report.doc");
  EXPECT_EQ(found[1].Pwd, core::ScramblePassword("pw"));
  // Looked up by archive file, the result gives the unscrambled password and the job's Enhanced
  // flag; an unknown archive gives nullopt.
  const auto protection = core::SelectArchiveProtection(connection_, "/b/J0001.vmq");
  ASSERT_TRUE(protection);
  EXPECT_TRUE(protection->Enhanced);
  EXPECT_EQ(protection->Pwd, "pw");
  EXPECT_EQ(core::SelectArchiveProtection(connection_, "/elsewhere.vmq"), std::nullopt);
}

// Over a settings store that cannot be read, the scrambler's key is not
// known: rows are read, listed and written without it where no password is
// used, and only unscrambling a stored password fails, saying why.
TEST_F(RowsTest, OnlyAPasswordInUseNeedsTheKey) {
  core::recJobInfo locked = Job("P", "Locked", true, At(2026, 1, 2, 0, 0, 0));
  core::recJobInfo open = Job("U", "Open", true, At(2026, 1, 1, 0, 0, 0));
  open.Protected = false;
  open.Pwd.clear();
  core::InsertJob(connection_, locked);
  core::InsertJob(connection_, open);
  // Scrambled while the key is still readable, since scrambling "pw" fails once the store is
  // emptied.
  const std::string stored = core::ScramblePassword("pw");
  core::InsertRunRecords(connection_, History("H1", "P", "/b/P0001.vmq"),
                         std::vector<core::THistoryFileRow>{
                             {"", "F1", 10, At(2025, 11, 1, 0, 0, 0), "/d/", "Report.doc"}},
                         std::nullopt, nullptr);
  core::THistoryRow plain = History("H2", "U", "/b/U0001.vmq");
  // A store holding only the header line, in UTF-16, leaves the scrambler's key unknown from here
  // on.
  testsupport::WriteFile(home_ / "registry.reg",
                         testsupport::Utf16Text("Windows Registry Editor Version 5.00\r\n"));
  // Runs the call and expects EPasswordKeyUnknown whose message contains kPasswordKeyUnknown;
  // returning normally records a failure, and any other exception escapes and fails the test.
  const auto keyUnknown = [](const std::function<void()>& use) {
    try {
      use();
      ADD_FAILURE() << "no error";
    } catch (const core::EPasswordKeyUnknown& error) {
      EXPECT_NE(std::string(error.what()).find(core::kPasswordKeyUnknown), std::string::npos)
          << error.what();
    }
  };

  // Listing all jobs gives empty passwords for both, so the locked job's password is not
  // unscrambled here.
  std::vector<std::pair<std::string, std::string>> listed;
  for (const core::recJobInfo& job : core::SelectAllJobs(connection_))
    listed.emplace_back(job.JobId, job.Pwd);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"P", ""}, {"U", ""}}));
  EXPECT_EQ(core::SelectJob(connection_, "U"), open);
  // Reading the protected job one by one needs its password and fails, while TPasswordRead::Unread
  // gives the record with the password left empty.
  keyUnknown([&] { core::SelectJob(connection_, "P"); });
  core::recJobInfo unread = locked;
  unread.Pwd.clear();
  EXPECT_EQ(core::SelectJob(connection_, "P", core::TPasswordRead::Unread), unread);

  // History and file searches return the password in its stored form, so they need no key.
  const auto history = core::SelectJobHistory(connection_, "P");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Pwd, stored);
  EXPECT_EQ(core::SelectHistory(connection_, "H1")->Pwd, stored);
  const auto found = core::SelectFilesLike(connection_, "Report.doc");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Pwd, stored);
  keyUnknown([&] { core::SelectArchiveProtection(connection_, "/b/P0001.vmq"); });
  keyUnknown([&] { core::ScramblePassword("pw"); });

  // A run without a password is recorded as it always was.
  plain.Pwd = core::ScramblePassword("");
  core::InsertRunRecords(connection_, plain, {}, std::nullopt, nullptr);
  EXPECT_EQ(core::SelectHistory(connection_, "H2"), plain);
  // The password column holds a zero-length blob.
  EXPECT_EQ(db_.Scalar("SELECT typeof(Pwd) || length(Pwd) FROM History WHERE HistoryId = 'H2'"),
            "blob0");
}

}  // namespace
