#include "scheduler/BackupObjects.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/DateTimeUtilities.h"
#include "platform/DateTime.h"
#include "ui/NameText.h"

namespace pendrick {

namespace {

// One step below the priority of the program: each Linux thread has its own
// nice value, one higher is one step lower.
void LowerThisThreadOneStep() {
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, thread, std::min(nice + 1, 19));
}

}  // namespace

TBackupThread::TBackupThread(std::string jobId, TBackupObj& owner,
                             std::shared_ptr<TJobEngine> engine)
    : jobId_(std::move(jobId)), owner_(owner), engine_(std::move(engine)) {}

TBackupThread::~TBackupThread() {
  WaitFor();
}

void TBackupThread::Execute() {
  LowerThisThreadOneStep();
  bool initialised = false;
  try {
    initialised = engine_->InitialiseThread();
    if (initialised) engine_->RunJob(jobId_, *this);
  } catch (...) {
    // The engine records its own failures; the scheduler only goes on.
  }
  if (initialised) {
    try {
      engine_->ReleaseThread();
    } catch (...) {
    }
  }
}

void TBackupThread::DoTerminate() {
  TBackupThreadAncestor::DoTerminate();
  // Also when Execute raised: the next poll depends on this report.
  TBackupObj* owner = &owner_;
  QMetaObject::invokeMethod(
      owner, [owner] { owner->JobFinished(); }, Qt::QueuedConnection);
}

void TBackupThread::UpdateStatus(const std::string& text, int percent) {
  // Only the percentage is shown, a wait for another run, which would look
  // like a run that hangs, and a job found no longer due, of which the run
  // leaves no log; the window belongs to the GUI thread.
  TBackupObj* owner = &owner_;
  if (text != "Null") {
    const bool note = core::IsWaitingStatus(text) || text == core::kNoLongerDueStatus;
    if (note || std::exchange(noted_, false)) {
      const QString shown = note ? QString::fromStdString(text) : QString();
      QMetaObject::invokeMethod(
          owner, [owner, shown] { owner->ShowRunStatus(shown); }, Qt::QueuedConnection);
    }
    noted_ = note;
  }
  QMetaObject::invokeMethod(
      owner, [owner, percent] { owner->SetProgress(percent); }, Qt::QueuedConnection);
}

TBackupObj::TBackupObj(ui::TTrayIcon& trayIcon, std::shared_ptr<TJobFinder> finder,
                       std::shared_ptr<TJobEngine> engine, int pollInterval)
    : statusForm_(std::make_unique<TfrmStatus>()),
      trayIcon_(trayIcon),
      finder_(std::move(finder)),
      engine_(std::move(engine)) {
  trayIcon_.SetIconImage(false);
  timer_.setInterval(pollInterval);
  connect(&timer_, &QTimer::timeout, this, &TBackupObj::DoPollTimer);
  ShowIdleStatus();
}

TBackupObj::~TBackupObj() {
  timer_.stop();
  if (thread_) {
    thread_->Terminate();
    thread_->WaitFor();
  }
}

void TBackupObj::ShowStatus() {
  statusForm_->show();
  statusForm_->raise();
}

void TBackupObj::DoPollTimer() {
  runSinceTick_.clear();
  skippedRun_.clear();
  CheckForDueJobs();
}

void TBackupObj::CheckForDueJobs() {
  timer_.stop();
  trayIcon_.StartAnimation();
  bool started = false;
  try {
    for (const TDueJob& job : finder_->FindDueJobs()) {
      if (runSinceTick_.count(job.JobId)) continue;
      // The name is the database's bytes: shown escaped where they are not text.
      runningJobName_ = ui::NameText(job.JobName);
      statusForm_->SetStatus(QStringLiteral("Running job: ") + runningJobName_);
      skippedRun_.clear();
      runSinceTick_.insert(job.JobId);
      runningJobId_ = job.JobId;
      finder_->RunStarting(job);
      thread_ = std::make_unique<TBackupThread>(job.JobId, *this, engine_);
      thread_->Start();
      started = true;
      emit JobStarted(QString::fromStdString(job.JobId));
      break;
    }
  } catch (...) {
    // Settings, connection or query failed: try again at the next tick.
    thread_.reset();
    started = false;
  }
  if (!started) {
    // Idle: another scheduler on the same database may take the due jobs.
    finder_->ReleaseDueJobs();
    ShowIdleStatus();
  }
}

void TBackupObj::ShowIdleStatus() {
  trayIcon_.StopAnimation();
  trayIcon_.SetIconImage(false);
  timer_.start();
  platform::TDateTime nextPoll = platform::Now();
  core::IncrementDateTime(nextPoll, "sec", timer_.interval() / 1000);
  statusForm_->SetStatus(QStringLiteral("Backup is currently idle.  Next run: ") +
                         QString::fromStdString(platform::DateTimeToStr(nextPoll)) +
                         (skippedRun_.isEmpty() ? QString() : QStringLiteral("\n") + skippedRun_));
  emit BecameIdle();
}

void TBackupObj::JobFinished() {
  if (thread_) {
    thread_->WaitFor();
    thread_.reset();
  }
  finder_->RunEnded(runningJobId_);
  // The run deleted its log: the window is all that says why it ran nothing.
  skippedRun_ = runNote_ == QLatin1String(core::kNoLongerDueStatus)
                    ? runningJobName_ + QStringLiteral(": ") + runNote_
                    : QString();
  runNote_.clear();
  const QString jobId = QString::fromStdString(runningJobId_);
  runningJobId_.clear();
  statusForm_->SetStatus(QStringLiteral("Backup is currently idle"));
  statusForm_->SetProgress(0);
  emit JobEnded(jobId);
  CheckForDueJobs();
}

void TBackupObj::SetProgress(int percent) {
  statusForm_->SetProgress(percent);
}

void TBackupObj::ShowRunStatus(const QString& note) {
  if (!thread_) return;  // the run's end came first
  runNote_ = note;
  statusForm_->SetStatus(QStringLiteral("Running job: ") + runningJobName_ +
                         (note.isEmpty() ? QString() : QStringLiteral("\n") + note));
}

}  // namespace pendrick
