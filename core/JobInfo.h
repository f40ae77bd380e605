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

// Whether a read of a job's row unscrambles its stored password. A reader
// that never uses the password leaves it unread (Pwd stays empty):
// unscrambling needs the scrambler's key, which a settings store that
// cannot be read does not give, and only a run, a restore or an edit of a
// job with a password needs it.
enum class TPasswordRead { Unscrambled, Unread };

// Reads the job's row on the caller's connection into info (cleared first;
// a Null column reads as "", 0 or False). Raises platform::Exception with
// "Opening the query failed" or "No record found for the job"; a database
// that lacks a column (not yet upgraded) fails with the layer's message,
// and a stored password that must be unscrambled with a key that is not
// known fails with the key's message.
void ReadJobInfo(std::string_view jobId, platform::Connection& connection, recJobInfo& info,
                 TPasswordRead password = TPasswordRead::Unscrambled);

// The same on a connection of its own. A connection that cannot be opened
// raises "Database connection failed".
void LoadJobInfo(std::string_view jobId, std::string_view connectionString, recJobInfo& info,
                 TPasswordRead password = TPasswordRead::Unscrambled);

}  // namespace core
