/*
 * Checks the job database's schema upgrade, mostly on old databases built with the sqlite3 tool
 * from the base schema script and inspected through that tool, so expectations rest on the file
 * rather than on the layer under test. Tests cover resulting columns, indexes and fills, repeated
 * and partial upgrades, a failing step that leaves nothing half done and is retried, concurrent
 * upgrades, databases that cannot be written, a damaged table, the setup script, a missing file
 * and removal of leftover files and settings keys. Error text is matched whole: the step number
 * and SQLite's message, with "000: " ahead when it comes through UpgradeDatabase.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/SchemaUpgrade.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using testsupport::ErrorMessage;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// Each test gets its own registry store and program folder, since the
// upgrade tidies both.
class SchemaUpgradeTest : public ::testing::Test {
 protected:
  // The settings store and config folder live under the temporary home, and the program folder is
  // set to it so the upgrade's tidying only touches files made here.
  SchemaUpgradeTest()
      : registry_("HARNET_REGISTRY", (home_ / "registry.reg").string()),
        config_("XDG_CONFIG_HOME", (home_ / "config").string()) {
    platform::SetProgramFolder(home_.path());
  }
  // Resetting the program folder keeps later tests from pointing at a folder that is about to be
  // removed.
  ~SchemaUpgradeTest() override { platform::SetProgramFolder({}); }

  // An old-schema database made by the sqlite3 tool from the base schema.
  std::filesystem::path MakeOldDatabase(const std::string& extraSql = {},
                                        const std::string& name = "Harnet.db") {
    // Returns an empty path when the tool is missing; callers test for that and skip.
    if (!testsupport::HaveProgram("sqlite3")) return {};
    const auto file = home_ / name;
    const auto schema = testsupport::SourceDir() / "data" / "schema.sql";
    // Two runs of the tool: the first builds the base schema from the script, the second runs
    // extraSql on the result.
    const auto result =
        RunCommand("sqlite3 " + ShellQuote(file.string()) + " < " + ShellQuote(schema.string()) +
                   " && sqlite3 " + ShellQuote(file.string()) + " " + ShellQuote(extraSql));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return file;
  }

  // Splits each output line at '|' into cells, with NULL printed as <null>; for example the line
  // "F9|<null>|<null>" gives the row {"F9", "<null>", "<null>"}.
  static Rows Sqlite(const std::filesystem::path& file, const std::string& sql) {
    const auto result = RunCommand("sqlite3 -separator '|' -nullvalue '<null>' " +
                                   ShellQuote(file.string()) + " " + ShellQuote(sql));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Rows rows;
    for (const std::string& line : testsupport::SplitLines(result.output)) {
      std::vector<std::string> row;
      std::size_t from = 0;
      // Each cell ends at the next bar; the text after the last bar becomes the final cell.
      for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
        row.push_back(line.substr(from, bar - from));
      row.push_back(line.substr(from));
      rows.push_back(row);
    }
    return rows;
  }

  // Name and declared type of each column, in table order, so added columns show where they were
  // appended.
  static Rows Columns(const std::filesystem::path& file, const std::string& table) {
    return Sqlite(file, "SELECT name, type FROM pragma_table_info('" + table + "')");
  }

  // The full .schema text, compared before and after to show that a run changed nothing.
  static std::string Schema(const std::filesystem::path& file) {
    return RunCommand("sqlite3 " + ShellQuote(file.string()) + " .schema").output;
  }

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_;
  testsupport::ScopedEnv config_;
};

// J1 is active (-1) and J2 is not; history file F1 matches job file F1 while F9 matches no job
// file, so the fill of folder and name applies to one only.
const char* const kOldRows =
    "INSERT INTO BackupJobs (JobId, JobName, Active) VALUES ('J1', 'One', -1), ('J2', 'Two', 0);"
    "INSERT INTO JobFiles VALUES ('F1', 'J1', '/home/u/', 'a.txt');"
    "INSERT INTO History (HistoryId, JobId, RunDate, Status) VALUES ('H1', 'J1', '2026-01-02 "
    "03:04:05', 'Success');"
    "INSERT INTO HistoryFiles VALUES ('H1', 'F1', 10, '2026-01-01 00:00:00'), ('H1', 'F9', 20, "
    "'2026-01-01 00:00:00');";

TEST_F(SchemaUpgradeTest, BringsAnOldDatabaseToTheCurrentSchemaWithItsFills) {
  const auto file = MakeOldDatabase(kOldRows);
  if (file.empty()) GTEST_SKIP() << "the sqlite3 tool is not installed";
  core::UpgradeDatabase(testsupport::JobConnectionString(file));

  // The original columns come first and the upgrade's columns follow in the order they were added.
  EXPECT_EQ(Columns(file, "BackupJobs"), (Rows{{"JobId", "TEXT"},
                                               {"Created", "DATETIME"},
                                               {"Active", "INTEGER"},
                                               {"JobName", "TEXT"},
                                               {"Description", "TEXT"},
                                               {"FileName", "TEXT"},
                                               {"Path", "TEXT"},
                                               {"RunOnce", "INTEGER"},
                                               {"SchedType", "INTEGER"},
                                               {"SchedCount", "INTEGER"},
                                               {"Incremental", "INTEGER"},
                                               {"RunSilent", "INTEGER"},
                                               {"NextRun", "DATETIME"},
                                               {"LastRun", "DATETIME"},
                                               {"LastResult", "TEXT"},
                                               {"MaintType", "TEXT"},
                                               {"MaintFileNme", "TEXT"},
                                               {"MaintExecute", "TEXT"},
                                               {"MaintInterval", "INTEGER"},
                                               {"Protected", "INTEGER"},
                                               {"Pwd", "BLOB"},
                                               {"Enhanced", "INTEGER"}}));
  EXPECT_EQ(
      Columns(file, "JobFiles"),
      (Rows{{"FileId", "TEXT"}, {"JobId", "TEXT"}, {"Folder", "TEXT"}, {"FileName", "TEXT"}}));
  EXPECT_EQ(Columns(file, "JobFolders"), (Rows{{"FolderId", "INTEGER"},
                                               {"JobId", "TEXT"},
                                               {"Folder", "TEXT"},
                                               {"Include", "TEXT"},
                                               {"Exclude", "TEXT"}}));
  EXPECT_EQ(Columns(file, "History"), (Rows{{"HistoryId", "TEXT"},
                                            {"JobId", "TEXT"},
                                            {"RunDate", "DATETIME"},
                                            {"ArchiveFile", "TEXT"},
                                            {"Status", "TEXT"},
                                            {"LogFile", "TEXT"},
                                            {"Pwd", "BLOB"}}));
  EXPECT_EQ(Columns(file, "HistoryFiles"), (Rows{{"HistoryId", "TEXT"},
                                                 {"FileId", "TEXT"},
                                                 {"FileSize", "REAL"},
                                                 {"FileDate", "DATETIME"},
                                                 {"Folder", "TEXT"},
                                                 {"FileName", "TEXT"}}));
  // Automatic indexes have no SQL text, so only the three the upgrade created are listed.
  EXPECT_EQ(Sqlite(file,
                   "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                   "NULL ORDER BY name"),
            (Rows{{"IxFileName", "HistoryFiles"},
                  {"IxFolder", "HistoryFiles"},
                  {"IxHistoryId", "HistoryFiles"}}));
  // Plain indexes, as the statements make them: neither unique nor partial.
  EXPECT_EQ(Sqlite(file,
                   "SELECT name, \"unique\", partial FROM pragma_index_list('HistoryFiles') "
                   "ORDER BY name"),
            (Rows{{"IxFileName", "0", "0"}, {"IxFolder", "0", "0"}, {"IxHistoryId", "0", "0"}}));
  // Lists an index's key columns with their collations, leaving out the row id xinfo also reports.
  const auto keys = [&](const std::string& index) {
    return Sqlite(file, "SELECT name, coll FROM pragma_index_xinfo('" + index + "') WHERE key");
  };
  EXPECT_EQ(keys("IxFolder"), (Rows{{"Folder", "BINARY"}}));
  // Names are searched in any letter case, and one file's entries by date.
  EXPECT_EQ(keys("IxFileName"),
            (Rows{{"FileName", "NOCASE"}, {"Folder", "BINARY"}, {"FileDate", "BINARY"}}));
  EXPECT_EQ(keys("IxHistoryId"), (Rows{{"HistoryId", "BINARY"}}));
  // The job database's own note of the pending archives its runs leave.
  EXPECT_EQ(Columns(file, "PendingArchives"), (Rows{{"PendingFile", "TEXT"},
                                                    {"JobId", "TEXT"},
                                                    {"HistoryId", "TEXT"},
                                                    {"FileIdentity", "TEXT"},
                                                    {"FolderIdentity", "TEXT"}}));
  EXPECT_EQ(Sqlite(file, "SELECT COUNT(*) FROM PendingArchives"), (Rows{{"0"}}));

  // Both jobs get the same fills: MaintType 'Manual', MaintExecute 'After', MaintInterval -1,
  // Protected and Enhanced 0, while Pwd and MaintFileNme stay NULL.
  EXPECT_EQ(Sqlite(file,
                   "SELECT JobId, MaintType, MaintFileNme, MaintExecute, MaintInterval, Protected, "
                   "Pwd, Enhanced "
                   "FROM BackupJobs ORDER BY JobId"),
            (Rows{{"J1", "Manual", "<null>", "After", "-1", "0", "<null>", "0"},
                  {"J2", "Manual", "<null>", "After", "-1", "0", "<null>", "0"}}));
  // History files of a single job file carry its folder and name; the others stay empty.
  EXPECT_EQ(Sqlite(file, "SELECT FileId, Folder, FileName FROM HistoryFiles ORDER BY FileId"),
            (Rows{{"F1", "/home/u/", "a.txt"}, {"F9", "<null>", "<null>"}}));
}

// A second upgrade on an open connection must change neither the schema text nor any row, so the
// 'Reuse' written after the first is not refilled.
TEST_F(SchemaUpgradeTest, AnUpgradedDatabaseIsLeftAsItIs) {
  const auto file = MakeOldDatabase(kOldRows);
  if (file.empty()) GTEST_SKIP() << "the sqlite3 tool is not installed";
  core::UpgradeDatabase(testsupport::JobConnectionString(file));
  // What the user changed after the first upgrade must survive the next.
  RunCommand("sqlite3 " + ShellQuote(file.string()) +
             " \"UPDATE BackupJobs SET MaintType = 'Reuse'\"");
  const std::string schema = Schema(file);
  const Rows rows = Sqlite(file, "SELECT * FROM BackupJobs");
  platform::Connection connection(testsupport::JobConnectionString(file));
  core::UpgradeSchema(connection);
  EXPECT_EQ(Schema(file), schema);
  EXPECT_EQ(Sqlite(file, "SELECT * FROM BackupJobs"), rows);
  EXPECT_EQ(Sqlite(file, "SELECT DISTINCT MaintType FROM BackupJobs"), (Rows{{"Reuse"}}));
}

// MaintType already exists with 'Delete', which must survive, while MaintExecute is still added
// with its 'After' fill; History's existing Pwd is not added twice, leaving 7 columns.
TEST_F(SchemaUpgradeTest, APartlyUpgradedDatabaseGetsOnlyWhatItLacks) {
  const auto file = MakeOldDatabase(std::string(kOldRows) +
                                    "ALTER TABLE BackupJobs ADD COLUMN MaintType TEXT;"
                                    "UPDATE BackupJobs SET MaintType = 'Delete';"
                                    "ALTER TABLE History ADD COLUMN Pwd BLOB;");
  if (file.empty()) GTEST_SKIP() << "the sqlite3 tool is not installed";
  core::UpgradeDatabase(testsupport::JobConnectionString(file));
  EXPECT_EQ(Sqlite(file, "SELECT MaintType, MaintExecute FROM BackupJobs ORDER BY JobId"),
            (Rows{{"Delete", "After"}, {"Delete", "After"}}));
  EXPECT_EQ(Columns(file, "History").size(), 7u);
}

TEST_F(SchemaUpgradeTest, AFailedStepLeavesNoPartialChangeAndIsRetriedLater) {
  // An index of the same name on another table makes step 024 fail after
  // step 023 has added its column.
  const auto file =
      MakeOldDatabase(std::string(kOldRows) + "CREATE INDEX IxFolder ON JobFiles (Folder);");
  if (file.empty()) GTEST_SKIP() << "the sqlite3 tool is not installed";
  const std::string cs = testsupport::JobConnectionString(file);
  {
    platform::Connection connection(cs);
    // Called directly, the error is the step number and SQLite's message; UpgradeDatabase below
    // adds "000: " ahead of it.
    EXPECT_EQ(ErrorMessage([&] { core::UpgradeSchema(connection); }),
              "024: index IxFolder already exists");
    EXPECT_FALSE(connection.InTransaction());
  }
  EXPECT_EQ(ErrorMessage([&] { core::UpgradeDatabase(cs); }),
            "000: 024: index IxFolder already exists");
  // The steps before went through; the failed one left no column behind.
  EXPECT_EQ(Columns(file, "BackupJobs").size(), 22u);
  EXPECT_EQ(Columns(file, "HistoryFiles"), (Rows{{"HistoryId", "TEXT"},
                                                 {"FileId", "TEXT"},
                                                 {"FileSize", "REAL"},
                                                 {"FileDate", "DATETIME"}}));

  // Once the obstacle is gone the next upgrade adds the column with its fill.
  RunCommand("sqlite3 " + ShellQuote(file.string()) + " 'DROP INDEX IxFolder'");
  core::UpgradeDatabase(cs);
  EXPECT_EQ(Sqlite(file, "SELECT Folder FROM HistoryFiles WHERE FileId = 'F1'"),
            (Rows{{"/home/u/"}}));
}

TEST_F(SchemaUpgradeTest, AnUpgradeByAnotherProgramMeanwhileIsNoFailure) {
  const auto file = MakeOldDatabase(kOldRows);
  if (file.empty()) GTEST_SKIP() << "the sqlite3 tool is not installed";
  const std::string cs = testsupport::JobConnectionString(file);

  // A connection that read the old schema before another program upgraded
  // the file (the wizard's window, the scheduler's poll).
  {
    platform::Connection early(cs);
    platform::Query read(early, "SELECT * FROM BackupJobs");
    read.Open();
    core::UpgradeDatabase(cs);
    read.Close();
    // Upgrading on the early connection afterwards must find the columns present and add nothing.
    EXPECT_NO_THROW(core::UpgradeSchema(early));
    // The layer's own queries see the new columns as well.
    read.Open();
    EXPECT_NE(read.FindField("Enhanced"), nullptr);
  }

  // Two programs starting together: one adds a column while the other,
  // having found it missing, waits for the write lock.
  const auto second = MakeOldDatabase(kOldRows, "Second.db");
  const std::string secondCs = testsupport::JobConnectionString(second);
  // This connection holds an open write transaction that adds MaintType, while the upgrade below
  // starts on the same file.
  platform::Connection other(secondCs);
  other.BeginTrans();
  other.Execute("ALTER TABLE BackupJobs ADD COLUMN MaintType TEXT");
  other.Execute("UPDATE BackupJobs SET MaintType = 'Delete'");
  // Committing after 300 ms forces the upgrade to wait on the lock rather than finish first.
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.CommitTrans();
  });
  EXPECT_NO_THROW(core::UpgradeDatabase(secondCs));
  committer.join();
  // The other program's 'Delete' fill stays, and the upgrade still adds MaintExecute with 'After'.
  EXPECT_EQ(Sqlite(second, "SELECT DISTINCT MaintType, MaintExecute FROM BackupJobs"),
            (Rows{{"Delete", "After"}}));
}

// What keeps a database from being written: a file that is immutable (which
// binds root too), or a journal that cannot be made beside it (here its
// names lead into a folder that does not exist). Each answers whether it is
// in place, and takes itself away when it goes.
class Unwritable {
 public:
  enum class Kind { Immutable, NoJournal };
  // Immutable hands the file to ImmutableFile; NoJournal sets the rollback journal mode, then puts
  // dangling links at both the journal and write-ahead log names.
  Unwritable(Kind kind, const std::filesystem::path& file) {
    if (kind == Kind::Immutable) {
      immutable_.emplace(file);
      return;
    }
    // The rollback journal, since a write-ahead log beside the file would be
    // needed for reading it too.
    RunCommand("sqlite3 " + ShellQuote(file.string()) + " 'PRAGMA journal_mode=DELETE'");
    for (const char* suffix : {"-journal", "-wal"}) {
      journals_.push_back(file.string() + suffix);
      std::filesystem::create_symlink("/nonexistent/journal", journals_.back());
    }
  }
  // Only the links are removed here; an immutable file is restored by its own member's destructor.
  ~Unwritable() {
    for (const auto& journal : journals_) std::filesystem::remove(journal);
  }
  // A copy would remove the same links a second time from its own destructor.
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  // The journal kind is always in place; the immutable kind reports whether the file could
  // actually be made immutable.
  bool InPlace() const { return !immutable_ || immutable_->InPlace(); }

 private:
  std::optional<testsupport::ImmutableFile> immutable_;
  std::vector<std::filesystem::path> journals_;
};

// A database made before the indexes by run and by name in any letter case
// and before the note of pending archives: its name index is the plain one
// by name.
const char* const kWithoutNewIndexes =
    "DROP INDEX IxHistoryId; DROP INDEX IxFileName; DROP TABLE PendingArchives; "
    "CREATE INDEX IxFileName ON HistoryFiles (FileName);";

// An index only adds speed, and the note of pending archives serves only
// runs and removals, which write: a database that cannot be written is read
// without them, and a later upgrade that can write makes them. A column
// cannot be done without, so a database that lacks one still fails.
TEST_F(SchemaUpgradeTest, IndexesWaitUntilTheDatabaseCanBeWritten) {
  if (!testsupport::HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 tool is not installed";
  // columnFailure is the whole message expected when an old database that still needs columns is
  // upgraded while it cannot be written; step 002 is the first to fail.
  const struct {
    const char* name;
    Unwritable::Kind kind;
    std::string columnFailure;
  } cases[] = {
      {"immutable", Unwritable::Kind::Immutable, "000: 002: attempt to write a readonly database"},
      {"no journal", Unwritable::Kind::NoJournal, "000: 002: unable to open database file"},
  };
  // Records that the immutable case could not be set up; the other case still runs and the test is
  // skipped only at the end.
  bool passedOver = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = MakeOldDatabase(kOldRows, std::string(c.name) + ".db");
    const std::string cs = testsupport::JobConnectionString(file);
    core::UpgradeDatabase(cs);
    // A fully upgraded file is stripped back to the older indexes and no pending-archives table
    // before it is made unwritable.
    Sqlite(file, kWithoutNewIndexes);
    const std::string schema = Schema(file);
    {
      Unwritable unwritable(c.kind, file);
      if (!unwritable.InPlace()) {
        passedOver = true;
        continue;
      }
      // Both entry points succeed without making the missing indexes or table, and the query below
      // shows the upgraded columns are still read.
      EXPECT_NO_THROW(core::UpgradeDatabase(cs));
      platform::Connection connection(cs);
      EXPECT_NO_THROW(core::UpgradeSchema(connection));
      platform::Query query(connection,
                            "SELECT Folder FROM HistoryFiles WHERE FileName = 'A.TXT' COLLATE "
                            "NOCASE AND HistoryId = 'H1'");
      query.Open();
      ASSERT_FALSE(query.Eof());
      EXPECT_EQ(query.Fields(0).AsString(), "/home/u/");
    }
    // Once the blocker is gone the schema text is unchanged, so nothing was written while it was
    // in place.
    EXPECT_EQ(Schema(file), schema);
    // Now writable, the upgrade makes the run index, the empty pending-archives table and the
    // three-key NOCASE name index in place of the plain one.
    core::UpgradeDatabase(cs);
    platform::Connection connection(cs);
    EXPECT_TRUE(connection.IndexExists("IxHistoryId"));
    EXPECT_EQ(Sqlite(file, "SELECT COUNT(*) FROM PendingArchives"), (Rows{{"0"}}));
    EXPECT_EQ(Sqlite(file, "SELECT name, coll FROM pragma_index_xinfo('IxFileName') WHERE key"),
              (Rows{{"FileName", "NOCASE"}, {"Folder", "BINARY"}, {"FileDate", "BINARY"}}));

    const auto old = MakeOldDatabase(kOldRows, std::string(c.name) + "-old.db");
    // Kept until the end of this pass, so the upgrade of the old file meets the same blocker and
    // must fail with the case's message.
    Unwritable unwritable(c.kind, old);
    EXPECT_EQ(ErrorMessage([&] { core::UpgradeDatabase(testsupport::JobConnectionString(old)); }),
              c.columnFailure);
  }
  if (passedOver) GTEST_SKIP() << "making a file immutable needs root";
}

// Only a database that cannot be written does without an index: damage
// met while building one still ends the upgrade with its step.
TEST_F(SchemaUpgradeTest, ADamagedTableStillFailsTheIndexStep) {
  if (!testsupport::HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 tool is not installed";
  const auto file = MakeOldDatabase(kOldRows);
  const std::string cs = testsupport::JobConnectionString(file);
  core::UpgradeDatabase(cs);
  // Enough rows that the table's first page only points at others.
  Sqlite(file, std::string(kWithoutNewIndexes) +
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                   "INSERT INTO HistoryFiles SELECT 'H2', 'F' || i, i, '2026-01-01 00:00:00', "
                   "'/home/u/', 'file-' || i || '.txt' FROM n; PRAGMA journal_mode=DELETE;");
  // Pages are numbered from 1, so page n starts at (n - 1) times the page size; for root 3 and a
  // 4096-byte page that is offset 8192.
  const auto pageSize = std::stoll(Sqlite(file, "PRAGMA page_size")[0][0]);
  const auto root = std::stoll(
      Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name = 'HistoryFiles'")[0][0]);
  {
    std::fstream data(file, std::ios::in | std::ios::out | std::ios::binary);
    data.seekp((root - 1) * pageSize);
    // The whole root page is overwritten with one repeated byte value.
    const std::string garbage(static_cast<std::size_t>(pageSize), '\x55');
    data.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  // Step 031 must fail with SQLite's damage message rather than be passed over as a database that
  // cannot be written.
  EXPECT_EQ(ErrorMessage([&] { core::UpgradeDatabase(cs); }),
            "000: 031: database disk image is malformed");
}

TEST_F(SchemaUpgradeTest, SetUpMakesTheBaseDatabaseOnceForItsOwnerOnly) {
  if (!testsupport::HaveProgram("sqlite3")) GTEST_SKIP() << "the sqlite3 tool is not installed";
  const auto script = testsupport::SourceDir() / "scripts" / "make-data.sh";
  const auto file = home_ / "Data" / "Harnet.db";
  // The script is given the temporary home and is expected to make Data/Harnet.db there, readable
  // and writable by its owner alone.
  auto result = RunCommand(ShellQuote(script.string()) + " " + ShellQuote(home_.path().string()));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The new file has the base schema's four HistoryFiles columns until it is upgraded.
  EXPECT_EQ(Columns(file, "HistoryFiles").size(), 4u);
  core::UpgradeDatabase(testsupport::JobConnectionString(file));

  // A second run leaves the existing file and its rows alone.
  RunCommand("sqlite3 " + ShellQuote(file.string()) +
             " \"INSERT INTO BackupJobs (JobId) VALUES ('J')\"");
  result = RunCommand(ShellQuote(script.string()) + " " + ShellQuote(home_.path().string()));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // The job inserted after the upgrade has no MaintType, and HistoryFiles keeps its six upgraded
  // columns, so the second run did not recreate the file.
  EXPECT_EQ(Sqlite(file, "SELECT JobId, MaintType FROM BackupJobs"), (Rows{{"J", "<null>"}}));
  EXPECT_EQ(Columns(file, "HistoryFiles").size(), 6u);
}

TEST_F(SchemaUpgradeTest, AMissingDataFileIsReportedAndNotCreated) {
  const auto file = home_ / "Data" / "Harnet.db";
  // The error names the missing file, and the upgrade must not create it.
  EXPECT_EQ(ErrorMessage([&] { core::UpgradeDatabase(testsupport::JobConnectionString(file)); }),
            "000: Could not find file '" + file.string() + "'.");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SchemaUpgradeTest, LeftoversOfTheOlderSchedulerGoButNotTheScheduler) {
  // Three of these names are leftovers the upgrade deletes; the other three must remain.
  for (const char* name :
       {"Pendrick.log", "Sched.tsk", "Backup.exe", "Pendrick", "Pendrick.exe", "Console"})
    testsupport::WriteFile(home_ / name, "x");
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrel Software\\Sched", true));
    registry.WriteString("Task", "old");
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrel Software\\Ostrel Harnet", true));
    registry.WriteString("Last Job", "None");
  }
  // A test database with the base schema, so the upgrade runs its steps and then tidies.
  testsupport::TestJobDatabase db(testsupport::TestJobDatabase::Schema::Base);
  core::UpgradeDatabase(db.ConnectionString());

  for (const char* gone : {"Pendrick.log", "Sched.tsk", "Backup.exe"})
    EXPECT_FALSE(std::filesystem::exists(home_ / gone)) << gone;
  for (const char* kept : {"Pendrick", "Pendrick.exe", "Console"})
    EXPECT_TRUE(std::filesystem::exists(home_ / kept)) << kept;
  platform::Registry registry;
  // The older scheduler's settings key goes, while the program's own key stays.
  EXPECT_FALSE(registry.KeyExists("\\Software\\Ostrel Software\\Sched"));
  EXPECT_TRUE(registry.KeyExists("\\Software\\Ostrel Software\\Ostrel Harnet"));
}

TEST_F(SchemaUpgradeTest, NothingIsTidiedWhenTheUpgradeFails) {
  testsupport::WriteFile(home_ / "Sched.tsk", "x");
  // An index named IxFileName on JobFiles makes a later step fail, so the upgrade throws before
  // any tidying and the leftover file stays.
  const auto file = MakeOldDatabase("CREATE INDEX IxFileName ON JobFiles (FileName);");
  if (file.empty()) GTEST_SKIP() << "the sqlite3 tool is not installed";
  EXPECT_THROW(core::UpgradeDatabase(testsupport::JobConnectionString(file)), platform::Exception);
  EXPECT_TRUE(std::filesystem::exists(home_ / "Sched.tsk"));
}

}  // namespace
