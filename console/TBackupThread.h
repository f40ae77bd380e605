#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/TBackup.h"

namespace console {

class TfrmMain;

// How a run ended: it ran to its end, whatever its result; it ran to its
// end and archived (its archive written whole and recorded); or a cancel
// stopped it before it had recorded anything.
enum class TRunEnd { Ended, Archived, Stopped };

// How the console's worker runs one job; tests put a fake engine in the
// place of the backup engine.
using TRunEngine =
    std::function<TRunEnd(const std::string& jobId, core::TBackupThreadAncestor& thread)>;

// The backup engine: the whole run happens inside TBackup's constructor.
TRunEnd RunBackupEngine(const std::string& jobId, core::TBackupThreadAncestor& thread);

// The worker of a run started from the console. Its status and its end go to
// the main window as queued calls, in the order sent, each marked with the
// run's token, so that the window can drop what a cancelled run still says.
// The object does not free itself; the window releases it once the thread
// has ended.
class TBackupThread : public core::TBackupThreadAncestor {
 public:
  // Sets the window's running flag, then starts the thread (through start,
  // which tests replace to make the start fail).
  TBackupThread(std::string jobId, TfrmMain& mainForm, int token, TRunEngine engine,
                const std::function<void(core::TBackupThreadAncestor&)>& start = {});
  ~TBackupThread() override;

  void UpdateStatus(const std::string& text, int percent) override;
  int Token() const { return FToken; }
  const std::string& JobId() const { return FJobId; }
  // Whether a cancel stopped the run; read once its end has been reported.
  bool Stopped() const { return End() == TRunEnd::Stopped; }
  // Whether the run archived; read once its end has been reported.
  bool Archived() const { return End() == TRunEnd::Archived; }

 protected:
  void Execute() override;
  void DoTerminate() override;

 private:
  TfrmMain* FMainForm;
  std::string FJobId;
  int FToken;
  TRunEngine FEngine;
  TRunEnd End() const { return FEnd.load(std::memory_order_acquire); }

  std::atomic<TRunEnd> FEnd{TRunEnd::Ended};
};

}  // namespace console
