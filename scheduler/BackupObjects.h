#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <set>
#include <string>

#include "core/TBackup.h"
#include "scheduler/TJobEngine.h"
#include "scheduler/TJobFinder.h"
#include "scheduler/TfrmStatus.h"
#include "ui/TTrayIcon.h"

namespace pendrick {

class TBackupObj;

// The worker that runs one job, one priority step below the program. Its
// progress and its end go to the scheduler as queued calls, in order; the
// end is reported exactly once, however the run ended.
class TBackupThread : public core::TBackupThreadAncestor {
 public:
  TBackupThread(std::string jobId, TBackupObj& owner, std::shared_ptr<TJobEngine> engine);
  ~TBackupThread() override;

  void UpdateStatus(const std::string& text, int percent) override;

 protected:
  void Execute() override;
  void DoTerminate() override;

 private:
  std::string jobId_;
  TBackupObj& owner_;
  std::shared_ptr<TJobEngine> engine_;
  // The run's last status is shown under the job's name (worker thread
  // only).
  bool noted_ = false;
};

// The scheduler: every poll interval it asks for due jobs and runs the first
// one on a worker; when that ends it asks again at once, so that due jobs
// run back to back, each job at most once between two timer ticks.
class TBackupObj : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollInterval = 300000;  // five minutes

  TBackupObj(ui::TTrayIcon& trayIcon, std::shared_ptr<TJobFinder> finder,
             std::shared_ptr<TJobEngine> engine, int pollInterval = kPollInterval);
  // Asks a running job to stop and waits for its worker.
  ~TBackupObj() override;

  // The poll.
  void CheckForDueJobs();
  void ShowStatus();

  TfrmStatus& StatusForm() { return *statusForm_; }
  const QTimer& Timer() const { return timer_; }
  bool JobRunning() const { return thread_ != nullptr; }

 signals:
  // For whoever watches the scheduler: a job started, a job's end was
  // reported, the scheduler became idle.
  void JobStarted(const QString& jobId);
  void JobEnded(const QString& jobId);
  void BecameIdle();

 private:
  friend class TBackupThread;

  void DoPollTimer();
  void ShowIdleStatus();
  void JobFinished();
  void SetProgress(int percent);
  // The running job's line, with what it waits for when it waits, or that
  // its job is no longer due.
  void ShowRunStatus(const QString& note);

  std::unique_ptr<TfrmStatus> statusForm_;
  ui::TTrayIcon& trayIcon_;
  std::shared_ptr<TJobFinder> finder_;
  std::shared_ptr<TJobEngine> engine_;
  std::unique_ptr<TBackupThread> thread_;
  std::string runningJobId_;
  QString runningJobName_;
  // What the running job's line says under its name.
  QString runNote_;
  // A run that found its job no longer due, with its job's name: said under
  // the idle line until the next run or the next tick's poll.
  QString skippedRun_;
  QTimer timer_;
  // Jobs run since the last timer tick: the poll that follows a job's end
  // passes them over, so a job whose next run did not move (its run failed
  // before it could update the row) cannot run back to back for ever.
  std::set<std::string> runSinceTick_;
};

}  // namespace pendrick
