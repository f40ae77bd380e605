#include "scheduler/TJobFinder.h"

#include <cstdio>

#include "core/JobRows.h"
#include "core/SchemaUpgrade.h"
#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/Exception.h"

namespace pendrick {

std::vector<TDueJob> TDatabaseJobFinder::FindDueJobs() {
  const core::recRegInfo settings = core::LoadRegInfo();
  if (settings.ConnectionString.empty()) return {};
  const std::string database = platform::ConnectionStringDataSource(settings.ConnectionString);
  if (!TakeDueJobs(database)) return {};

  platform::Connection connection(settings.ConnectionString);
  std::vector<TDueJob> jobs;
  for (core::TDueJobRow& job : core::SelectDueJobs(connection, platform::Now()))
    jobs.push_back({std::move(job.JobId), std::move(job.JobName), std::move(job.NextRun)});
  startedRunsFile_ = StartedRunsPath(database);
  startedRuns_ = ReadStartedRuns(startedRunsFile_);
  ForgetRunsNotCutShort(startedRuns_, jobs);
  jobs = CutShortLast(std::move(jobs), startedRuns_);
  if (!jobs.empty()) {
    try {
      core::UpgradeSchema(connection);
    } catch (...) {
      // The job runs on the schema it has.
    }
  }
  return jobs;
}

void TDatabaseJobFinder::ReleaseDueJobs() noexcept {
  lock_.Release();
}

void TDatabaseJobFinder::RunStarting(const TDueJob& job) noexcept {
  if (startedRunsFile_.empty()) return;
  try {
    startedRuns_[job.JobId] = job.NextRun;
  } catch (...) {
    return;
  }
  KeepStartedRuns();
}

void TDatabaseJobFinder::RunEnded(const std::string& jobId) noexcept {
  if (startedRunsFile_.empty() || startedRuns_.erase(jobId) == 0) return;
  KeepStartedRuns();
}

void TDatabaseJobFinder::KeepStartedRuns() noexcept {
  try {
    WriteStartedRuns(startedRunsFile_, startedRuns_);
    startedRunsProblem_.clear();
  } catch (const std::exception& error) {
    // The job runs all the same; only, were it cut short, it would come
    // first again at the next poll.
    if (startedRunsProblem_ != error.what()) {
      startedRunsProblem_ = error.what();
      std::fprintf(stderr,
                   "Pendrick: %s. A job whose run is cut short may keep the other due jobs "
                   "from running.\n",
                   startedRunsProblem_.c_str());
    }
  }
}

bool TDatabaseJobFinder::TakeDueJobs(const std::string& database) {
  try {
    const bool taken = lock_.Take(database);
    lockProblem_.clear();
    return taken;
  } catch (const platform::EInOutError& error) {
    // The poll has no log of its own, and no job runs here until this is
    // mended: the session's log hears of it.
    if (lockProblem_ != error.what()) {
      lockProblem_ = error.what();
      std::fprintf(stderr, "Pendrick: %s. No due job is run until the lock file can be used.\n",
                   lockProblem_.c_str());
    }
    return false;
  }
}

}  // namespace pendrick
