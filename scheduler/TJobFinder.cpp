#include "scheduler/TJobFinder.h"

#include "core/DateTimeUtilities.h"
#include "core/JobRows.h"
#include "core/SchemaUpgrade.h"
#include "core/Settings.h"
#include "platform/Database.h"

namespace pendrick {

std::vector<TDueJob> TDatabaseJobFinder::FindDueJobs() {
  const core::recRegInfo settings = core::LoadRegInfo();
  connectionString_ = settings.ConnectionString;
  dueRuns_.clear();
  if (settings.ConnectionString.empty()) return {};

  platform::Connection connection(settings.ConnectionString);
  std::vector<TDueJob> jobs;
  for (core::TDueRun& run : core::SelectDueRuns(connection, platform::Now())) {
    jobs.push_back({run.JobId, run.JobName});
    dueRuns_.insert_or_assign(run.JobId, std::move(run));
  }
  if (!jobs.empty()) {
    try {
      core::UpgradeSchema(connection);
    } catch (...) {
      // The job runs on the schema it has.
    }
  }
  return jobs;
}

bool TDatabaseJobFinder::ClaimJob(const TDueJob& job) {
  const auto found = dueRuns_.find(job.JobId);
  if (found == dueRuns_.end()) return false;
  const core::TDueRun& run = found->second;
  // Moved on as the run itself would move it (a schedule that cannot
  // advance gives a day from now), so the run finds it moved already.
  bool valid = true;
  const platform::TDateTime nextRun =
      core::NextRunTime(run.NextRun, run.SchedType, run.SchedCount, platform::Now(), valid);
  platform::Connection connection(connectionString_);
  return core::ClaimDueRun(connection, run, nextRun);
}

}  // namespace pendrick
