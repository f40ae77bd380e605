/*
 * Reads one job's row into a recJobInfo. LoadJobInfo opens its own connection and hands on to
 * ReadJobInfo; a failed open, a failed statement or a missing row raises platform::Exception.
 */
#include "core/JobInfo.h"

#include "core/JobRows.h"

namespace core {

void ReadJobInfo(std::string_view jobId, platform::Connection& connection, recJobInfo& info,
                 TPasswordRead password) {
  // Cleared before anything can raise, so after any failure info holds an empty record.
  info = recJobInfo{};
  std::optional<recJobInfo> row;
  try {
    row = SelectJob(connection, jobId, password);
  } catch (const EStatementFailed&) {
    throw platform::Exception("Opening the query failed");
  }
  if (!row) throw platform::Exception("No record found for the job");
  info = std::move(*row);
}

void LoadJobInfo(std::string_view jobId, std::string_view connectionString, recJobInfo& info,
                 TPasswordRead password) {
  info = recJobInfo{};
  platform::Connection connection;
  try {
    connection.Open(connectionString);
  } catch (const platform::Exception&) {
    throw platform::Exception("Database connection failed");
  }
  ReadJobInfo(jobId, connection, info, password);
}

}  // namespace core
