#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/JobRows.h"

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
  // Claims the job's due run for this scheduler, so that another scheduler
  // polling the same database skips it: false when another one claimed it
  // first. Raises when the database cannot be written.
  virtual bool ClaimJob(const TDueJob&) { return true; }
};

// Loads the settings (which may repair them, ask for the data file, or
// register and start the scheduler), asks the database named there, and
// upgrades its schema when a job is due (a failed upgrade is ignored). A
// claim moves the job's next run on as the run itself would, guarded by the
// value the poll read: of two schedulers, exactly one wins.
class TDatabaseJobFinder : public TJobFinder {
 public:
  std::vector<TDueJob> FindDueJobs() override;
  bool ClaimJob(const TDueJob& job) override;

 private:
  std::string connectionString_;  // of the last poll
  // The due runs of the last poll as read, which a claim compares with.
  std::map<std::string, core::TDueRun> dueRuns_;
};

}  // namespace pendrick
