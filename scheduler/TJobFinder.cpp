#include "scheduler/TJobFinder.h"

#include "core/JobRows.h"
#include "core/SchemaUpgrade.h"
#include "core/Settings.h"
#include "platform/Database.h"

namespace pendrick {

std::vector<TDueJob> TDatabaseJobFinder::FindDueJobs() {
  const core::recRegInfo settings = core::LoadRegInfo();
  if (settings.ConnectionString.empty()) return {};

  platform::Connection connection(settings.ConnectionString);
  std::vector<TDueJob> jobs;
  for (core::TJobName& job : core::SelectDueJobs(connection, platform::Now()))
    jobs.push_back({std::move(job.JobId), std::move(job.JobName)});
  if (!jobs.empty()) {
    try {
      core::UpgradeSchema(connection);
    } catch (...) {
      // The job runs on the schema it has.
    }
  }
  return jobs;
}

}  // namespace pendrick
