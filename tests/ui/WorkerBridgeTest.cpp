/*
 * Tests TWorkerBridge, which runs a job on a worker thread and passes its status reports and its
 * end to the GUI thread as signals tagged with a run token. The fixture records both signals.
 * Their slots run only when a test turns the event loop, through PumpUntil or processEvents. The
 * tests cover several cases: a cancelled run's late reports and end are dropped; reports are
 * queued in order without blocking the worker; an exception becomes the run's error text;
 * WaitForRuns keeps events flowing; and a reporter copy that outlives its bridge delivers nothing.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/QtScriptedUi.h"
#include "ui/TWorkerBridge.h"

using ui::TWorkerBridge;

namespace {

// Turns the event loop until done() or a long while has passed.
bool PumpUntil(const std::function<bool()>& done) {
  // After 20 seconds it returns false, so the caller's ASSERT fails instead of hanging. Each pass
  // processes events for up to 10 ms, then sleeps 1 ms.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Spins without turning the event loop, so signals posted to the GUI thread stay queued meanwhile.
void WaitFor(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class WorkerBridge : public ::testing::Test {
 protected:
  WorkerBridge() {
    testsupport::QtApp();
    // With the bridge as context object, the slots run in the bridge's thread and are disconnected
    // when the bridge is destroyed.
    QObject::connect(&bridge, &TWorkerBridge::StatusChanged, &bridge,
                     [this](quint64 token, const QString& text, int percent) {
                       statuses.push_back({token, text, percent});
                     });
    QObject::connect(&bridge, &TWorkerBridge::RunEnded, &bridge,
                     [this](quint64 token, const QString& error) {
                       ends.push_back({token, error});
                     });
  }

  struct Status {
    quint64 token;
    QString text;
    int percent;
  };
  struct End {
    quint64 token;
    QString error;
  };
  TWorkerBridge bridge;
  std::vector<Status> statuses;
  std::vector<End> ends;
};

// The first run is cancelled while it still runs. A second run starts, then the first is released.
// The first run's later status and its end must not be delivered, and must not end the second run.
TEST_F(WorkerBridge, TheLateEndOfACancelledRunNeverEndsTheRunAfterIt) {
  std::atomic<bool> releaseFirst{false};
  std::atomic<bool> firstSawCancel{false};
  const auto first = bridge.Start([&](const TWorkerBridge::TReporter& run) {
    run.Status("Backing up /home", 10);
    WaitFor(releaseFirst);
    firstSawCancel = run.Cancelled();
    run.Status("Still backing up /home", 50);
  });
  ASSERT_TRUE(PumpUntil([&] { return !statuses.empty(); }));
  // Cancel returns true and Running turns false at once, though the first worker thread is still
  // alive.
  EXPECT_TRUE(bridge.Cancel());
  EXPECT_FALSE(bridge.Running());

  std::atomic<bool> releaseSecond{false};
  const auto second = bridge.Start([&](const TWorkerBridge::TReporter& run) {
    run.Status("Second run", 20);
    WaitFor(releaseSecond);
  });
  EXPECT_NE(first, second);
  // The first run ends now, while the second goes on: its end comes late.
  releaseFirst = true;
  // LiveWorkers falls to 1 when the first thread exits. The extra processEvents calls give any
  // signal it posted a chance to arrive.
  ASSERT_TRUE(PumpUntil([&] { return bridge.LiveWorkers() == 1; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(firstSawCancel);
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(bridge.Running());
  EXPECT_EQ(bridge.CurrentToken(), second);

  releaseSecond = true;
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  bridge.WaitForRuns();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].token, second);
  EXPECT_TRUE(ends[0].error.isEmpty());
  EXPECT_FALSE(bridge.Running());
  // Only two statuses arrive: the first run's 50% report came after its cancel and was dropped.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].token, first);
  EXPECT_EQ(statuses[0].text, "Backing up /home");
  EXPECT_EQ(statuses[0].percent, 10);
  EXPECT_EQ(statuses[1].token, second);
  EXPECT_EQ(statuses[1].text, "Second run");
}

// The worker sends five reports (0, 25, 50, 75, 100) and throws, all before the GUI thread
// processes any events. Nothing is recorded until the loop turns, which shows reports are queued
// rather than waited on. The exception's message becomes the RunEnded error.
TEST_F(WorkerBridge, ReportsArriveInOrderWithoutHoldingTheWorkerAndAFailureEndsTheRun) {
  std::atomic<bool> workerDone{false};
  bridge.Start([&](const TWorkerBridge::TReporter& run) {
    for (int percent = 0; percent <= 100; percent += 25) run.Status("Null", percent);
    workerDone = true;
    throw std::runtime_error("Connection to the database failed.");
  });
  // The worker finishes without the GUI thread turning its loop once.
  WaitFor(workerDone);
  EXPECT_TRUE(statuses.empty());
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  ASSERT_EQ(statuses.size(), 5u);
  for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i].percent, int(i) * 25);
  EXPECT_EQ(ends[0].error, "Connection to the database failed.");
}

// The cancelled worker shows a message box on its way out, and the GUI scope answers it on the GUI
// thread. WaitForRuns must process events while it waits, or the worker and the waiting thread
// would block each other. A cancelled run sends no RunEnded.
TEST_F(WorkerBridge, WaitingForACancelledRunStillAnswersItsQuestion) {
  testsupport::GuiScriptedUiScope user;
  user->Answer(platform::IDOK);
  std::atomic<bool> started{false};
  bridge.Start([&](const TWorkerBridge::TReporter& run) {
    started = true;
    while (!run.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A question on the way out, answered on the GUI thread.
    platform::ShowMessage("The run was stopped.");
  });
  WaitFor(started);
  bridge.Cancel();
  bridge.WaitForRuns();  // would hang if it did not turn the event loop
  EXPECT_EQ(bridge.LiveWorkers(), 0);
  EXPECT_EQ(user->Texts(), std::vector<std::string>{"The run was stopped."});
  EXPECT_TRUE(ends.empty());
}

// The reporter is copied into a thread that outlives the bridge. Its Status call after the bridge
// is destroyed still returns, as reported shows. The later processEvents calls then have no bridge
// to deliver anything to.
TEST_F(WorkerBridge, ReportsOfAWorkerThatOutlivesItsBridgeGoNowhere) {
  std::atomic<bool> release{false};
  std::atomic<bool> reported{false};
  std::thread outlive;
  {
    TWorkerBridge shortLived;
    shortLived.Start([&](const TWorkerBridge::TReporter& run) {
      // The reporter is handed to a thread of its own that lives on.
      outlive = std::thread([run, &release, &reported] {
        WaitFor(release);
        run.Status("too late", 99);
        reported = true;
      });
    });
    shortLived.WaitForRuns();
  }
  release = true;
  outlive.join();
  EXPECT_TRUE(reported);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

}  // namespace
