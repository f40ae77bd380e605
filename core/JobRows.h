#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/JobInfo.h"
#include "platform/Database.h"
#include "platform/DateTime.h"

namespace core {

// The statements on "BackupJobs". Every program reads and writes job rows
// through these, so that a Yes/No column is always bound from a boolean
// (-1 or 0) and tested with "<> 0", a date is bound as a date-time value,
// and the password is stored as the scrambled bytes and read back plain.
// Database failures leave as platform::EDatabaseError with the layer's
// message; callers report them in their own words.

// A job's id and name, as lists of jobs show them.
struct TJobName {
  std::string JobId;
  std::string JobName;
  bool operator==(const TJobName&) const = default;
};

// A due job as the scheduler's poll reads it: its next run time is kept as
// the row stores it, so that a later poll can tell whether a run moved it.
struct TDueJobRow {
  std::string JobId;
  std::string JobName;
  std::string NextRun;
  bool operator==(const TDueJobRow&) const = default;
};

// What one run records on its job: when it ran, its status and the next
// due time.
struct TJobRunUpdate {
  std::string JobId;
  platform::TDateTime LastRun = 0;
  std::string LastResult;
  platform::TDateTime NextRun = 0;
};

// Raised when a statement cannot be run at all (as opposed to a row that
// cannot be read), for callers whose message tells the two apart.
class EStatementFailed : public platform::EDatabaseError {
 public:
  using platform::EDatabaseError::EDatabaseError;
};

// The job's row with its password unscrambled, or left unread; nothing
// when no row has the id. A query that cannot be opened raises
// EStatementFailed; a database that lacks a column fails with the layer's
// message.
std::optional<recJobInfo> SelectJob(platform::Connection& connection, std::string_view jobId,
                                    TPasswordRead password = TPasswordRead::Unscrambled);

// Every job, active jobs first, newest first within each group (the
// open-job list). The passwords are left unread: a list shows none, and a
// job with one must not keep the others from being listed.
std::vector<recJobInfo> SelectAllJobs(platform::Connection& connection);

// Every job's id and name by name (the job wizard's list of jobs).
std::vector<TJobName> SelectJobNames(platform::Connection& connection);

// The active jobs whose next run is not later than now (the scheduler's
// poll), in the order the database gives them.
std::vector<TDueJobRow> SelectDueJobs(platform::Connection& connection, platform::TDateTime now);

// Whether the job is among the jobs that SelectDueJobs finds now: its row is
// there, active, and its next run is not later than now.
bool IsJobDue(platform::Connection& connection, std::string_view jobId, platform::TDateTime now);

// Raises the layer's error when the job's row cannot be written now: the
// database is read-only, full, or locked by another program for longer than
// the busy timeout waits. It writes the row back as it is, in a transaction
// of its own.
void CheckJobRowWritable(platform::Connection& connection, std::string_view jobId);

// A new job's row from the wizard's fields: every column but LastRun and
// LastResult, Created as given. In a transaction of its own (or the
// caller's). An empty Description, Path, MaintFileNme or password is stored
// as Null, and so is SchedCount with schedCountNull (an empty count field).
void InsertJob(platform::Connection& connection, const recJobInfo& job,
               bool schedCountNull = false);

// An existing job's settings from the wizard's fields: every column but
// JobId, Created, LastRun and LastResult, Nulls as InsertJob stores them. In
// a transaction of its own (or the caller's). Answers whether a row
// changed: false when no job has the id (it was deleted meanwhile).
bool UpdateJobSettings(platform::Connection& connection, const recJobInfo& job,
                       bool schedCountNull = false);

// Marks a job active or inactive for the scheduler; no transaction.
void SetJobActive(platform::Connection& connection, std::string_view jobId, bool active);

// Records a run on its job: LastRun, LastResult and NextRun. Runs inside the
// caller's transaction when there is one, else in its own. Answers whether a
// row was changed.
bool UpdateJobRun(platform::Connection& connection, const TJobRunUpdate& update);

// Deletes the job's own row (its folders, files and histories are deleted by
// their own statements); no transaction.
void DeleteJob(platform::Connection& connection, std::string_view jobId);

}  // namespace core
