/*
 * Tests core::ReadJobInfo and core::LoadJobInfo against a temporary job database. Store writes a
 * record column by column, with the password scrambled by core::EncryptText, and both readers must
 * return a record equal to it. Null columns must read back as a default record. Each failure must
 * raise its own message: a missing job, a missing or empty file, a database without the job table,
 * and an older schema. Every fixture points HARNET_REGISTRY at a registry file inside a fresh
 * temporary folder.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "core/JobInfo.h"
#include "core/Scrambler.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

using core::recJobInfo;
using platform::Connection;
using testsupport::At;
using testsupport::ErrorMessage;
using testsupport::TestJobDatabase;

class JobInfoTest : public ::testing::Test {
 protected:
  // home_ is declared before registry_, so it is already constructed when this initializer builds
  // the path from it.
  JobInfoTest() : registry_("HARNET_REGISTRY", (home_ / "registry.reg").string()) {}

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_;
  TestJobDatabase db_;
};

// Every field differs from its default, so a column that is skipped or swapped on read shows up as
// a mismatch. The dates fall on both sides of a year end, and MaintInterval is negative.
recJobInfo FullJob() {
  recJobInfo job;
  job.JobId = "46003.50000000001234";
  job.Created = At(2025, 12, 31, 23, 59, 59);
  job.Active = true;
  job.JobName = "Documents";
  job.Description = "Every evening";
  job.FileName = "0012";
  job.Path = "/backups/";
  job.RunOnce = false;
  job.SchedType = 1;
  job.SchedCount = 2;
  job.Incremental = true;
  job.RunSilent = true;
  job.NextRun = At(2026, 1, 2, 20, 0, 0);
  job.LastRun = At(2026, 1, 1, 20, 0, 5);
  job.LastResult = "0 Error(s) 1 Warning(s)";
  job.MaintType = "Reuse";
  job.MaintFileNme = "0007";
  job.MaintExecute = "Before";
  job.MaintInterval = -1;
  job.Protected = true;
  job.Pwd = "s\xe9same \x01";
  job.Enhanced = true;
  return job;
}

void Store(Connection& connection, const recJobInfo& job) {
  platform::Query insert(
      connection,
      "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, FileName, Path, "
      "RunOnce, SchedType, SchedCount, Incremental, RunSilent, NextRun, LastRun, LastResult, "
      "MaintType, MaintFileNme, MaintExecute, MaintInterval, Protected, Pwd, Enhanced) VALUES "
      "(:pJobId, :pCreated, :pActive, :pJobName, :pDescription, :pFileName, :pPath, :pRunOnce, "
      ":pSchedType, :pSchedCount, :pIncremental, :pRunSilent, :pNextRun, :pLastRun, :pLastResult, "
      ":pMaintType, :pMaintFileNme, :pMaintExecute, :pMaintInterval, :pProtected, :pPwd, "
      ":pEnhanced)");
  insert.SetString("pJobId", job.JobId);
  insert.SetDateTime("pCreated", job.Created);
  insert.SetBoolean("pActive", job.Active);
  insert.SetString("pJobName", job.JobName);
  insert.SetString("pDescription", job.Description);
  insert.SetString("pFileName", job.FileName);
  insert.SetString("pPath", job.Path);
  insert.SetBoolean("pRunOnce", job.RunOnce);
  insert.SetInteger("pSchedType", job.SchedType);
  insert.SetInteger("pSchedCount", job.SchedCount);
  insert.SetBoolean("pIncremental", job.Incremental);
  insert.SetBoolean("pRunSilent", job.RunSilent);
  insert.SetDateTime("pNextRun", job.NextRun);
  insert.SetDateTime("pLastRun", job.LastRun);
  insert.SetString("pLastResult", job.LastResult);
  insert.SetString("pMaintType", job.MaintType);
  insert.SetString("pMaintFileNme", job.MaintFileNme);
  insert.SetString("pMaintExecute", job.MaintExecute);
  insert.SetInteger("pMaintInterval", job.MaintInterval);
  insert.SetBoolean("pProtected", job.Protected);
  // Only the password is transformed on the way in. The readers must undo EncryptText with
  // PasswordKey for the round trip to compare equal.
  insert.SetBlob("pPwd", core::EncryptText(job.Pwd, core::PasswordKey(), true));
  insert.SetBoolean("pEnhanced", job.Enhanced);
  insert.ExecSQL();
}

TEST_F(JobInfoTest, ReadsEveryColumnWithThePasswordUnscrambled) {
  const recJobInfo job = FullJob();
  {
    Connection connection(db_.ConnectionString());
    Store(connection, job);
  }
  // Stored scrambled, never in the clear.
  EXPECT_NE(db_.Scalar("SELECT Pwd FROM BackupJobs"), job.Pwd);

  // ReadJobInfo works on a connection the caller has already opened, while LoadJobInfo below is
  // given only the connection string.
  Connection connection(db_.ConnectionString());
  recJobInfo read;
  core::ReadJobInfo(job.JobId, connection, read);
  EXPECT_EQ(read, job);

  recJobInfo loaded;
  core::LoadJobInfo(job.JobId, db_.ConnectionString(), loaded);
  EXPECT_EQ(loaded, job);
}

TEST_F(JobInfoTest, NullColumnsReadAsEmptyZeroAndFalse) {
  db_.Exec("INSERT INTO BackupJobs (JobId) VALUES ('J')");
  // Starting from a full record shows that loading overwrites every field with its null reading
  // instead of leaving old values behind.
  recJobInfo read = FullJob();
  core::LoadJobInfo("J", db_.ConnectionString(), read);
  recJobInfo expected;
  expected.JobId = "J";
  EXPECT_EQ(read, expected);
}

TEST_F(JobInfoTest, FailuresCarryTheirOwnTexts) {
  testsupport::TempDir other;
  testsupport::WriteFile(other / "empty.db", "");
  {
    // A database, but not the job database: it has none of its tables.
    sqlite3* raw = nullptr;
    // Raw sqlite3 makes a valid database holding only an unrelated table. The unique_ptr closes it
    // before the cases open it.
    ASSERT_EQ(sqlite3_open((other / "notes.db").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> notes(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE Notes (Text TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  // The Base schema lacks the MaintType column, which is the field the message below names.
  const TestJobDatabase old(TestJobDatabase::Schema::Base);
  old.Exec("INSERT INTO BackupJobs (JobId) VALUES ('J')");
  struct Case {
    const char* what;
    std::string connectionString;
    std::string jobId;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no such job", db_.ConnectionString(), "nobody", "No record found for the job"},
      {"missing data file", testsupport::JobConnectionString(other / "Harnet.db"), "J",
       "Database connection failed"},
      // An empty file is no database at all.
      {"empty file", testsupport::JobConnectionString(other / "empty.db"), "J",
       "Database connection failed"},
      {"no job table", testsupport::JobConnectionString(other / "notes.db"), "J",
       "Opening the query failed"},
      // Not yet upgraded: the layer's own message.
      {"old schema", old.ConnectionString(), "J", "Field 'MaintType' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a full record, so only the error text is compared.
    recJobInfo read = FullJob();
    EXPECT_EQ(ErrorMessage([&] { core::LoadJobInfo(c.jobId, c.connectionString, read); }),
              c.message);
  }
  // A failed connection to a missing data file must not create that file.
  EXPECT_FALSE(std::filesystem::exists(other / "Harnet.db"));
  // ReadJobInfo on the caller's connection says the same for a missing job.
  Connection connection(db_.ConnectionString());
  recJobInfo read;
  EXPECT_EQ(ErrorMessage([&] { core::ReadJobInfo("nobody", connection, read); }),
            "No record found for the job");
  // read starts as a default record and must still equal one after the failure.
  EXPECT_EQ(read, recJobInfo{});
}

}  // namespace
