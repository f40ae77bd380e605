#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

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
#include "tests/scheduler/SchedulerFakes.h"
#include "tests/scheduler/SchedulerFixture.h"

using namespace pendrick;
using schedulertest::FakeEngine;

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
// say) is not taken again at once, nor at the next tick: claiming it moved
// the next run on by the job's schedule before it started.
TEST_F(SchedulerDatabaseTest, AClaimedJobWhoseRunMovesNothingIsNotRunAgain) {
  const platform::TDateTime nextRun = platform::Now() - kHour;
  AddJob("J1", true, nextRun);
  AddJob("J2", true, nextRun);
  TBackupObj scheduler(tray_, std::make_shared<TDatabaseJobFinder>(), engine_, 500);
  QSignalSpy idle(&scheduler, &TBackupObj::BecameIdle);
  scheduler.CheckForDueJobs();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 1; }, kWait));
  EXPECT_EQ(engine_->Runs().size(), 2u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.count() >= 2; }, kWait));  // one tick later
  EXPECT_EQ(engine_->Runs().size(), 2u);
  // Daily jobs: the same time tomorrow.
  for (const auto& row : db_.Rows("SELECT NextRun FROM BackupJobs"))
    EXPECT_EQ(row[0], platform::ToIsoText(nextRun + 1)) << row[0];
}

// A finder whose scheduler lets another scheduler poll between its reading
// of the due jobs and its claim: the narrowest race two schedulers on one
// database can run.
class InterruptedFinder : public TDatabaseJobFinder {
 public:
  bool ClaimJob(const TDueJob& job) override {
    if (beforeClaim) std::exchange(beforeClaim, nullptr)();
    return TDatabaseJobFinder::ClaimJob(job);
  }
  std::function<void()> beforeClaim;
};

TEST_F(SchedulerDatabaseTest, TwoSchedulersOnOneDatabaseRunADueJobOnce) {
  AddJob("J1", true, platform::Now() - kHour);
  auto firstFinder = std::make_shared<InterruptedFinder>();
  auto secondEngine = std::make_shared<FakeEngine>();
  ui::TTrayIcon secondTray{nullptr, std::make_unique<schedulertest::SilentTray>()};
  secondTray.SetIconOne(pendrick::TrayIconOne());
  TBackupObj first(tray_, firstFinder, engine_, 3600000);
  TBackupObj second(secondTray, std::make_shared<TDatabaseJobFinder>(), secondEngine, 3600000);
  // Both have read the job as due; the second claims it first.
  firstFinder->beforeClaim = [&] { RunOnePollOf(second, *secondEngine); };
  RunOnePoll(first);
  EXPECT_EQ(secondEngine->Runs(), std::vector<std::string>{"J1"});
  EXPECT_TRUE(engine_->Runs().empty());
  // Polled again, neither takes it: it is not due until tomorrow.
  RunOnePoll(first);
  RunOnePollOf(second, *secondEngine);
  EXPECT_TRUE(engine_->Runs().empty());
  EXPECT_EQ(secondEngine->Runs().size(), 1u);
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
