#pragma once

#include <string>
#include <vector>

#include "scheduler/DueJobsLock.h"
#include "scheduler/StartedRuns.h"

namespace pendrick {

struct TDueJob {
  std::string JobId;
  std::string JobName;
  std::string NextRun = {};  // as the row stores it
};

// The poll's question to the job database: which active jobs are due now.
class TJobFinder {
 public:
  virtual ~TJobFinder() = default;
  // The due jobs in the order the database returns them, except that a job
  // whose last run was cut short comes after the others. Raises when the
  // settings, the connection or the query fail.
  virtual std::vector<TDueJob> FindDueJobs() = 0;
  // The scheduler is idle: what it ran of the due jobs has ended, and
  // another scheduler may take them.
  virtual void ReleaseDueJobs() noexcept {}
  // A run of job starts, and a run of the job started earlier ended in its
  // place (also when it failed): a run that starts and never ends was cut
  // short.
  virtual void RunStarting(const TDueJob& /*job*/) noexcept {}
  virtual void RunEnded(const std::string& /*jobId*/) noexcept {}
};

// Loads the settings (which may repair them, ask for the data file, or
// register and start the scheduler), asks the database named there, and
// upgrades its schema when a job is due (a failed upgrade is ignored). It
// reads only while it holds the database's due-jobs lock, and keeps it until
// released: while another scheduler holds it, nothing is due here. A lock
// file that cannot be made is said on the standard error, once while the
// same cause lasts, and nothing is due until it can be made. A job whose
// last run was cut short comes after the other due jobs; the runs started
// are kept beside the database for that, and a list that cannot be written
// is said on the standard error in the same way, while the jobs still run.
class TDatabaseJobFinder : public TJobFinder {
 public:
  std::vector<TDueJob> FindDueJobs() override;
  void ReleaseDueJobs() noexcept override;
  void RunStarting(const TDueJob& job) noexcept override;
  void RunEnded(const std::string& jobId) noexcept override;

 private:
  bool TakeDueJobs(const std::string& database);
  void KeepStartedRuns() noexcept;

  TDueJobsLock lock_;
  std::string lockProblem_;  // the last one said
  std::filesystem::path startedRunsFile_;
  TStartedRuns startedRuns_;
  std::string startedRunsProblem_;  // the last one said
};

}  // namespace pendrick
