/*
 * Drives the job scheduler on a Qt test application with the fixture's finder and engine, whose
 * due list and in-run hook each test sets. It checks how a poll turns due jobs into runs one at a
 * time, what the status window and tray icon show meanwhile, and how the scheduler settles back to
 * idle. Most tests call CheckForDueJobs and then wait on the JobStarted, JobEnded or BecameIdle
 * signals, always within a bound. Gates hold the worker at a chosen point so the test can read the
 * window while it waits. The last tests check the main form's tray icon and that closing windows
 * leaves the application loop running.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "platform/DateTime.h"
#include "platform/UiHook.h"
#include "scheduler/BackupObjects.h"
#include "scheduler/TfrmMain.h"
#include "support/QtTestApp.h"
#include "tests/scheduler/SchedulerFakes.h"
#include "ui/TTrayIcon.h"

using namespace pendrick;
using schedulertest::FakeEngine;
using schedulertest::FakeFinder;
using schedulertest::Gate;
using schedulertest::SilentTray;
using ui::NIM_ADD;
using ui::TNotifyIconData;
using ui::TNotifyMessage;
using ui::TTrayBackend;
using ui::TTrayIcon;

namespace {

// Serves both as the QTRY timeout and as the bound of the lineBecomes loop, which steps 10 ms at a
// time.
constexpr int kWait = 20000;  // ms; a bound for the slowest machine, not a timing

// The finder, engine and tray are shared by every scheduler a test makes. TheEndIsReportedOnce
// replaces finder_ and engine_ before each MakeScheduler, so that each case starts its counts from
// zero.
class SchedulerTest : public ::testing::Test {
 protected:
  // The application is prepared before the tray gets its pictures. Both pictures are set because
  // the tests check which one shows while the icon animates.
  void SetUp() override {
    PrepareApplication(testsupport::QtApp());
    tray_.SetIconOne(TrayIconOne());
    tray_.SetIconTwo(TrayIconTwo());
  }

  // A scheduler whose timer does not tick during the test unless asked to.
  std::unique_ptr<TBackupObj> MakeScheduler(int pollInterval = 3600000) {
    // The default of 3600000 ms is one hour, longer than any test waits. Tests that want ticks
    // pass short intervals such as 50, 100 or 300 ms.
    return std::make_unique<TBackupObj>(tray_, finder_, engine_, pollInterval);
  }

  std::shared_ptr<FakeFinder> finder_ = std::make_shared<FakeFinder>();
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  // The tray has no parent and uses a SilentTray backend. The form test builds its own backend
  // instead, so it can record what is added.
  TTrayIcon tray_{nullptr, std::make_unique<SilentTray>()};
};

// The parsed next run must lie one interval after construction: 300000 ms is 300 seconds, and one
// second is 1/86400 of a day. The time is bounded by the clock read before and after, with one
// second of slack either side.
TEST_F(SchedulerTest, StartsIdleWithTheNextPollTimeAndTheFirstPicture) {
  const platform::TDateTime before = platform::Now();
  auto scheduler = MakeScheduler(300000);
  const platform::TDateTime after = platform::Now();
  EXPECT_TRUE(scheduler->Timer().isActive());
  EXPECT_EQ(scheduler->Timer().interval(), 300000);
  // No job runs yet, so the icon does not animate and shows the first picture.
  EXPECT_FALSE(tray_.AnimationTimer().isActive());
  EXPECT_FALSE(tray_.ShowingIconTwo());
  EXPECT_TRUE(tray_.Shown());

  const QString text = scheduler->StatusForm().StatusLine().text();
  const QString prefix = "Backup is currently idle.  Next run: ";
  ASSERT_TRUE(text.startsWith(prefix)) << text.toStdString();
  const platform::TDateTime next = platform::StrToDateTime(text.mid(prefix.size()).toStdString());
  const double second = 1.0 / 86400;
  EXPECT_GE(next, before + 300 * second - second);
  EXPECT_LE(next, after + 300 * second + second);
  EXPECT_EQ(finder_->polls, 0) << "the first poll comes one interval after start";
}

// Once J1 and J2 have both run, the poll that follows finds nothing and the scheduler goes idle. A
// maxConcurrent of 1 shows that the two runs never overlapped.
TEST_F(SchedulerTest, DueJobsRunOneAfterTheOtherThenTheSchedulerIsIdle) {
  finder_->due = {{"J1", "Documents"}, {"J2", "Photos"}};
  // A run moves its job's next run on, as the engine does.
  engine_->during = [this](const std::string& jobId, core::TBackupThreadAncestor&) {
    std::erase_if(finder_->due, [&](const TDueJob& job) { return job.JobId == jobId; });
  };
  auto scheduler = MakeScheduler();
  QSignalSpy ended(scheduler.get(), &TBackupObj::JobEnded);
  QSignalSpy idle(scheduler.get(), &TBackupObj::BecameIdle);
  QStringList started;
  // The line is read as JobStarted is emitted, so each entry records what the window said as that
  // job began.
  QObject::connect(scheduler.get(), &TBackupObj::JobStarted, [&](const QString& jobId) {
    started << jobId + ": " + scheduler->StatusForm().StatusLine().text();
  });

  scheduler->CheckForDueJobs();
  QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, kWait);
  EXPECT_EQ(started, (QStringList{"J1: Running job: Documents", "J2: Running job: Photos"}));
  EXPECT_EQ(engine_->Runs(), (std::vector<std::string>{"J1", "J2"}));
  EXPECT_EQ(engine_->maxConcurrent, 1);
  EXPECT_EQ(ended.count(), 2);
  EXPECT_TRUE(scheduler->StatusForm().StatusLine().text().startsWith(
      "Backup is currently idle.  Next run: "));
  EXPECT_TRUE(scheduler->Timer().isActive());
  EXPECT_FALSE(tray_.AnimationTimer().isActive());
  EXPECT_FALSE(tray_.ShowingIconTwo());
}

// A job name is the database's bytes, which need not be text: the status
// shows them escaped, on one line.
TEST_F(SchedulerTest, TheStatusShowsAJobNameThatIsNotTextEscaped) {
  // The job name holds the byte \xe9, which is not valid UTF-8 on its own, and a line break. The
  // expected text shows them as \xE9 and \n.
  finder_->due = {{"J1", "Caf\xe9\nNuit"}};
  // Emptying the due list during the run keeps the poll after it from starting J1 again.
  engine_->during = [this](const std::string&, core::TBackupThreadAncestor&) {
    finder_->due.clear();
  };
  auto scheduler = MakeScheduler();
  QSignalSpy idle(scheduler.get(), &TBackupObj::BecameIdle);
  QString shown;
  QObject::connect(scheduler.get(), &TBackupObj::JobStarted,
                   [&] { shown = scheduler->StatusForm().StatusLine().text(); });
  scheduler->CheckForDueJobs();
  QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, kWait);
  EXPECT_EQ(shown.toStdString(), "Running job: Caf\\xE9\\nNuit");
}

TEST_F(SchedulerTest, WhileAJobRunsTheTimerIsOffAndTheIconAnimates) {
  finder_->due = {{"J1", "Documents"}};
  Gate started;
  Gate release;
  // This runs on the worker. It reports progress 40, opens started and then blocks on release, so
  // the test reads the scheduler mid-run.
  engine_->during = [&](const std::string&, core::TBackupThreadAncestor& thread) {
    thread.UpdateStatus("Null", 40);
    started.Open();
    release.Wait();
  };
  auto scheduler = MakeScheduler(50);  // a tick would come at once if the timer ran
  QSignalSpy idle(scheduler.get(), &TBackupObj::BecameIdle);
  QSignalSpy ended(scheduler.get(), &TBackupObj::JobEnded);
  scheduler->CheckForDueJobs();
  started.Wait();
  EXPECT_TRUE(scheduler->JobRunning());
  EXPECT_FALSE(scheduler->Timer().isActive());
  EXPECT_TRUE(tray_.AnimationTimer().isActive());
  EXPECT_EQ(scheduler->StatusForm().StatusLine().text(), "Running job: Documents");
  QTRY_COMPARE_WITH_TIMEOUT(scheduler->StatusForm().ProgressBar().value(), 40, kWait);
  // At a 50 ms interval, 200 ms would bring about four ticks. A poll count still at 1 shows the
  // timer stays off while the job runs.
  QTest::qWait(200);  // several would-be ticks
  EXPECT_EQ(finder_->polls, 1);
  EXPECT_EQ(ended.count(), 0);

  // The due list is emptied before release, so the poll after the run goes idle instead of running
  // J1 again.
  finder_->due.clear();
  release.Open();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
  EXPECT_EQ(scheduler->StatusForm().ProgressBar().value(), 0);
  EXPECT_GE(idle.count(), 1);
  EXPECT_FALSE(scheduler->JobRunning());
}

// A run that waits for another run (of its job, or of its archive) looks
// hung by its bar alone: the status line says that it waits, under the
// job's name, until the run goes on.
TEST_F(SchedulerTest, TheStatusSaysWhileTheRunWaitsForAnotherRun) {
  finder_->due = {{"J1", "Documents"}};
  Gate waiting;
  Gate goOn;
  Gate goneOn;
  Gate end;
  // The four gates step the worker along: waiting opens after it reports the waiting text, goOn
  // lets it report its next step, goneOn confirms that, and end lets it finish.
  engine_->during = [&](const std::string&, core::TBackupThreadAncestor& thread) {
    thread.UpdateStatus("Initializing backup....", 0);
    thread.UpdateStatus("Waiting for another run of this job to end....", 0);
    waiting.Open();
    goOn.Wait();
    thread.UpdateStatus("Loading the file list....", 0);
    goneOn.Open();
    end.Wait();
  };
  auto scheduler = MakeScheduler();
  QSignalSpy ended(scheduler.get(), &TBackupObj::JobEnded);
  // The line once it is the expected one, or as it stands after the bound;
  // the worker must not be left waiting at a gate.
  const auto lineBecomes = [&](const QString& expected) {
    for (int waited = 0; waited < kWait; waited += 10) {
      if (scheduler->StatusForm().StatusLine().text() == expected) break;
      QTest::qWait(10);
    }
    return scheduler->StatusForm().StatusLine().text().toStdString();
  };
  scheduler->CheckForDueJobs();
  waiting.Wait();
  // The waiting text appears as a second line under the running line, not in place of it.
  EXPECT_EQ(lineBecomes(QStringLiteral("Running job: Documents\nWaiting for another run of this "
                                       "job to end....")),
            "Running job: Documents\nWaiting for another run of this job to end....");
  goOn.Open();
  goneOn.Wait();
  // Once the run reports a step other than waiting, the extra line goes and only the job's name
  // remains.
  EXPECT_EQ(lineBecomes(QStringLiteral("Running job: Documents")), "Running job: Documents");
  finder_->due.clear();
  end.Open();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
}

// A scheduled run that finds its job no longer due (run by hand while it
// waited for its turn) runs nothing and leaves no log: the status window
// says so under the idle line, until the next run or the next poll.
TEST_F(SchedulerTest, ARunThatFindsItsJobNoLongerDueIsSaidUntilTheNextRunOrPoll) {
  const QString idleLine = "Backup is currently idle.  Next run: ";
  const QString skipped = "Documents: The job is no longer due. The backup will not run";
  const struct {
    const char* what;
    std::vector<TDueJob> due;
  } cases[] = {
      {"nothing else is due, then the timer polls", {{"J1", "Documents"}}},
      {"another job is due", {{"J1", "Documents"}, {"J2", "Photos"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finder_->due = c.due;
    // Every run drops its job from the due list. Only J1 then reports waiting, followed by the
    // no-longer-due status.
    engine_->during = [this](const std::string& jobId, core::TBackupThreadAncestor& thread) {
      std::erase_if(finder_->due, [&](const TDueJob& job) { return job.JobId == jobId; });
      if (jobId != "J1") return;
      thread.UpdateStatus(core::kWaitingForJobStatus, 0);
      thread.UpdateStatus(core::kNoLongerDueStatus, 0);
    };
    // With 300 ms, a timer poll comes soon after the runs. The test waits for two idle lines: one
    // after the runs and one after that poll.
    auto scheduler = MakeScheduler(300);
    QStringList lines;
    const auto keepLine = [&](const QString& when) {
      lines << when + ": " + scheduler->StatusForm().StatusLine().text();
    };
    QObject::connect(scheduler.get(), &TBackupObj::JobStarted,
                     [&](const QString& jobId) { keepLine(jobId); });
    QObject::connect(scheduler.get(), &TBackupObj::BecameIdle, [&] { keepLine("idle"); });
    scheduler->CheckForDueJobs();
    QTRY_VERIFY_WITH_TIMEOUT(lines.filter("idle: ").size() >= 2, kWait);
    // Destroying the scheduler removes its connections, so no further lines are appended while
    // they are checked.
    scheduler.reset();
    // Up to the second idle line: a slow machine may see more ticks.
    for (qsizetype line = 0, idles = 0; line < lines.size(); ++line) {
      if (lines[line].startsWith("idle: ") && ++idles == 2) lines = lines.mid(0, line + 1);
    }

    // The expected count is one start line per due job plus two idle lines. That gives 3 lines for
    // the single-job case (J1, idle, idle) and 4 for two jobs.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.due.size() + 2))
        << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], "J1: Running job: Documents");
    // afterRun is the first kept idle line and afterPoll the second, each split at its line
    // breaks.
    const QStringList afterRun = lines[lines.size() - 2].split('\n');
    const QStringList afterPoll = lines.back().split('\n');
    if (c.due.size() == 1) {
      // Said after the run, gone after the next poll.
      ASSERT_EQ(afterRun.size(), 2) << lines.join(" | ").toStdString();
      EXPECT_TRUE(afterRun[0].startsWith("idle: " + idleLine)) << afterRun[0].toStdString();
      EXPECT_EQ(afterRun[1], skipped);
    } else {
      // The next run takes its place.
      EXPECT_EQ(lines[1], "J2: Running job: Photos");
      EXPECT_EQ(afterRun.size(), 1) << lines.join(" | ").toStdString();
    }
    EXPECT_EQ(afterPoll.size(), 1) << lines.join(" | ").toStdString();
    EXPECT_TRUE(afterPoll[0].startsWith("idle: " + idleLine)) << afterPoll[0].toStdString();
  }
}

TEST_F(SchedulerTest, TheEndIsReportedOnceHoweverTheRunEnds) {
  struct Case {
    const char* name;
    FakeEngine::Outcome outcome;
    // The expected engine_->releases per outcome: 0 when initialisation fails, 1 otherwise.
    int releases;
  };
  for (const Case c : {Case{"success", FakeEngine::Outcome::Success, 1},
                       Case{"initialisation fails", FakeEngine::Outcome::InitialisationFails, 0},
                       Case{"engine raises", FakeEngine::Outcome::Raises, 1}}) {
    SCOPED_TRACE(c.name);
    finder_ = std::make_shared<FakeFinder>();
    engine_ = std::make_shared<FakeEngine>();
    finder_->due = {{"J1", "Documents"}};
    engine_->outcome = c.outcome;
    auto scheduler = MakeScheduler();
    QSignalSpy ended(scheduler.get(), &TBackupObj::JobEnded);
    QSignalSpy idle(scheduler.get(), &TBackupObj::BecameIdle);
    scheduler->CheckForDueJobs();
    QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, kWait);
    QTest::qWait(50);  // room for a second report, were there one
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.value(0).value(0).toString(), "J1");
    EXPECT_EQ(engine_->releases, c.releases);
    // There should be two polls: the one the test asks for and the one made at once on the end
    // report. The hour-long interval rules out a timer tick.
    EXPECT_EQ(finder_->polls, 2) << "the end report polls again at once";
  }
}

// No hook is set, so nothing removes the jobs from the due list. Each tick therefore runs both
// again: J1 and J2, then J1 and J2 after the 300 ms tick.
TEST_F(SchedulerTest, JobsWhoseNextRunNeverMovesRunOncePerTick) {
  finder_->due = {{"J1", "Documents"}, {"J2", "Photos"}};  // the rows never change
  auto scheduler = MakeScheduler(300);
  QSignalSpy idle(scheduler.get(), &TBackupObj::BecameIdle);
  scheduler->CheckForDueJobs();
  QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, kWait);
  EXPECT_EQ(engine_->Runs(), (std::vector<std::string>{"J1", "J2"}));
  QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 2, kWait);  // the next tick
  EXPECT_EQ(engine_->Runs(), (std::vector<std::string>{"J1", "J2", "J1", "J2"}));
}

TEST_F(SchedulerTest, AFailingPollEndsIdleAndTriesAgainAtTheNextTick) {
  finder_->fails = true;
  auto scheduler = MakeScheduler(100);
  QSignalSpy idle(scheduler.get(), &TBackupObj::BecameIdle);
  scheduler->CheckForDueJobs();
  // The idle count is checked right after the call with no waiting, so a failing poll must go idle
  // synchronously and leave the timer running.
  EXPECT_EQ(idle.count(), 1);
  EXPECT_TRUE(scheduler->Timer().isActive());
  EXPECT_FALSE(tray_.AnimationTimer().isActive());
  QTRY_VERIFY_WITH_TIMEOUT(finder_->polls >= 2, kWait);
  EXPECT_TRUE(engine_->Runs().empty());
}

TEST_F(SchedulerTest, TheWorkerRunsOnePriorityStepBelowTheProgram) {
  // errno is cleared first because getpriority can legitimately return -1. gettid gives this
  // thread's id, since Linux applies nice values per thread.
  errno = 0;
  const int programNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  // -100 lies outside the nice range, so this value remaining would show the hook never ran.
  int workerNice = -100;
  finder_->due = {{"J1", "Documents"}};
  engine_->during = [&](const std::string&, core::TBackupThreadAncestor&) {
    workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  };
  auto scheduler = MakeScheduler();
  QSignalSpy ended(scheduler.get(), &TBackupObj::JobEnded);
  scheduler->CheckForDueJobs();
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
  // One step below means a nice value one higher, capped at 19, the highest nice value. The test
  // thread's own nice value must be left unchanged.
  EXPECT_EQ(workerNice, std::min(programNice + 1, 19));
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), programNice);
}

TEST_F(SchedulerTest, EndingTheProgramDuringARunStopsAndWaitsForTheWorker) {
  finder_->due = {{"J1", "Documents"}};
  Gate started;
  bool sawCancel = false;
  // The hook spins until the worker is marked Terminated. reset must therefore set that flag and
  // wait for the hook to return; otherwise sawCancel would still be false when checked.
  engine_->during = [&](const std::string&, core::TBackupThreadAncestor& thread) {
    started.Open();
    while (!thread.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawCancel = true;
  };
  auto scheduler = MakeScheduler();
  scheduler->CheckForDueJobs();
  started.Wait();
  scheduler.reset();
  EXPECT_TRUE(sawCancel);
}

// This backend copies the data of each NIM_ADD message into the caller's vector and reports
// success for every message. The vector must outlive the backend.
class RecordingTray : public TTrayBackend {
 public:
  explicit RecordingTray(std::vector<TNotifyIconData>* adds) : adds_(adds) {}
  bool Notify(TNotifyMessage message, const TNotifyIconData& data) override {
    if (message == NIM_ADD) adds_->push_back(data);
    return true;
  }

 private:
  std::vector<TNotifyIconData>* adds_;
};

// Building the form must add the icon exactly once, with its tip, id 1 and a picture. ViewStatus1
// shows the scheduler's one status window, including after that window has been closed.
TEST_F(SchedulerTest, TheMainFormPutsTheIconUpAndItsMenuShowsTheStatusWindow) {
  std::vector<TNotifyIconData> adds;
  TfrmMain form(finder_, engine_, std::make_unique<RecordingTray>(&adds));
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].Tip, "Harnet job scheduler");
  EXPECT_EQ(adds[0].Id, 1);
  EXPECT_FALSE(adds[0].Icon.isNull());
  EXPECT_EQ(form.TrayIcon().AnimateInterval(), 500);
  EXPECT_EQ(form.TrayIcon().Menu(), &form.TrayMenu());
  EXPECT_EQ(form.ViewStatus1().text(), "View Status");
  EXPECT_FALSE(form.BackupObj().StatusForm().isVisible());

  form.ViewStatus1().trigger();
  EXPECT_TRUE(form.BackupObj().StatusForm().isVisible());
  form.BackupObj().StatusForm().close();
  form.ViewStatus1().trigger();  // the same window again
  EXPECT_TRUE(form.BackupObj().StatusForm().isVisible());
  form.BackupObj().StatusForm().hide();
}

TEST_F(SchedulerTest, ClosingTheStatusWindowOrAMessageBoxDoesNotEndTheProgram) {
  auto scheduler = MakeScheduler();
  // The program's own loop: only that one ends when the last window closes.
  QTimer::singleShot(0, [&] {
    scheduler->ShowStatus();
    scheduler->StatusForm().CloseButton().click();
    EXPECT_FALSE(scheduler->StatusForm().isVisible());
    scheduler->ShowStatus();
    scheduler->StatusForm().close();
  });
  QTimer::singleShot(50, [&] {
    // This is queued before the message box, whose own loop blocks this slot; 50 ms later it
    // closes the box.
    QTimer::singleShot(50, [] {
      if (auto* box = QApplication::activeModalWidget()) box->close();
    });
    platform::Ui().MessageBox("Look", "Ostrel Harnet", platform::MB_OK);
  });
  // 400 ms leaves time for the two earlier steps to finish first.
  QTimer::singleShot(400, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QApplication::exec(), 7) << "the program was ended by a closed window";
}

}  // namespace
