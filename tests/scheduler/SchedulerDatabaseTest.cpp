#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "scheduler/BackupObjects.h"
#include "scheduler/DueJobsLock.h"
#include "scheduler/StartedRuns.h"
#include "scheduler/TfrmMain.h"
#include "support/QtTestApp.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "tests/scheduler/SchedulerFakes.h"
#include "tests/scheduler/SchedulerFixture.h"

using namespace pendrick;
using schedulertest::FakeEngine;
using schedulertest::InterruptedFinder;

namespace {

constexpr int kWait = 20000;  // ms; a bound for the slowest machine, not a timing
constexpr double kHour = 1.0 / 24;

class SchedulerDatabaseTest : public schedulertest::SchedulerDatabaseFixture {
 protected:
  void AddJob(const std::string& id, bool active, std::optional<platform::TDateTime> nextRun) {
    platform::Connection connection(db_.ConnectionString());
    platform::Query insert(connection,
                           "INSERT INTO BackupJobs (JobId, JobName, Active, NextRun, SchedType, "
                           "SchedCount) VALUES (:pJobId, :pJobName, :pActive, :pNextRun, 1, 1)");
    insert.SetString("pJobId", id);
    insert.SetString("pJobName", "Job " + id);
    insert.SetBoolean("pActive", active);
    if (nextRun) {
      insert.SetDateTime("pNextRun", *nextRun);
    } else {
      insert.SetNull("pNextRun");
    }
    insert.ExecSQL();
  }

  // What the engine does at the end of a run: the job's next run moves on.
  static void MoveNextRun(const std::string& connectionString, const std::string& jobId) {
    platform::Connection connection(connectionString);
    platform::Query update(connection,
                           "UPDATE BackupJobs SET NextRun = :pNextRun WHERE JobId = :pJobId");
    update.SetDateTime("pNextRun", platform::Now() + 24 * kHour);
    update.SetString("pJobId", jobId);
    update.ExecSQL();
  }

  std::vector<std::string> RunOnePoll(TBackupObj& scheduler, int idleCount = 1) {
    return RunOnePollOf(scheduler, *engine_, idleCount);
  }
  static std::vector<std::string> RunOnePollOf(TBackupObj& scheduler, FakeEngine& engine,
                                               int idleCount = 1) {
    QSignalSpy idle(&scheduler, &TBackupObj::BecameIdle);
    scheduler.CheckForDueJobs();
    if (idle.count() < idleCount) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return idle.count() >= idleCount; }, kWait));
    }
    return engine.Runs();
  }

  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
};

TEST_F(SchedulerDatabaseTest, OnlyActiveDueJobsRun) {
  const platform::TDateTime now = platform::Now();
  struct Row {
    const char* id;
    bool active;
    std::optional<platform::TDateTime> nextRun;
    bool runs;
  };
  const Row rows[] = {
      {"due", true, now - kHour, true},
      {"due-just-now", true, now - 1.0 / 86400, true},
      {"due-long-ago", true, now - 400 * 24 * kHour, true},
      {"inactive", false, now - kHour, false},
      {"later", true, now + kHour, false},
      {"never-scheduled", true, std::nullopt, false},
  };
  std::set<std::string> expected;
  for (const Row& row : rows) {
    AddJob(row.id, row.active, row.nextRun);
    if (row.runs) expected.insert(row.id);
  }
  const std::string connectionString = db_.ConnectionString();
  engine_->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
    MoveNextRun(connectionString, jobId);
  };
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
  const std::vector<std::string> runs = RunOnePoll(scheduler);
  EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()), expected);
  EXPECT_EQ(runs.size(), expected.size()) << "each due job runs once";
  EXPECT_EQ(engine_->maxConcurrent, 1);
  EXPECT_TRUE(scheduler.StatusForm().StatusLine().text().startsWith(
      "Backup is currently idle.  Next run: "));
}

TEST_F(SchedulerDatabaseTest, TwoDueJobsRunOneAfterTheOtherThenIdle) {
  AddJob("J1", true, platform::Now() - kHour);
  AddJob("J2", true, platform::Now() - kHour);
  const std::string connectionString = db_.ConnectionString();
  engine_->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
    MoveNextRun(connectionString, jobId);
  };
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
  QStringList lines;
  QObject::connect(&scheduler, &TBackupObj::JobStarted,
                   [&](const QString&) { lines << scheduler.StatusForm().StatusLine().text(); });
  const auto runs = RunOnePoll(scheduler);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()), (std::set<std::string>{"J1", "J2"}));
  EXPECT_EQ(lines, (QStringList{QString::fromStdString("Running job: Job " + runs[0]),
                                QString::fromStdString("Running job: Job " + runs[1])}));
  EXPECT_TRUE(scheduler.Timer().isActive());
}

// A run that ends without moving its job's next run (it could not connect,
// or it was cut short) leaves the job due: it is not taken again at once,
// but at the next tick, and its next run stays where it was.
TEST_F(SchedulerDatabaseTest, JobsWhoseNextRunNeverMovesRunOnceEachPerTick) {
  const platform::TDateTime nextRun = platform::Now() - kHour;
  AddJob("J1", true, nextRun);
  AddJob("J2", true, nextRun);
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 500);
  QSignalSpy idle(&scheduler, &TBackupObj::BecameIdle);
  scheduler.CheckForDueJobs();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 1; }, kWait));
  EXPECT_EQ(engine_->Runs().size(), 2u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 2; }, kWait));  // one tick later
  const auto runs = engine_->Runs();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "J1"), 2);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "J2"), 2);
  for (const auto& row : db_.Rows("SELECT NextRun FROM BackupJobs"))
    EXPECT_EQ(row[0], platform::ToIsoText(nextRun)) << "only a recorded run moves it";
}

// A run that never ended in its place (here its session ended during it)
// comes after the other due jobs at the next scheduler's poll, so that a job
// that is cut short every time holds none of them back. A run that ended,
// although it failed, and one whose job's next run moved since, keep the
// database's order.
TEST_F(SchedulerDatabaseTest, ARunCutShortComesAfterTheOtherDueJobs) {
  const std::string connectionString = db_.ConnectionString();
  enum class Then { Nothing, RecordedByHand };
  struct Case {
    const char* name;
    bool cutShort;
    Then then;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"cut short", true, Then::Nothing, {"J2", "J1"}},
      {"cut short, then run by hand", true, Then::RecordedByHand, {"J1", "J2"}},
      {"failed in its place", false, Then::Nothing, {"J1", "J2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Exec("DELETE FROM BackupJobs");
    AddJob("J1", true, platform::Now() - kHour);
    {
      auto engine = std::make_shared<FakeEngine>();
      engine->during = [&](const std::string&, core::TBackupThreadAncestor& thread) {
        while (c.cutShort && !thread.Terminated())
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      };
      TBackupObj first(tray_, std::make_shared<TDatabaseJobFinder>(), engine, 3600000);
      QSignalSpy started(&first, &TBackupObj::JobStarted);
      if (c.cutShort) {
        first.CheckForDueJobs();
        ASSERT_EQ(started.count(), 1);
      } else {
        RunOnePollOf(first, *engine);
        ASSERT_EQ(engine->Runs(), std::vector<std::string>{"J1"});
      }
    }  // the session ends
    if (c.then == Then::RecordedByHand)
      db_.Exec("UPDATE BackupJobs SET NextRun = datetime(NextRun, '+30 minutes')");
    AddJob("J2", true, platform::Now() - kHour);

    engine_ = std::make_shared<FakeEngine>();
    engine_->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
      MoveNextRun(connectionString, jobId);
    };
    TBackupObj next(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
    EXPECT_EQ(RunOnePoll(next), c.order);
  }
}

// The second scheduler polls while the first has read the job as due but not
// started it, or while the first runs it; its settings name the database
// itself, or a link to it in another folder: the job runs once, and polled
// again afterwards, neither takes it, since its run moved its next run on.
TEST_F(SchedulerDatabaseTest, TwoSchedulersOnOneDatabaseRunADueJobOnce) {
  const std::string connectionString = db_.ConnectionString();
  const std::filesystem::path link = home_ / "elsewhere" / "Harnet.db";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(db_.DataFile(), link);
  auto nameDataFile = [](const std::filesystem::path& file) {
    platform::Registry registry(platform::RootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, true));
    registry.WriteString(core::kRegDataFile, file.string());
  };
  for (const bool throughALink : {false, true}) {
    for (const bool duringTheRun : {false, true}) {
      SCOPED_TRACE(std::string(throughALink ? "through a link, " : "") +
                   (duringTheRun ? "during the run" : "between reading and starting"));
      db_.Exec("DELETE FROM BackupJobs");
      AddJob("J1", true, platform::Now() - kHour);
      auto firstFinder = std::make_shared<InterruptedFinder>();
      auto firstEngine = std::make_shared<FakeEngine>();
      auto secondEngine = std::make_shared<FakeEngine>();
      schedulertest::Gate endOfRun;
      firstEngine->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
        if (duringTheRun) endOfRun.Wait();
        MoveNextRun(connectionString, jobId);
      };
      secondEngine->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
        MoveNextRun(connectionString, jobId);
      };
      ui::TTrayIcon secondTray{nullptr, std::make_unique<schedulertest::SilentTray>()};
      secondTray.SetIconOne(pendrick::TrayIconOne());
      TBackupObj first(tray_, firstFinder, firstEngine, 3600000);
      TBackupObj second(secondTray, std::make_shared<TDatabaseJobFinder>(), secondEngine, 3600000);
      auto pollSecond = [&] {
        if (throughALink) nameDataFile(link);
        RunOnePollOf(second, *secondEngine);
        nameDataFile(db_.DataFile());
      };
      if (!duringTheRun) firstFinder->afterReading = pollSecond;
      QSignalSpy firstIdle(&first, &TBackupObj::BecameIdle);
      first.CheckForDueJobs();
      if (duringTheRun) {
        pollSecond();
        endOfRun.Open();
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return firstIdle.count() >= 1; }, kWait));
      EXPECT_EQ(firstEngine->Runs().size() + secondEngine->Runs().size(), 1u);
      RunOnePollOf(first, *firstEngine);
      pollSecond();
      EXPECT_EQ(firstEngine->Runs().size() + secondEngine->Runs().size(), 1u);
    }
  }
  // One lock, beside the database itself.
  EXPECT_FALSE(std::filesystem::exists(link.string() + ".scheduler-lock"));
  EXPECT_EQ(DueJobsLockPath(link), DueJobsLockPath(db_.DataFile()));
}

// The lock sits beside the database under a name of the suite's own, open
// to whoever may open the database; a file of that name is used as it
// stands, and nothing is deleted.
TEST_F(SchedulerDatabaseTest, TheDueJobsLockFileSitsBesideTheDatabase) {
  AddJob("J1", true, platform::Now() - kHour);
  const std::filesystem::path lockFile = db_.DataFile().string() + ".scheduler-lock";
  EXPECT_EQ(DueJobsLockPath(db_.DataFile()), lockFile);
  std::filesystem::permissions(db_.DataFile(), std::filesystem::perms(0640));
  const std::string connectionString = db_.ConnectionString();
  engine_->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
    MoveNextRun(connectionString, jobId);
  };
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
  EXPECT_EQ(RunOnePoll(scheduler), std::vector<std::string>{"J1"});
  ASSERT_TRUE(std::filesystem::is_regular_file(lockFile));
  EXPECT_EQ(std::filesystem::status(lockFile).permissions(), std::filesystem::perms(0640));
  // Beside it, the runs started and not yet ended: none once the poll is over.
  const std::filesystem::path runsFile = db_.DataFile().string() + ".scheduler-runs";
  EXPECT_EQ(StartedRunsPath(db_.DataFile()), runsFile);
  EXPECT_EQ(std::filesystem::status(runsFile).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(testsupport::ReadFile(runsFile), "");

  std::filesystem::remove(lockFile);
  testsupport::WriteFile(lockFile, "kept");
  AddJob("J2", true, platform::Now() - kHour);
  EXPECT_EQ(RunOnePoll(scheduler), (std::vector<std::string>{"J1", "J2"}));
  EXPECT_EQ(testsupport::ReadFile(lockFile), "kept");
}

// Where the lock file cannot be made (a read-only folder; here, since the
// tests may run as root, a link where it would go), no job runs from this
// scheduler, the standard error says why once while the cause lasts, and
// the link stays.
TEST_F(SchedulerDatabaseTest, ALockFileThatCannotBeMadeSkipsThePollAndSaysWhyOnce) {
  AddJob("J1", true, platform::Now() - kHour);
  const std::filesystem::path lockFile = DueJobsLockPath(db_.DataFile());
  std::filesystem::create_symlink(db_.Folder() / "elsewhere", lockFile);
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
  testing::internal::CaptureStderr();
  RunOnePoll(scheduler);
  RunOnePoll(scheduler);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(engine_->Runs().empty());
  EXPECT_EQ(said, "Pendrick: The lock file \"" + lockFile.string() +
                      "\" could not be made (Too many levels of symbolic links). No due job is "
                      "run until the lock file can be used.\n");
  EXPECT_TRUE(std::filesystem::is_symlink(lockFile));
  EXPECT_FALSE(std::filesystem::exists(db_.Folder() / "elsewhere"));
  EXPECT_TRUE(scheduler.Timer().isActive());

  std::filesystem::remove(lockFile);
  EXPECT_EQ(RunOnePoll(scheduler), std::vector<std::string>{"J1"});
}

// Where the runs started cannot be kept, the jobs run all the same, and the
// standard error says why once while the cause lasts.
TEST_F(SchedulerDatabaseTest, StartedRunsThatCannotBeKeptAreSaidOnceAndTheJobsStillRun) {
  AddJob("J1", true, platform::Now() - kHour);
  AddJob("J2", true, platform::Now() - kHour);
  const std::filesystem::path runsFile = StartedRunsPath(db_.DataFile());
  std::filesystem::create_directory(runsFile);
  testsupport::WriteFile(runsFile / "kept", "");
  const std::string connectionString = db_.ConnectionString();
  engine_->during = [&](const std::string& jobId, core::TBackupThreadAncestor&) {
    MoveNextRun(connectionString, jobId);
  };
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
  testing::internal::CaptureStderr();
  const auto runs = RunOnePoll(scheduler);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_TRUE(said.starts_with("Pendrick: ")) << said;
  EXPECT_NE(said.find(runsFile.filename().string()), std::string::npos) << said;
  EXPECT_TRUE(
      said.ends_with(". A job whose run is cut short may keep the other due jobs from running.\n"))
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(std::filesystem::exists(runsFile / "kept"));
}

TEST_F(SchedulerDatabaseTest, ADatabaseThatCannotBeOpenedEndsEachPollIdle) {
  AddJob("J1", true, platform::Now() - kHour);
  testsupport::WriteFile(db_.DataFile(), "this is not a database");
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 3600000);
  RunOnePoll(scheduler);
  EXPECT_TRUE(engine_->Runs().empty());
  EXPECT_TRUE(scheduler.Timer().isActive());
  EXPECT_TRUE(scheduler.StatusForm().StatusLine().text().startsWith(
      "Backup is currently idle.  Next run: "));
}

}  // namespace
