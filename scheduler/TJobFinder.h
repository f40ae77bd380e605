#pragma once

#include <string>
#include <vector>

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
};

// Loads the settings (which may repair them, ask for the data file, or
// register and start the scheduler), asks the database named there, and
// upgrades its schema when a job is due (a failed upgrade is ignored).
class TDatabaseJobFinder : public TJobFinder {
 public:
  std::vector<TDueJob> FindDueJobs() override;
};

}  // namespace pendrick
