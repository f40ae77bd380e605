#pragma once

#include <string>
#include <vector>

#include "scheduler/DueJobsLock.h"

namespace pendrick {

struct TDueJob {
  std::string JobId;
  std::string JobName;
};

// The poll's question to the job database: which active jobs are due now.
class TJobFinder {
 public:
  virtual ~TJobFinder() = default;
  // The due jobs in the order the database returns them. Raises when the
  // settings, the connection or the query fail.
  virtual std::vector<TDueJob> FindDueJobs() = 0;
  // The scheduler is idle: what it ran of the due jobs has ended, and
  // another scheduler may take them.
  virtual void ReleaseDueJobs() noexcept {}
};

// Loads the settings (which may repair them, ask for the data file, or
// register and start the scheduler), asks the database named there, and
// upgrades its schema when a job is due (a failed upgrade is ignored). It
// reads only while it holds the database's due-jobs lock, and keeps it until
// released: while another scheduler holds it, nothing is due here. A lock
// file that cannot be made is said on the standard error, once while the
// same cause lasts, and nothing is due until it can be made.
class TDatabaseJobFinder : public TJobFinder {
 public:
  std::vector<TDueJob> FindDueJobs() override;
  void ReleaseDueJobs() noexcept override;

 private:
  bool TakeDueJobs(const std::string& database);

  TDueJobsLock lock_;
  std::string lockProblem_;  // the last one said
};

}  // namespace pendrick
