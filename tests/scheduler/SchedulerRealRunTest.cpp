#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/Settings.h"
#include "core/TBackup.h"
#include "core/TestPoints.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "scheduler/BackupObjects.h"
#include "scheduler/StartedRuns.h"
#include "scheduler/TfrmMain.h"
#include "support/QtTestApp.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/scheduler/SchedulerFixture.h"

using namespace pendrick;
using schedulertest::InterruptedFinder;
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

  // The files in the run logs' folder.
  static std::vector<std::string> LogFiles() {
    const std::filesystem::path logs = core::LoadRegInfo().LogLocation;
    return std::filesystem::exists(logs) ? testsupport::FolderNames(logs)
                                         : std::vector<std::string>{};
  }
  // The jobs the scheduler-runs file still names.
  std::vector<std::string> StartedRunsListed() const {
    std::vector<std::string> jobs;
    for (const auto& run : ReadStartedRuns(StartedRunsPath(db_.DataFile())))
      jobs.push_back(run.first);
    return jobs;
  }

  testsupport::TempDir work_;
};

// A run by hand (the console's) of one job that stops while it compresses,
// holding its job's turn, until the test lets it go on.
class RunByHand {
 public:
  explicit RunByHand(std::string jobId) {
    paused_ = false;
    released_ = false;
    core::SetTestPointHook(&AtTestPoint);
    run_ = std::thread([this, jobId = std::move(jobId)] {
      core::TBackup backup(jobId, nullptr);
      status_ = backup.Status();
    });
  }
  ~RunByHand() { Finish(); }
  RunByHand(const RunByHand&) = delete;
  RunByHand& operator=(const RunByHand&) = delete;

  static bool Paused() { return paused_; }
  // Lets it go on, and answers its status once it ended.
  std::string Finish() {
    released_ = true;
    if (run_.joinable()) run_.join();
    core::SetTestPointHook(nullptr);
    return status_;
  }

 private:
  static void AtTestPoint(std::string_view point) {
    if (point != "compressing" || paused_.exchange(true)) return;
    // Bounded, so that a failing test cannot hang here.
    for (int i = 0; i < kWait / 10 && !released_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  static inline std::atomic<bool> paused_{false};
  static inline std::atomic<bool> released_{false};
  std::thread run_;
  std::string status_;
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

// The user runs a due job by hand just as the scheduler polls: the poll
// reads the job as due, and its run waits for the run by hand. That run
// moves the job's next run on, so the scheduled run then finds the job no
// longer due and runs nothing: one run, one history, one log; the poll after
// it goes idle, and the scheduler does not take its run for one cut short.
TEST_F(SchedulerRealRunTest, APollDuringARunByHandOfTheDueJobRunsItOnce) {
  testsupport::WriteFile(work_ / "report.txt", testsupport::TextOfSize(1 << 20));
  AddJob(work_ / "Backups", platform::Now() - kHour);
  db_.AddJobFile("F1", "J1", work_.path().string() + "/", "report.txt");
  core::LoadRegInfo();

  RunByHand byHand("J1");
  ASSERT_TRUE(QTest::qWaitFor([] { return RunByHand::Paused(); }, kWait));
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(),
                       std::make_shared<TBackupEngine>(), 3600000);
  QSignalSpy started(&scheduler, &TBackupObj::JobStarted);
  QSignalSpy idle(&scheduler, &TBackupObj::BecameIdle);
  scheduler.CheckForDueJobs();
  ASSERT_EQ(started.count(), 1) << "the poll read the job as due";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return scheduler.StatusForm().StatusLine().text() ==
               "Running job: Documents\nWaiting for another run of this job to end....";
      },
      kWait))
      << scheduler.StatusForm().StatusLine().text().toStdString();
  EXPECT_EQ(byHand.Finish(), "Success");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 1; }, kWait));

  EXPECT_EQ(started.count(), 1);
  const auto history = db_.Rows("SELECT ArchiveFile, Status, LogFile FROM History");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0][0], (work_ / "Backups" / "Docs0001.vmq").string());
  EXPECT_EQ(history[0][1], "Success");
  EXPECT_EQ(testsupport::FolderNames(work_ / "Backups"),
            (std::vector<std::string>{"Docs0001.vmq"}));
  EXPECT_EQ(LogFiles(),
            (std::vector<std::string>{std::filesystem::path(history[0][2]).filename().string()}));
  EXPECT_EQ(db_.Scalar("SELECT NextRun > datetime('now', 'localtime') FROM BackupJobs"), "1");
  // Without a log of its own, the scheduled run is said in the window.
  const QStringList lines = scheduler.StatusForm().StatusLine().text().split('\n');
  ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
  EXPECT_TRUE(lines[0].startsWith("Backup is currently idle.  Next run: "));
  EXPECT_EQ(lines[1], "Documents: The job is no longer due. The backup will not run");
  EXPECT_TRUE(StartedRunsListed().empty());
}

// The job changes between the poll's reading and its run: a scheduled run
// runs it only while it is still there, active and due. One that finds it
// otherwise leaves no trace: no rows, the job's row as it was, no archive,
// no log; and the scheduler goes idle without taking it up again.
TEST_F(SchedulerRealRunTest, AScheduledRunRunsItsJobOnlyWhileItIsStillDue) {
  testsupport::WriteFile(work_ / "report.txt", "a report\n");
  const std::string tomorrow = platform::ToIsoText(platform::Now() + 24 * kHour);
  const struct {
    const char* what;
    std::string change;
    bool runs;
  } cases[] = {
      {"unchanged", "", true},
      {"deleted", "DELETE FROM BackupJobs", false},
      {"deactivated", "UPDATE BackupJobs SET Active = 0", false},
      {"run meanwhile", "UPDATE BackupJobs SET NextRun = '" + tomorrow + "'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFiles; DELETE FROM History; "
        "DELETE FROM HistoryFiles");
    std::filesystem::remove_all(work_ / "Backups");
    const std::filesystem::path logs = core::LoadRegInfo().LogLocation;
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    AddJob(work_ / "Backups", platform::Now() - kHour);
    db_.AddJobFile("F1", "J1", work_.path().string() + "/", "report.txt");

    auto finder = std::make_shared<InterruptedFinder>();
    std::vector<std::vector<std::string>> jobRow;
    finder->afterReading = [&] {
      if (!c.change.empty()) db_.Exec(c.change);
      jobRow = db_.Rows("SELECT * FROM BackupJobs");
    };
    TBackupObj scheduler(tray_, finder, std::make_shared<TBackupEngine>(), 3600000);
    QSignalSpy started(&scheduler, &TBackupObj::JobStarted);
    QSignalSpy idle(&scheduler, &TBackupObj::BecameIdle);
    scheduler.CheckForDueJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 1; }, kWait));

    EXPECT_EQ(started.count(), 1);
    const QStringList lines = scheduler.StatusForm().StatusLine().text().split('\n');
    EXPECT_TRUE(lines[0].startsWith("Backup is currently idle.  Next run: "));
    EXPECT_EQ(lines.mid(1), c.runs ? QStringList()
                                   : QStringList{"Documents: The job is no longer "
                                                 "due. The backup will not run"});
    EXPECT_TRUE(StartedRunsListed().empty());
    if (c.runs) {
      EXPECT_EQ(db_.Rows("SELECT Status FROM History"),
                (std::vector<std::vector<std::string>>{{"Success"}}));
      EXPECT_EQ(LogFiles().size(), 1u);
      continue;
    }
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
    EXPECT_EQ(db_.Rows("SELECT * FROM BackupJobs"), jobRow);
    EXPECT_FALSE(std::filesystem::exists(work_ / "Backups"));
    EXPECT_EQ(LogFiles(), std::vector<std::string>{});
  }
}

}  // namespace
