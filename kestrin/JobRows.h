#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Database.h"
#include "platform/DateTime.h"

namespace kestrin {

// The wizard's statements on BackupJobs, JobFolders and JobFiles. Each
// writing statement runs in a transaction of its own, which a failure rolls
// back before the error leaves, so that no failed save keeps the database
// locked for the console and the scheduler.

struct TJobListItem {
  std::string JobId;
  std::string JobName;
};
// Every job by name, for the job list of the add-to-existing mode.
std::vector<TJobListItem> SelectJobList(platform::Connection& connection);

struct TFolderRecord {
  std::string Folder;
  std::string Include;
  std::string Exclude;
  std::string FolderId;  // the database's number as text
};
std::vector<TFolderRecord> SelectJobFolders(platform::Connection& connection,
                                            std::string_view jobId);

struct TFileRecord {
  std::string FileName;
  std::string Folder;  // with its trailing separator
  std::string FileId;
};
std::vector<TFileRecord> SelectJobFiles(platform::Connection& connection, std::string_view jobId);

// The values of one BackupJobs row as the wizard writes it; nullopt and
// empty texts of the columns that take Null are stored as Null.
struct TJobRowValues {
  std::string JobId;
  bool Active = false;
  std::string JobName;
  std::string Description;  // Null when empty
  std::string FileName;
  std::string Path;  // Null when empty
  bool RunOnce = false;
  int SchedType = -1;
  std::optional<std::int64_t> SchedCount;  // Null when nullopt
  bool Incremental = false;
  bool RunSilent = true;
  platform::TDateTime NextRun = 0;
  std::string MaintType;
  std::string MaintFileNme;  // Null when empty
  std::string MaintExecute;
  std::int64_t MaintInterval = -1;
  bool Protected = false;
  std::string Pwd;  // the scrambled bytes; Null when empty
  bool Enhanced = false;
};

void InsertJob(platform::Connection& connection, const TJobRowValues& job,
               platform::TDateTime created);
// Answers the number of rows changed: 0 when the job is not (or no longer)
// stored.
std::int64_t UpdateJob(platform::Connection& connection, const TJobRowValues& job);

void UpdateJobFolder(platform::Connection& connection, std::string_view jobId,
                     const TFolderRecord& folder);
void InsertJobFolder(platform::Connection& connection, std::string_view jobId,
                     const TFolderRecord& folder);
void InsertJobFile(platform::Connection& connection, std::string_view fileId,
                   std::string_view jobId, std::string_view folder, std::string_view fileName);

// Outside any transaction, as single statements.
void DeleteJobFolder(platform::Connection& connection, std::string_view folderId);
void DeleteJobFile(platform::Connection& connection, std::string_view fileId);

}  // namespace kestrin
