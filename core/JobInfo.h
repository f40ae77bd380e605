#pragma once

#include <string>
#include <string_view>

#include "platform/Database.h"
#include "platform/DateTime.h"

namespace core {

// One row of "BackupJobs", fields in the order of its columns, with the
// archive password already unscrambled.
struct recJobInfo {
  std::string JobId;
  platform::TDateTime Created = 0;
  bool Active = false;
  std::string JobName;
  std::string Description;
  std::string FileName;
  std::string Path;
  bool RunOnce = false;
  int SchedType = 0;
  int SchedCount = 0;
  bool Incremental = false;
  bool RunSilent = false;
  platform::TDateTime NextRun = 0;
  platform::TDateTime LastRun = 0;
  std::string LastResult;
  std::string MaintType;
  std::string MaintFileNme;
  std::string MaintExecute;
  int MaintInterval = 0;
  bool Protected = false;
  std::string Pwd;  // the plain password, empty when none
  bool Enhanced = false;

  bool operator==(const recJobInfo&) const = default;
};

// Reads the job's row on the caller's connection into info (cleared first;
// a Null column reads as "", 0 or False). Raises platform::Exception with
// "Opening the query failed" or "No record found for the job"; a database
// that lacks a column (not yet upgraded) fails with the layer's message.
void ReadJobInfo(std::string_view jobId, platform::Connection& connection, recJobInfo& info);

// The same on a connection of its own. A connection that cannot be opened
// raises "Database connection failed".
void LoadJobInfo(std::string_view jobId, std::string_view connectionString, recJobInfo& info);

}  // namespace core
