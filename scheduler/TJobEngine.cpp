/*
 * Runs a scheduled backup by constructing TBackup, which performs the whole run.
 */
#include "scheduler/TJobEngine.h"

namespace pendrick {

void TBackupEngine::RunJob(const std::string& jobId, core::TBackupThreadAncestor& thread) {
  core::TBackup backup(jobId, &thread, core::TRunKind::Scheduled);
}

}  // namespace pendrick
