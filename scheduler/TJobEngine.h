#pragma once

#include <string>

#include "core/TBackup.h"

namespace pendrick {

// How the scheduler runs one job on its worker thread. The program runs the
// backup engine; tests put a fake engine in its place.
class TJobEngine {
 public:
  virtual ~TJobEngine() = default;
  // Prepares the calling thread for a run (COM on the original system); a
  // false answer means the job is not run.
  virtual bool InitialiseThread() { return true; }
  // Undoes InitialiseThread; called only after it succeeded.
  virtual void ReleaseThread() {}
  // Runs the job to its end on the calling thread, reporting to thread.
  virtual void RunJob(const std::string& jobId, core::TBackupThreadAncestor& thread) = 0;
};

// The backup engine: the whole run happens inside TBackup's constructor. A
// scheduled run, it runs the job only if the job is still due once no other
// run of it is at work.
class TBackupEngine : public TJobEngine {
 public:
  void RunJob(const std::string& jobId, core::TBackupThreadAncestor& thread) override;
};

}  // namespace pendrick
