/*
 * Exercises the platform database layer over SQLite: parsing connection strings, what opening
 * refuses, named parameters and fields in Query, how values are stored and read back, transactions
 * across connections, journal modes and file permissions. Most tests build a fresh job database
 * with TestJobDatabase and open Connection objects on its file. A Query binds named parameters
 * with Set* calls; then Open or ExecSQL runs it, and Eof/Next walk the rows. TestJobDatabase's
 * Exec, Rows and Scalar reach the file through their own handle, so stored types and committed
 * rows can be checked apart from the layer.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Database.h"
#include "platform/Drives.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

using platform::Connection;
using platform::EDatabaseError;
using platform::Query;
using testsupport::At;
using testsupport::ErrorMessage;
using testsupport::TestJobDatabase;

// JobName is derived from the id, e.g. "A1" gives "Job A1". A second call with the same id throws
// EDatabaseError, which the transaction test relies on.
void InsertJob(Connection& connection, const std::string& id) {
  Query insert(connection, "INSERT INTO BackupJobs (JobId, JobName) VALUES (:pJobId, :pJobName)");
  insert.SetString("pJobId", id);
  insert.SetString("pJobName", "Job " + id);
  insert.ExecSQL();
}

TEST(ConnectionStringTest, DataSourceAndProvider) {
  struct Case {
    std::string text;
    std::string path;
    std::string provider;
  };
  // The path runs from "Data Source=" to the last ";Persist Security Info=False", or to the end
  // when that tail is missing. A missing Provider key gives empty text, and empty input gives
  // empty text for both.
  const std::vector<Case> cases = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/home/a/Data/Harnet.db;Persist Security "
       "Info=False",
       "/home/a/Data/Harnet.db", "Microsoft.Jet.OLEDB.4.0"},
      // The path runs to the final tail, so ";" and "=" inside it survive.
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x;y=z/Harnet.db;Persist Security Info=False",
       "/x;y=z/Harnet.db", "Microsoft.Jet.OLEDB.4.0"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a;Persist Security "
       "Info=False/Harnet.db;Persist Security Info=False",
       "/a;Persist Security Info=False/Harnet.db", "Microsoft.Jet.OLEDB.4.0"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/no/tail.db", "/no/tail.db",
       "Microsoft.Jet.OLEDB.4.0"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;Persist Security Info=False", "",
       "Microsoft.Jet.OLEDB.4.0"},
      {"Data Source=/only/path.db", "/only/path.db", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::ConnectionStringDataSource(c.text), c.path);
    EXPECT_EQ(platform::ConnectionStringProvider(c.text), c.provider);
  }
}

TEST(ConnectionTest, RefusesWhatIsNoJobDatabaseOnOpen) {
  testsupport::TempDir dir;
  // Three decoys: 2048 bytes that hold no database header, a zero-length file, and a directory
  // with a .db name.
  testsupport::WriteFile(dir / "notes.db", std::string(2048, 'x'));
  testsupport::WriteFile(dir / "empty.db", "");
  std::filesystem::create_directory(dir / "folder.db");
  const auto cs = [](const std::filesystem::path& path) {
    return testsupport::JobConnectionString(path);
  };
  struct Case {
    std::string connectionString;
    std::string message;
  };
  // A missing file and a directory both read as "Could not find file", and unreadable content as
  // "Unrecognized database format". An unknown provider is reported even though the file it names
  // is also bad.
  const std::vector<Case> cases = {
      {cs(dir / "missing.db"), "Could not find file '" + (dir / "missing.db").string() + "'."},
      {cs(dir / "folder.db"), "Could not find file '" + (dir / "folder.db").string() + "'."},
      {cs(dir / "notes.db"), "Unrecognized database format '" + (dir / "notes.db").string() + "'."},
      // SQLite would make a new database of it; the layer creates none.
      {cs(dir / "empty.db"), "Unrecognized database format '" + (dir / "empty.db").string() + "'."},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;Persist Security Info=False",
       "Could not find file ''."},
      {"Provider=SQLOLEDB;Data Source=" + (dir / "notes.db").string() +
           ";Persist Security Info=False",
       "Provider cannot be found. It may not be properly installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connectionString);
    // A fresh Connection per case, so that a failed Open is checked to leave its own object
    // closed.
    Connection connection;
    EXPECT_EQ(ErrorMessage<EDatabaseError>([&] { connection.Open(c.connectionString); }),
              c.message);
    EXPECT_FALSE(connection.Connected());
  }
  // Nothing was created on the way.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.db-journal"));
  // The empty file is still zero bytes, with no WAL or journal beside it, so the refused opening
  // wrote nothing.
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.db"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.db-journal"));
}

TEST(ConnectionTest, ProviderNameIgnoresCaseAndRelativePathsWork) {
  TestJobDatabase db(TestJobDatabase::Schema::Base);
  // The provider name is given in upper case and still accepted. FileName gives back the path
  // exactly as written in the string.
  Connection upper("Provider=MICROSOFT.JET.OLEDB.4.0;Data Source=" + db.DataFile().string() +
                   ";Persist Security Info=False");
  EXPECT_TRUE(upper.Connected());
  EXPECT_EQ(upper.FileName(), db.DataFile().string());

  // A relative name is a file name, never SQLite's ":memory:" or a URI.
  const auto old = std::filesystem::current_path();
  // The working directory is process-wide. It is restored if anything in the block throws and
  // again after a normal exit, so later tests are not run from Data.
  std::filesystem::current_path(db.Folder() / "Data");
  try {
    Connection relative(testsupport::JobConnectionString("Harnet.db"));
    EXPECT_FALSE(relative.TableColumns("BackupJobs").empty());
    // ":memory:" is taken as a relative file name, and no such file exists in Data, so the
    // constructor throws.
    EXPECT_THROW(Connection(testsupport::JobConnectionString(":memory:")), EDatabaseError);
  } catch (...) {
    std::filesystem::current_path(old);
    throw;
  }
  std::filesystem::current_path(old);
}

TEST(QueryTest, ParametersAndFieldsByNameWithoutRegardToCase) {
  TestJobDatabase db;
  Connection connection(db.ConnectionString());
  InsertJob(connection, "A1");
  InsertJob(connection, "B2");

  Query query(connection,
              "SELECT JobId, jobname FROM BackupJobs WHERE JobId = :pJobId OR JobId = :PJOBID2");
  // Lookup ignores case and takes the name with or without its leading colon, as these two calls
  // show against ":pJobId" and ":PJOBID2".
  query.SetString("PJOBID", "A1");
  query.SetString(":pjobid2", "none");
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.FieldByName("JOBID").AsString(), "A1");
  EXPECT_EQ(query.FieldByName("JobName").AsString(), "Job A1");
  // FindField answers nullptr for an unknown name while FieldByName throws, so a caller can either
  // probe for a field or insist on it.
  EXPECT_EQ(query.FindField("Missing"), nullptr);
  EXPECT_THROW(query.FieldByName("Missing"), EDatabaseError);
  query.Next();
  EXPECT_TRUE(query.Eof());
  // Past the end every field reads as Null.
  EXPECT_TRUE(query.FieldByName("JobId").IsNull());

  // Values stay for the next run; changing one re-runs with the rest kept.
  query.SetString("pJobId2", "B2");
  // Open runs the statement again with pJobId still bound to "A1" and pJobId2 now "B2". Fields(0)
  // reads by position instead of by name.
  query.Open();
  std::vector<std::string> ids;
  for (; !query.Eof(); query.Next()) ids.push_back(query.Fields(0).AsString());
  EXPECT_EQ(ids, (std::vector<std::string>{"A1", "B2"}));

  // A parameter used twice takes one value.
  Query twice(
      connection,
      "SELECT count(*) FROM BackupJobs WHERE JobId = :pJobId OR JobName = 'Job ' || :pJobId");
  twice.SetString("pJobId", "B2");
  twice.Open();
  // Both occurrences are bound by one SetString. Row B2 meets both sides of the OR, so the count
  // is 1.
  EXPECT_EQ(twice.Fields(0).AsInteger(), 1);
}

TEST(QueryTest, MistakesAreErrorsNotSilentNulls) {
  TestJobDatabase db;
  Connection connection(db.ConnectionString());
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string message;
  };
  // Each lambda builds and drops its Query inside ErrorMessage, which returns the EDatabaseError
  // text. The errors surface at different calls: the unknown name at SetString, the unset value at
  // Open, and the two statements, the unknown column and the closed connection at construction.
  // SQLite's own message is passed through for the unknown column.
  const std::vector<Case> cases = {
      {"unknown parameter",
       [&] {
         Query q(connection, "SELECT * FROM BackupJobs WHERE JobId = :pJobId");
         q.SetString("pJob", "x");
       },
       "Parameter 'pJob' not found"},
      {"unset parameter",
       [&] {
         Query q(connection, "SELECT * FROM BackupJobs WHERE JobId = :pJobId AND JobName = :pName");
         q.SetString("pJobId", "x");
         q.Open();
       },
       "No value given for the parameter 'pName'"},
      {"two statements",
       [&] { Query q(connection, "DELETE FROM History; DELETE FROM BackupJobs"); },
       "Only one statement can be run at a time"},
      {"unknown column", [&] { Query q(connection, "SELECT Missing FROM BackupJobs"); },
       "no such column: Missing"},
      {"closed connection",
       [&] {
         // A default-constructed Connection has never been opened.
         Connection closed;
         Query q(closed, "SELECT 1");
       },
       "The connection is not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorMessage<EDatabaseError>(c.run), c.message);
  }
}

TEST(QueryTest, TextStaysTextAndYesNoIsMinusOne) {
  TestJobDatabase db;
  {
    Connection connection(db.ConnectionString());
    // One Query serves both inserts. Each pass rebinds every parameter before ExecSQL, whose
    // result is the number of rows changed.
    Query insert(connection,
                 "INSERT INTO BackupJobs (JobId, FileName, MaintFileNme, Active, RunOnce, Path) "
                 "VALUES (:pJobId, :pFileName, :pMaint, :pActive, :pRunOnce, :pPath)");
    for (const auto& [id, active] :
         std::vector<std::pair<std::string, bool>>{{"0012", true}, {"0013", false}}) {
      insert.SetString("pJobId", id);
      insert.SetString("pFileName", "0012");
      insert.SetString("pMaint", "007");
      insert.SetBoolean("pActive", active);
      insert.SetBoolean("pRunOnce", !active);
      insert.SetNull("pPath");
      EXPECT_EQ(insert.ExecSQL(), 1);
    }
  }
  // What the file holds, seen by SQLite itself.
  EXPECT_EQ(db.Rows("SELECT JobId, typeof(JobId), FileName, typeof(FileName), MaintFileNme, "
                    "Active, RunOnce, Path "
                    "FROM BackupJobs ORDER BY JobId"),
            (std::vector<std::vector<std::string>>{
                {"0012", "text", "0012", "text", "007", "-1", "0", "<null>"},
                {"0013", "text", "0012", "text", "007", "0", "-1", "<null>"}}));

  Connection connection(db.ConnectionString());
  // "Active <> 0" matches only the -1 row. AsBoolean reads it as true, and AsInteger gives back -1
  // rather than 1.
  Query active(connection,
               "SELECT JobId, FileName, Active, Path FROM BackupJobs WHERE Active <> 0");
  active.Open();
  ASSERT_FALSE(active.Eof());
  EXPECT_EQ(active.FieldByName("JobId").AsString(), "0012");
  EXPECT_EQ(active.FieldByName("FileName").AsString(), "0012");
  EXPECT_TRUE(active.FieldByName("Active").AsBoolean());
  EXPECT_EQ(active.FieldByName("Active").AsInteger(), -1);
  EXPECT_TRUE(active.FieldByName("Path").IsNull());
  active.Next();
  EXPECT_TRUE(active.Eof());
}

TEST(QueryTest, NullsReadAsEmptyZeroAndFalse) {
  TestJobDatabase db;
  // Only JobId is given, so every column checked below holds Null.
  db.Exec("INSERT INTO BackupJobs (JobId) VALUES ('J')");
  Connection connection(db.ConnectionString());
  Query query(connection, "SELECT * FROM BackupJobs");
  query.Open();
  for (const char* name :
       {"Created", "Active", "JobName", "SchedCount", "NextRun", "Pwd", "MaintInterval"}) {
    SCOPED_TRACE(name);
    // Each accessor turns Null into its own empty value, "", 0, false or 0.0, without throwing.
    // Value() holds std::monostate.
    const platform::Field& field = query.FieldByName(name);
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(field.AsString(), "");
    EXPECT_EQ(field.AsInteger(), 0);
    EXPECT_FALSE(field.AsBoolean());
    EXPECT_EQ(field.AsFloat(), 0.0);
    EXPECT_EQ(field.AsDateTime(), 0.0);
    EXPECT_EQ(field.AsBlob(), "");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(field.Value()));
  }
}

TEST(QueryTest, ConversionsOfStoredValues) {
  TestJobDatabase db;
  // FileId is the text '42', FileSize the real 1536.5, FileDate ISO text and FileName the text
  // 'True'. The conversions below read each from those stored forms.
  db.Exec(
      "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, FileDate, Folder, FileName) VALUES "
      "('H', '42', 1536.5, '2026-02-03 04:05:06', '/a/', 'True')");
  Connection connection(db.ConnectionString());
  Query query(connection, "SELECT * FROM HistoryFiles");
  query.Open();
  EXPECT_EQ(query.FieldByName("FileId").AsInteger(), 42);
  EXPECT_EQ(query.FieldByName("FileSize").AsFloat(), 1536.5);
  // AsInteger rounds rather than truncating: 1536.5 gives 1537, not 1536.
  EXPECT_EQ(query.FieldByName("FileSize").AsInteger(), 1537);
  EXPECT_TRUE(query.FieldByName("FileName").AsBoolean());
  // ISO text turns into a TDateTime both through AsDateTime and as the DbDateTime alternative of
  // Value().
  EXPECT_EQ(query.FieldByName("FileDate").AsDateTime(), At(2026, 2, 3, 4, 5, 6));
  EXPECT_EQ(std::get<platform::DbDateTime>(query.FieldByName("FileDate").Value()).value,
            At(2026, 2, 3, 4, 5, 6));
  // Text that is no number, boolean or date raises EConvertError instead of reading as zero.
  EXPECT_THROW(query.FieldByName("Folder").AsInteger(), platform::EConvertError);
  EXPECT_THROW(query.FieldByName("Folder").AsBoolean(), platform::EConvertError);
  EXPECT_THROW(query.FieldByName("Folder").AsFloat(), platform::EConvertError);
  EXPECT_THROW(query.FieldByName("Folder").AsDateTime(), platform::EConvertError);
}

TEST(QueryTest, DateTimesRoundTripToTheSecondAndSortAcrossMonthsAndYears) {
  platform::FormatSettings dayFirst;
  dayFirst.ShortDateFormat = "d/m/yyyy";
  dayFirst.LongTimeFormat = "hh:nn:ss";
  // The day-first settings are pinned for this test only, so the AsString text at the end is
  // predictable.
  testsupport::ScopedFormat pinned(dayFirst);

  TestJobDatabase db;
  // In the locale's text these would sort wrongly: 1/2 before 31/1, 2027 before 2026.
  const std::vector<platform::TDateTime> written = {
      At(2027, 1, 1, 0, 0, 0), At(2026, 1, 31, 23, 59, 59, 400), At(2026, 2, 1, 8, 0, 0),
      At(2026, 12, 2, 9, 30, 0), At(2026, 1, 31, 23, 59, 58, 600)};
  {
    Connection connection(db.ConnectionString());
    Query insert(connection,
                 "INSERT INTO History (HistoryId, RunDate) VALUES (:pHistoryId, :pDate)");
    for (std::size_t i = 0; i < written.size(); ++i) {
      insert.SetString("pHistoryId", "H" + std::to_string(i));
      // SetDateTime binds ISO text to the second, which typeof confirms for H0.
      insert.SetDateTime("pDate", written[i]);
      insert.ExecSQL();
    }
  }
  EXPECT_EQ(db.Scalar("SELECT RunDate FROM History WHERE HistoryId = 'H1'"), "2026-01-31 23:59:59");
  EXPECT_EQ(db.Scalar("SELECT RunDate FROM History WHERE HistoryId = 'H4'"), "2026-01-31 23:59:59");
  EXPECT_EQ(db.Scalar("SELECT typeof(RunDate) FROM History WHERE HistoryId = 'H0'"), "text");

  Connection connection(db.ConnectionString());
  Query query(
      connection,
      "SELECT HistoryId, RunDate FROM History WHERE RunDate <= :pDate ORDER BY RunDate DESC");
  // "<=" against 2026-12-02 09:30 drops H0, which falls in 2027. ISO text sorts in time order, so
  // DESC gives H3, then H2, then the two rows stored as 23:59:59.
  query.SetDateTime("pDate", At(2026, 12, 2, 9, 30, 0));
  std::vector<std::string> order;
  for (query.Open(); !query.Eof(); query.Next())
    order.push_back(query.FieldByName("HistoryId").AsString());
  EXPECT_EQ(order, (std::vector<std::string>{"H3", "H2", "H1", "H4"}));

  // Changing the one parameter and calling Open again runs the statement anew, so the first row is
  // now H2.
  query.SetDateTime("pDate", At(2026, 2, 1, 8, 0, 0));
  query.Open();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.FieldByName("HistoryId").AsString(), "H2");
  EXPECT_EQ(query.FieldByName("RunDate").AsDateTime(), At(2026, 2, 1, 8, 0, 0));
  // The user sees the locale's form.
  EXPECT_EQ(query.FieldByName("RunDate").AsString(), "1/2/2026 08:00:00");
}

TEST(QueryTest, BlobsKeepTheirExactBytes) {
  TestJobDatabase db;
  std::string every;
  // Every byte value from 0 to 255, NUL included. Two NULs, bytes that are no text, and an empty
  // value follow.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::vector<std::string> values = {every, std::string("\0\0", 2), "\xff\xfe plain", ""};
  Connection connection(db.ConnectionString());
  for (std::size_t i = 0; i < values.size(); ++i) {
    Query insert(connection, "INSERT INTO History (HistoryId, Pwd) VALUES (:pId, :pPwd)");
    insert.SetString("pId", std::to_string(i));
    insert.SetBlob("pPwd", values[i]);
    insert.ExecSQL();
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    Query read(connection, "SELECT Pwd, typeof(Pwd) AS Kind FROM History WHERE HistoryId = :pId");
    read.SetString("pId", std::to_string(i));
    read.Open();
    ASSERT_FALSE(read.Eof());
    // AsBlob returns the exact bytes, and typeof reports blob for every value, the empty one
    // included.
    EXPECT_EQ(read.FieldByName("Pwd").AsBlob(), values[i]);
    EXPECT_EQ(read.FieldByName("Kind").AsString(), "blob");
  }
}

TEST(TransactionTest, CommitRollbackAndFailedStatements) {
  TestJobDatabase db;
  Connection connection(db.ConnectionString());
  {
    // Commit keeps the insert. The second scope ends without Commit, so its destructor rolls back.
    platform::Transaction transaction(connection);
    InsertJob(connection, "kept");
    transaction.Commit();
  }
  {
    platform::Transaction transaction(connection);
    InsertJob(connection, "dropped");
    // Leaving without Commit rolls back.
  }
  EXPECT_FALSE(connection.InTransaction());

  // A failing statement inside a transaction rolls back what came before it.
  connection.BeginTrans();
  InsertJob(connection, "before failure");
  EXPECT_THROW(InsertJob(connection, "kept"), EDatabaseError);  // duplicate id
  // The failing statement has already ended the transaction. InTransaction is false, and the
  // RollbackTrans that follows is accepted without an error.
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_NO_THROW(connection.RollbackTrans());

  // Only "kept" remains: "dropped" was rolled back by the destructor, and "before failure" by the
  // failed statement.
  EXPECT_EQ(db.Rows("SELECT JobId FROM BackupJobs"),
            (std::vector<std::vector<std::string>>{{"kept"}}));

  // Commit with no open transaction throws, and so does a second BeginTrans while one is open, so
  // transactions do not nest.
  EXPECT_THROW(connection.CommitTrans(), EDatabaseError);
  connection.BeginTrans();
  EXPECT_THROW(connection.BeginTrans(), EDatabaseError);
  connection.RollbackTrans();
}

TEST(TransactionTest, AnotherConnectionSeesOnlyCommittedRows) {
  TestJobDatabase db;
  Connection writer(db.ConnectionString());
  Connection reader(db.ConnectionString());
  writer.BeginTrans();
  InsertJob(writer, "pending");
  Query count(reader, "SELECT count(*) FROM BackupJobs");
  count.Open();
  // The reader sees 0 while the writer's transaction is still open.
  EXPECT_EQ(count.Fields(0).AsInteger(), 0);
  // The query is closed and opened again, so the count is read anew after the commit.
  count.Close();
  writer.CommitTrans();
  count.Open();
  EXPECT_EQ(count.Fields(0).AsInteger(), 1);
}

TEST(TransactionTest, AWriterWaitsForAnotherConnectionsTransaction) {
  // The console, the scheduler and the wizards each hold their own
  // connection: a write that meets another's transaction waits for it
  // instead of failing with "database is locked".
  TestJobDatabase db;
  Connection first(db.ConnectionString());
  Connection second(db.ConnectionString());
  first.BeginTrans();
  InsertJob(first, "one");
  // The other thread commits after 300 ms. Until then the second connection's insert has to wait
  // on the lock, so the test passes only if that wait outlasts the delay.
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.CommitTrans();
  });
  EXPECT_NO_THROW(InsertJob(second, "two"));
  committer.join();
  // Both rows are present, so the waiting write was carried out and not lost.
  EXPECT_EQ(db.Rows("SELECT JobId FROM BackupJobs ORDER BY JobId"),
            (std::vector<std::vector<std::string>>{{"one"}, {"two"}}));
}

TEST(ConnectionTest, OpeningWaitsWhileAnotherProgramHoldsTheFile) {
  // A file that still keeps the rollback journal (as set-up makes it, or on
  // a network drive) is locked for every reader while another program
  // commits; the opening reads it too and must wait like any statement.
  TestJobDatabase db(TestJobDatabase::Schema::Base);
  // A raw SQLite handle plays the other program. BEGIN EXCLUSIVE shuts out every reader until its
  // COMMIT 300 ms later.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.DataFile().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close_v2);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  });
  // ErrorMessage gives "no error" when nothing is thrown, so constructing the Connection must wait
  // for the commit instead of failing.
  EXPECT_EQ(ErrorMessage<EDatabaseError>([&] { Connection connection(db.ConnectionString()); }),
            "no error");
  committer.join();
}

TEST(ConnectionTest, OnALocalDiskKeepsAWriteAheadLogAsPrivateAsTheFile) {
  TestJobDatabase db;
  {
    Connection connection(db.ConnectionString());
    Query mode(connection, "PRAGMA journal_mode");
    mode.Open();
    EXPECT_EQ(mode.Fields(0).AsString(), "wal");
    mode.Close();
    InsertJob(connection, "J");
    // After a write the -wal and -shm side files exist, and each must have mode 0600 like the data
    // file.
    for (const char* suffix : {"-wal", "-shm"}) {
      const auto side = db.DataFile().string() + suffix;
      struct stat info {};
      ASSERT_EQ(stat(side.c_str(), &info), 0) << side;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << side;
    }
  }
  // Closed, everything is in the file itself.
  EXPECT_FALSE(std::filesystem::exists(db.DataFile().string() + "-wal"));
  // Scalar reads through its own handle, so the row written in WAL mode is in the main file.
  EXPECT_EQ(db.Scalar("SELECT JobId FROM BackupJobs"), "J");
}

TEST(ConnectionTest, TheJournalFollowsTheDriveAtEachOpening) {
  // No network file system here: the statement an opening runs there is run
  // by hand; the file keeps that journal until an opening on a local disk
  // switches it back.
  TestJobDatabase db;
  // Runs one statement and returns the first column of its first row as text.
  const auto mode = [](Connection& connection, const std::string& sql) {
    Query query(connection, sql);
    query.Open();
    return query.Fields(0).AsString();
  };
  {
    Connection connection(db.ConnectionString());
    // The remote-drive statement switches to the rollback journal, so it answers "delete"; the
    // file keeps that mode after the close.
    EXPECT_EQ(mode(connection, platform::JournalModeStatement(platform::DRIVE_REMOTE)), "delete");
    InsertJob(connection, "J");
  }
  EXPECT_EQ(db.Scalar("PRAGMA journal_mode"), "delete");
  Connection connection(db.ConnectionString());
  // A fresh opening on a local disk puts WAL back, and running the fixed-drive statement again
  // keeps it. The row written under the rollback journal still reads.
  EXPECT_EQ(mode(connection, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(mode(connection, platform::JournalModeStatement(platform::DRIVE_FIXED)), "wal");
  EXPECT_EQ(mode(connection, "SELECT JobId FROM BackupJobs"), "J");
  // With the write-ahead log a commit need not wait for the disk.
  EXPECT_EQ(mode(connection, "PRAGMA synchronous"), "1");
}

TEST(ConnectionTest, WithoutTheSwitchEveryCommitReachesTheDisk) {
  // While another program reads the file, the switch to the write-ahead log
  // cannot be made; the rollback journal then needs a flush at each commit.
  TestJobDatabase db(TestJobDatabase::Schema::Base);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.DataFile().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> other(raw, sqlite3_close_v2);
  // The other handle keeps a read transaction open, BEGIN followed by a SELECT, while the
  // Connection is constructed, so the switch to WAL cannot be made.
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN; SELECT count(*) FROM BackupJobs", nullptr, nullptr, nullptr),
            SQLITE_OK);
  Connection connection(db.ConnectionString());
  // The commit comes after the opening. The connection stays on the rollback journal with
  // synchronous 2 for the rest of its life.
  sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  const auto pragma = [&](const char* sql) {
    Query query(connection, sql);
    query.Open();
    return query.Fields(0).AsString();
  };
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(pragma("PRAGMA synchronous"), "2");
}

TEST(ConnectionTest, KnowsColumnsAndIndexes) {
  TestJobDatabase db(TestJobDatabase::Schema::Base);
  Connection connection(db.ConnectionString());
  // Columns come in their declared order. A table that does not exist gives an empty list, not an
  // error.
  EXPECT_EQ(connection.TableColumns("JobFiles"),
            (std::vector<std::string>{"FileId", "JobId", "Folder", "FileName"}));
  EXPECT_TRUE(connection.TableColumns("NoSuchTable").empty());
  EXPECT_FALSE(connection.IndexExists("IxFolder"));
  // Execute returns the rows changed by this very statement: 2 for a two-row insert, and 0 for
  // CREATE INDEX or an UPDATE matching nothing.
  EXPECT_EQ(connection.Execute("INSERT INTO JobFiles (FileId) VALUES ('F1'), ('F2')"), 2);
  // A statement that changes no rows answers 0, not the count before it.
  EXPECT_EQ(connection.Execute("CREATE INDEX IxFolder ON JobFiles (Folder)"), 0);
  // IndexExists ignores case: "ixfolder" finds IxFolder.
  EXPECT_TRUE(connection.IndexExists("ixfolder"));
  EXPECT_EQ(connection.Execute("UPDATE JobFiles SET Folder = '/a/' WHERE FileId = 'none'"), 0);
  EXPECT_EQ(connection.Execute("DELETE FROM JobFiles"), 2);
}

TEST(DatabaseLibraryTest, WorksAndIsRecentEnough) {
  // SqliteWorks must hold, the linked version must not be below kMinimumSqliteVersion, and
  // ProviderList must hold exactly one name.
  EXPECT_TRUE(platform::SqliteWorks());
  EXPECT_GE(platform::SqliteVersionNumber(), platform::kMinimumSqliteVersion);
  EXPECT_EQ(platform::ProviderList(), std::vector<std::string>{"Microsoft.Jet.OLEDB.4.0"});
}

TEST(TestDatabaseTest, MadeFromTheSchemaReadableByItsOwnerOnly) {
  TestJobDatabase db(TestJobDatabase::Schema::Base);
  struct stat info {};
  ASSERT_EQ(stat(db.DataFile().c_str(), &info), 0);
  // The data file must have mode 0600. The LIKE leaves out SQLite's internal tables, so exactly
  // the five job tables must be listed.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name"),
            (std::vector<std::vector<std::string>>{
                {"BackupJobs"}, {"History"}, {"HistoryFiles"}, {"JobFiles"}, {"JobFolders"}}));
}

}  // namespace
