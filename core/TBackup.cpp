#include "core/TBackup.h"

#include <exception>
#include <utility>

namespace core {

// ---------------------------------------------------------------------------
// TBackupThreadAncestor

TBackupThreadAncestor::TBackupThreadAncestor()
    : cancel_(std::make_shared<platform::CancelFlag>()) {}

TBackupThreadAncestor::~TBackupThreadAncestor() {
  // A self-freeing thread is destroyed on its own thread after detaching; any
  // other thread that is still joinable was owned and must be waited for.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void TBackupThreadAncestor::Start() {
  if (started_.exchange(true)) return;
  // Read the flag before the thread exists: a self-freeing thread may be gone
  // before std::thread's constructor even returns here.
  const bool freeOnTerminate = FreeOnTerminate;
  std::thread worker(&TBackupThreadAncestor::Run, this);
  if (freeOnTerminate) {
    worker.detach();
  } else {
    thread_ = std::move(worker);
  }
}

void TBackupThreadAncestor::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string TBackupThreadAncestor::FatalError() const {
  // Only meaningful once the thread has finished, which orders the write.
  return Finished() ? fatalError_ : std::string();
}

void TBackupThreadAncestor::UpdateStatus(const std::string&, int) {}

void TBackupThreadAncestor::DoTerminate() {
  if (OnTerminate) OnTerminate();
}

void TBackupThreadAncestor::Run() {
  try {
    Execute();
  } catch (const std::exception& error) {
    fatalError_ = error.what();
  } catch (...) {
    fatalError_ = "Unknown exception";
  }
  try {
    DoTerminate();
  } catch (...) {
    // The end report must not take the process down with it.
  }
  const bool freeOnTerminate = FreeOnTerminate;
  finished_.store(true, std::memory_order_release);
  if (freeOnTerminate) delete this;
}

// ---------------------------------------------------------------------------
// TBackup

TBackup::TBackup(const std::string& jobId, TBackupThreadAncestor* thread) : FThread(thread) {
  RunJob(jobId);
}

TBackup::~TBackup() = default;

void TBackup::UpdateStatus(const std::string& text, int percent) {
  if (FThread != nullptr) FThread->UpdateStatus(text, percent);
}

void TBackup::RunJob(const std::string&) {
  UpdateStatus("Initializing backup....", 0);
  FWarnings = 0;
  FErrors = 0;
  FArchiveFile = "None";
  status_ = "Incomplete";
}

}  // namespace core
