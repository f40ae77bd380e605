#include "scheduler/TJobFinder.h"

#include "core/SchemaUpgrade.h"
#include "core/Settings.h"
#include "platform/Database.h"

namespace pendrick {

std::vector<TDueJob> TDatabaseJobFinder::FindDueJobs() {
  const core::recRegInfo settings = core::LoadRegInfo();
  if (settings.ConnectionString.empty()) return {};

  platform::Connection connection(settings.ConnectionString);
  std::vector<TDueJob> jobs;
  {
    platform::Query query(connection, kDueJobsSql);
    query.SetDateTime("pDate", platform::Now());
    for (query.Open(); !query.Eof(); query.Next()) {
      jobs.push_back(
          {query.FieldByName("JobId").AsString(), query.FieldByName("JobName").AsString()});
    }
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

}  // namespace pendrick
