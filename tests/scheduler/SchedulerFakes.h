#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scheduler/TJobEngine.h"
#include "scheduler/TJobFinder.h"
#include "ui/TTrayIcon.h"

namespace schedulertest {

// An engine that records its runs and can be told how a run ends.
class FakeEngine : public pendrick::TJobEngine {
 public:
  enum class Outcome { Success, InitialisationFails, Raises };

  bool InitialiseThread() override {
    std::lock_guard lock(mutex_);
    ++initialisations;
    return outcome != Outcome::InitialisationFails;
  }
  void ReleaseThread() override {
    std::lock_guard lock(mutex_);
    ++releases;
  }
  void RunJob(const std::string& jobId, core::TBackupThreadAncestor& thread) override {
    {
      std::lock_guard lock(mutex_);
      runs.push_back(jobId);
      maxConcurrent = std::max(maxConcurrent, ++concurrent);
    }
    struct Leave {
      FakeEngine& engine;
      ~Leave() {
        std::lock_guard lock(engine.mutex_);
        --engine.concurrent;
      }
    } leave{*this};
    if (during) during(jobId, thread);
    if (outcome == Outcome::Raises) throw std::runtime_error("the engine failed");
  }

  std::vector<std::string> Runs() {
    std::lock_guard lock(mutex_);
    return runs;
  }

  Outcome outcome = Outcome::Success;
  // Runs on the worker inside each job.
  std::function<void(const std::string& jobId, core::TBackupThreadAncestor& thread)> during;
  std::mutex mutex_;
  std::vector<std::string> runs;
  int concurrent = 0;
  int maxConcurrent = 0;
  int initialisations = 0;
  int releases = 0;
};

// A finder with a fixed answer, or a failure.
class FakeFinder : public pendrick::TJobFinder {
 public:
  std::vector<pendrick::TDueJob> FindDueJobs() override {
    ++polls;
    if (fails) throw std::runtime_error("no database");
    return due;
  }
  std::vector<pendrick::TDueJob> due;
  bool fails = false;
  int polls = 0;
};

// A notification area that only counts.
class SilentTray : public ui::TTrayBackend {
 public:
  bool Notify(ui::TNotifyMessage, const ui::TNotifyIconData&) override { return true; }
};

// The database's answer, with something done right after the due jobs were
// read and before one is started: another scheduler's poll, or a change to
// a job.
class InterruptedFinder : public pendrick::TDatabaseJobFinder {
 public:
  std::vector<pendrick::TDueJob> FindDueJobs() override {
    std::vector<pendrick::TDueJob> jobs = TDatabaseJobFinder::FindDueJobs();
    if (afterReading) std::exchange(afterReading, nullptr)();
    return jobs;
  }
  std::function<void()> afterReading;
};

// A gate the GUI thread opens for a worker that waits at it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace schedulertest
