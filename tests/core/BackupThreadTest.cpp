/*
 * Exercises the lifecycle of core::TBackupThreadAncestor through two subclasses: one records the
 * thread its body ran on and whether the terminate hook fired, the other frees itself when done.
 * Each test starts the thread, waits for it, then checks Finished, FatalError, how often
 * OnTerminate ran and the shared cancel flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/TBackup.h"

namespace {

class RecordingThread : public core::TBackupThreadAncestor {
 public:
  explicit RecordingThread(bool raise = false) : raise_(raise) {}
  // Waiting here keeps the worker from writing executedOn or terminateSeen into a destroyed
  // object; the second test shows WaitFor returns at once on a thread that was never started.
  ~RecordingThread() override { WaitFor(); }

  std::thread::id executedOn;
  std::atomic<bool> terminateSeen{false};

 protected:
  void Execute() override {
    executedOn = std::this_thread::get_id();
    if (raise_) throw std::runtime_error("worker failed");
  }
  // Calls the base so OnTerminate still runs; the first test expects exactly one OnTerminate call
  // per run.
  void DoTerminate() override {
    terminateSeen = true;
    TBackupThreadAncestor::DoTerminate();
  }

 private:
  bool raise_;
};

TEST(BackupThread, RunsTheBodyOnItsOwnThreadThenTheEndReport) {
  // Both outcomes must reach the end report: a throw from Execute is kept as FatalError's text
  // instead of leaving the thread.
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "body raises" : "body returns");
    RecordingThread thread(raise);
    std::atomic<int> onTerminateCalls{0};
    thread.OnTerminate = [&] { ++onTerminateCalls; };
    EXPECT_FALSE(thread.Finished());
    thread.Start();
    thread.Start();  // a second start is ignored
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_NE(thread.executedOn, std::this_thread::get_id());
    EXPECT_TRUE(thread.terminateSeen);
    EXPECT_EQ(onTerminateCalls, 1);
    EXPECT_EQ(thread.FatalError(), raise ? "worker failed" : "");
  }
}

TEST(BackupThread, WaitForWithoutStartReturns) {
  RecordingThread thread;
  thread.WaitFor();
  EXPECT_FALSE(thread.Finished());
}

TEST(BackupThread, TerminateOnlyRaisesTheSharedCancelFlag) {
  RecordingThread thread;
  auto flag = thread.CancelFlag();
  ASSERT_TRUE(flag);
  EXPECT_FALSE(thread.Terminated());
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(flag->IsCancelled());
}

// A self-freeing thread ends and deletes itself; AddressSanitizer reports a
// leak or a use after free if either goes wrong.
class SelfFreeingThread : public core::TBackupThreadAncestor {
 public:
  explicit SelfFreeingThread(std::promise<void>& destroyed) : destroyed_(destroyed) {
    FreeOnTerminate = true;
  }
  ~SelfFreeingThread() override { destroyed_.set_value(); }

 protected:
  void Execute() override { UpdateStatus("Null", 50); }

 private:
  std::promise<void>& destroyed_;
};

// The destructor fulfils the promise, so the 30-second wait only succeeds if the thread deleted
// itself.
TEST(BackupThread, FreeOnTerminateDeletesItselfOnItsThread) {
  std::promise<void> destroyed;
  auto done = destroyed.get_future();
  (new SelfFreeingThread(destroyed))->Start();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
