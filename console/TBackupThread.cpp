#include "console/TBackupThread.h"

#include <QMetaObject>

#include "console/TfrmMain.h"

namespace console {

TRunEnd RunBackupEngine(const std::string& jobId, core::TBackupThreadAncestor& thread) {
  core::TBackup backup(jobId, &thread);
  // A cancel that came once the archive was complete stopped nothing: that
  // run was recorded as it ended.
  if (backup.Cancelled() && !backup.Recorded()) return TRunEnd::Stopped;
  return backup.Archived() ? TRunEnd::Archived : TRunEnd::Ended;
}

TBackupThread::TBackupThread(std::string jobId, TfrmMain& mainForm, int token, TRunEngine engine,
                             const std::function<void(core::TBackupThreadAncestor&)>& start)
    : FMainForm(&mainForm), FJobId(std::move(jobId)), FToken(token), FEngine(std::move(engine)) {
  FMainForm->FBackupRunning = true;
  if (start) {
    start(*this);
  } else {
    Start();
  }
}

TBackupThread::~TBackupThread() {
  WaitFor();
}

void TBackupThread::Execute() {
  try {
    const TRunEnd end = (FEngine ? FEngine : TRunEngine(RunBackupEngine))(FJobId, *this);
    FEnd.store(end, std::memory_order_release);
  } catch (...) {
    // The engine records its own failures in the run log and the history;
    // the end is reported all the same.
  }
}

void TBackupThread::DoTerminate() {
  TBackupThreadAncestor::DoTerminate();
  // The window is the call's context: a window that is gone drops it. The
  // window waits for its threads before it goes.
  TfrmMain* form = FMainForm;
  const int token = FToken;
  TBackupThread* self = this;
  QMetaObject::invokeMethod(
      form, [form, token, self] { form->BackupFinished(token, self); }, Qt::QueuedConnection);
}

void TBackupThread::UpdateStatus(const std::string& text, int percent) {
  TfrmMain* form = FMainForm;
  const int token = FToken;
  QMetaObject::invokeMethod(
      form, [form, token, text, percent] { form->ShowBackupStatus(token, text, percent); },
      Qt::QueuedConnection);
}

}  // namespace console
