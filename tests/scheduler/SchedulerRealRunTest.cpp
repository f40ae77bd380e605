#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "scheduler/BackupObjects.h"
#include "scheduler/TfrmMain.h"
#include "support/QtTestApp.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/scheduler/SchedulerFixture.h"

using namespace pendrick;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

constexpr int kWait = 120000;  // ms; a bound for the slowest machine, not a timing
constexpr double kHour = 1.0 / 24;

// The whole road of a scheduled backup: the timer's poll finds the job in a
// real job database and the backup engine writes the archive and the rows.
class SchedulerRealRunTest : public schedulertest::SchedulerDatabaseFixture {
 protected:
  void SetUp() override {
    SchedulerDatabaseFixture::SetUp();
    tray_.SetIconTwo(TrayIconTwo());
  }

  // The job "Documents" (J1), daily, into numbered archives in destination.
  void AddJob(const std::filesystem::path& destination, platform::TDateTime nextRun) {
    AddJob("J1", "Documents", "Docs", destination, nextRun);
  }
  void AddJob(const std::string& jobId, const std::string& jobName, const std::string& fileName,
              const std::filesystem::path& destination, platform::TDateTime nextRun) {
    platform::Connection connection(db_.ConnectionString());
    platform::Query job(connection,
                        "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, "
                        "FileName, Path, RunOnce, SchedType, SchedCount, Incremental, RunSilent, "
                        "NextRun, MaintType, MaintFileNme, MaintExecute, MaintInterval, "
                        "Protected, Enhanced) VALUES (:pJobId, :pCreated, :pActive, :pJobName, "
                        "'', :pFileName, :pPath, :pRunOnce, 1, 1, :pIncremental, :pRunSilent, "
                        ":pNextRun, 'Manual', '', 'After', -1, :pProtected, :pEnhanced)");
    job.SetString("pJobId", jobId);
    job.SetDateTime("pCreated", platform::Now() - 48 * kHour);
    job.SetBoolean("pActive", true);
    job.SetString("pJobName", jobName);
    job.SetString("pFileName", fileName);
    job.SetString("pPath", destination.string() + "/");
    job.SetBoolean("pRunOnce", false);
    job.SetBoolean("pIncremental", false);
    job.SetBoolean("pRunSilent", true);
    job.SetDateTime("pNextRun", nextRun);
    job.SetBoolean("pProtected", false);
    job.SetBoolean("pEnhanced", false);
    job.ExecSQL();
  }

  testsupport::TempDir work_;
};

TEST_F(SchedulerRealRunTest, ADueJobRunsThroughTheBackupEngineWhenThePollComes) {
  if (!testsupport::HaveProgram("unzip")) GTEST_SKIP() << "unzip is not installed";

  const std::filesystem::path source = work_ / "Documents";
  std::filesystem::create_directories(source / "Letters");
  std::string report;
  for (int line = 0; line < 2000; ++line)
    report += "Line " + std::to_string(line) + " of the report\n";
  testsupport::WriteFile(source / "report.txt", report);
  testsupport::WriteFile(source / "Letters" / "to-bank.txt", "Dear bank,\n");
  testsupport::WriteFile(source / "empty.dat", "");
  testsupport::WriteFile(work_ / "notes.md", "# notes\n");
  const std::filesystem::path destination = work_ / "Backups";

  AddJob(destination, platform::Now() - kHour);
  db_.AddJobFile("F1", "J1", work_.path().string() + "/", "notes.md");
  db_.AddJobFolder("J1", source.string() + "/");

  // Nobody asks for a poll: the timer's first tick finds the job.
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(),
                       std::make_shared<TBackupEngine>(), 200);
  QSignalSpy started(&scheduler, &TBackupObj::JobStarted);
  QSignalSpy ended(&scheduler, &TBackupObj::JobEnded);
  int highestProgress = 0;
  QObject::connect(&scheduler.StatusForm().ProgressBar(), &QProgressBar::valueChanged,
                   [&](int value) { highestProgress = std::max(highestProgress, value); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() >= 1; }, kWait));
  ASSERT_EQ(started.count(), 1);
  EXPECT_EQ(started.at(0).at(0).toString(), "J1");

  EXPECT_GT(highestProgress, 0) << "the writer's progress reaches the status window";

  const std::filesystem::path archive = destination / "Docs0001.vmq";
  ASSERT_TRUE(std::filesystem::exists(archive));
  const auto test = RunCommand("unzip -t " + ShellQuote(archive.string()));
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
  EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(archive.string()) + " '*report.txt'").output,
            report);

  const auto history = db_.Rows(
      "SELECT HistoryId, ArchiveFile, Status FROM History "
      "WHERE JobId = 'J1'");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0][1], archive.string());
  EXPECT_EQ(history[0][2], "Success");
  auto files = db_.Rows("SELECT Folder, FileName, FileSize FROM HistoryFiles WHERE HistoryId = '" +
                        history[0][0] + "'");
  std::sort(files.begin(), files.end());
  const std::string folder = source.string() + "/";
  EXPECT_EQ(files, (std::vector<std::vector<std::string>>{
                       {work_.path().string() + "/", "notes.md", "8.0"},
                       {folder, "empty.dat", "0.0"},
                       {folder, "report.txt", std::to_string(report.size()) + ".0"},
                       {folder + "Letters/", "to-bank.txt", "11.0"},
                   }));
  EXPECT_EQ(db_.Scalar("SELECT LastResult FROM BackupJobs WHERE JobId = 'J1'"), "Success");

  // The run moved the job's next run on, so the poll after it found nothing.
  EXPECT_EQ(db_.Scalar("SELECT NextRun > datetime('now', 'localtime') FROM BackupJobs "
                       "WHERE JobId = 'J1'"),
            "1")
      << db_.Scalar("SELECT NextRun FROM BackupJobs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.Timer().isActive(); }, kWait));
  EXPECT_TRUE(scheduler.StatusForm().StatusLine().text().startsWith(
      "Backup is currently idle.  Next run: "));
  EXPECT_EQ(scheduler.StatusForm().ProgressBar().value(), 0);
}

// A scheduler killed during a run it started (a crash, or a session that
// ended hard) leaves the job as it was: no history, and its next run still
// due. The next scheduler's first poll runs it.
TEST_F(SchedulerRealRunTest, ARunKilledWithItsSchedulerRunsAtTheNextSchedulersFirstPoll) {
  std::string report;
  for (int line = 0; line < 20000; ++line) report += "Line " + std::to_string(line) + "\n";
  testsupport::WriteFile(work_ / "report.txt", report);
  const platform::TDateTime nextRun = platform::Now() - kHour;
  AddJob(work_ / "Backups", nextRun);
  db_.AddJobFile("F1", "J1", work_.path().string() + "/", "report.txt");
  core::LoadRegInfo();  // the settings name the database for the child too

  const std::string poll = (testsupport::BinaryDir() / "bin" / "schedulerpoll").string();
  const auto killed = RunCommand("HARNET_TEST_KILL_AT=compressing " + ShellQuote(poll));
  EXPECT_NE(killed.exitCode, 0) << killed.output;
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
  EXPECT_EQ(db_.Scalar("SELECT NextRun FROM BackupJobs"), platform::ToIsoText(nextRun));

  TBackupObj next(tray_, std::make_shared<TDatabaseJobFinder>(), std::make_shared<TBackupEngine>(),
                  200);
  QSignalSpy started(&next, &TBackupObj::JobStarted);
  QSignalSpy idle(&next, &TBackupObj::BecameIdle);
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 1; }, kWait));
  EXPECT_EQ(started.count(), 1);
  const auto history = db_.Rows("SELECT ArchiveFile, Status FROM History");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0][1], "Success");
  EXPECT_TRUE(std::filesystem::is_regular_file(history[0][0])) << history[0][0];
  EXPECT_EQ(db_.Scalar("SELECT NextRun > datetime('now', 'localtime') FROM BackupJobs"), "1");
}

// One job whose run is cut short every time (here its scheduler is killed
// in the middle of it) must not keep the other due jobs from running: it
// runs again at the next poll, after them.
TEST_F(SchedulerRealRunTest, AJobCutShortAtEveryPollNoLongerHoldsBackTheOthers) {
  std::string report;
  for (int line = 0; line < 20000; ++line) report += "Line " + std::to_string(line) + "\n";
  testsupport::WriteFile(work_ / "report.txt", report);
  const platform::TDateTime nextRun = platform::Now() - kHour;
  AddJob("JA", "Dies", "Dies", work_ / "Backups", nextRun);
  AddJob("JB", "Waits", "Waits", work_ / "Backups", nextRun);
  for (const char* job : {"JA", "JB"})
    db_.AddJobFile(std::string("F") + job, job, work_.path().string() + "/", "report.txt");
  core::LoadRegInfo();  // the settings name the database for the child too

  const std::string poll = (testsupport::BinaryDir() / "bin" / "schedulerpoll").string();
  for (int kill = 1; kill <= 2; ++kill) {
    SCOPED_TRACE(kill);
    const auto killed =
        RunCommand("HARNET_TEST_KILL_AT=compressing HARNET_TEST_KILL_JOB=JA " + ShellQuote(poll));
    EXPECT_NE(killed.exitCode, 0) << killed.output;
  }
  EXPECT_EQ(db_.Rows("SELECT JobId, Status FROM History"),
            (std::vector<std::vector<std::string>>{{"JB", "Success"}}));
  EXPECT_EQ(db_.Scalar("SELECT NextRun FROM BackupJobs WHERE JobId = 'JA'"),
            platform::ToIsoText(nextRun));

  const auto unharmed = RunCommand(ShellQuote(poll));
  EXPECT_EQ(unharmed.exitCode, 0) << unharmed.output;
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History WHERE JobId = 'JA' AND Status = 'Success'"),
            "1");
}

}  // namespace
