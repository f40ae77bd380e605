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
  if (!TakeDueJobs(platform::ConnectionStringDataSource(settings.ConnectionString))) return {};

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

void TDatabaseJobFinder::ReleaseDueJobs() noexcept {
  lock_.Release();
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
