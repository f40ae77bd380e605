#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/JobRows.h"
#include "platform/Database.h"
#include "platform/DateTime.h"

namespace core {

// The statements on the history of runs: "History" (one row per run) and
// "HistoryFiles" (one row per archived file). Dates are bound and read as
// date-time values. A run's password travels as it is stored, the
// scrambled bytes: the one reader that uses it unscrambles it then, so
// that reading, showing or removing runs never needs the scrambler's key.
// Database failures leave as platform::EDatabaseError with the layer's
// message.

// One "History" row. ArchiveFile is the archive's full path or "None";
// LogFile the run log's full path or empty; Pwd the stored password (empty
// when none; see ScramblePassword). A RunDate that cannot be read as a date
// reads as 0, so that such a row can still be shown and removed.
struct THistoryRow {
  std::string HistoryId;
  std::string JobId;
  platform::TDateTime RunDate = 0;
  std::string ArchiveFile;
  std::string Status;
  std::string LogFile;
  std::string Pwd;
  bool operator==(const THistoryRow&) const = default;
};

// One "HistoryFiles" row: Folder ends with the separator, FileName is bare,
// FileSize counts bytes.
struct THistoryFileRow {
  std::string HistoryId;
  std::string FileId;
  double FileSize = 0;
  platform::TDateTime FileDate = 0;
  std::string Folder;
  std::string FileName;
  bool operator==(const THistoryFileRow&) const = default;
};

// The newest recorded state of one file of a job, for the incremental test.
struct TLastFileState {
  std::string FileName;  // bare
  double FileSize = 0;
  // Empty when the stored date cannot be read.
  std::optional<platform::TDateTime> FileDate;
  bool operator==(const TLastFileState&) const = default;
};

// One archived copy of a file, as the restore wizard lists them.
struct TFileVersion {
  std::string Folder;
  std::string FileName;
  platform::TDateTime FileDate = 0;
  double FileSize = 0;
  std::string ArchiveFile;
  bool operator==(const TFileVersion&) const = default;
};

// One file found by the console's search over every job's history.
struct TFoundFile {
  std::string ArchiveFile;
  std::string Pwd;  // as stored
  platform::TDateTime FileDate = 0;
  std::string File;  // folder and name
  bool operator==(const TFoundFile&) const = default;
};

// How an archive must be opened: the password of the history that names it
// and whether its job asks for the password on restore.
struct TArchiveProtection {
  bool Enhanced = false;
  std::string Pwd;  // plain
  bool operator==(const TArchiveProtection&) const = default;
};

// The job's histories, newest run first.
std::vector<THistoryRow> SelectJobHistory(platform::Connection& connection, std::string_view jobId);
// One history; nothing when no row has the id.
std::optional<THistoryRow> SelectHistory(platform::Connection& connection,
                                         std::string_view historyId);
// The ids of the job's histories other than skipHistoryId, and when cutoff
// is given only those of runs not later than it (old-archive maintenance).
std::vector<std::string> SelectOlderHistoryIds(platform::Connection& connection,
                                               std::string_view jobId,
                                               std::string_view skipHistoryId,
                                               std::optional<platform::TDateTime> cutoff);
// The file rows of one history.
std::vector<THistoryFileRow> SelectHistoryFiles(platform::Connection& connection,
                                                std::string_view historyId);
// Whether the history historyId is recorded.
bool HistoryExists(platform::Connection& connection, std::string_view historyId);
// Where one history stands among the recorded runs: the archive it names,
// its run's date (0 when it cannot be read as one) and the place of its row
// in the order the rows were written.
struct THistoryPlace {
  std::string ArchiveFile;
  platform::TDateTime RunDate = 0;
  std::int64_t Written = 0;
  bool operator==(const THistoryPlace&) const = default;
};
// Nothing when no row has the id.
std::optional<THistoryPlace> SelectHistoryPlace(platform::Connection& connection,
                                                std::string_view historyId);
// Whether a history other than historyId names fileName as its archive
// (archive set) or as its log file (archive clear).
bool FileNamedByOtherHistory(platform::Connection& connection, bool archive,
                             std::string_view fileName, std::string_view historyId);

// Whether test holds for every file one history recorded, given as its
// folder and name joined. The files are read only until test fails for one.
bool AllHistoryFiles(platform::Connection& connection, std::string_view historyId,
                     const std::function<bool(const std::string& path)>& test);

// The newest entry of one file (folder with separator, bare name) of a job;
// nothing when it has none.
std::optional<TLastFileState> SelectLastFileState(platform::Connection& connection,
                                                  std::string_view jobId, std::string_view folder,
                                                  std::string_view fileName);

// The same lookup for many files of one job, through one statement that
// stays prepared. Each lookup walks the entries of its one file from the
// newest and stops at the first of the job, so its cost does not grow with
// the number of runs in the history.
class TLastFileStates {
 public:
  TLastFileStates(platform::Connection& connection, std::string_view jobId);
  std::optional<TLastFileState> Find(std::string_view folder, std::string_view fileName);

 private:
  platform::Query query_;
};

// Every archived copy of one file over all jobs, newest file date first.
std::vector<TFileVersion> SelectFileVersions(platform::Connection& connection,
                                             std::string_view folder, std::string_view fileName);
// Every archived file whose bare name matches a pattern the user typed, over
// all jobs, newest file date first. "%" is its only wildcard: every other
// character, "_" too, stands for itself (ASCII letters in either case).
std::vector<TFoundFile> SelectFilesLike(platform::Connection& connection, std::string_view pattern);
// The protection of an archive a history names; nothing when none names it.
std::optional<TArchiveProtection> SelectArchiveProtection(platform::Connection& connection,
                                                          std::string_view archiveFile);

// Writes one run's records in one transaction, all or none: its "History"
// row, its "HistoryFiles" rows (their HistoryId is the history's) and, when
// given, the update of its job. When another program has already used the
// history's id, newId draws a new one (repeatedly, a few times) and the
// records are written under it. Answers the id written. Raises, with
// nothing written, when any statement or the commit fails, and when the job
// to update has no row (it was deleted while the run went on).
std::string InsertRunRecords(platform::Connection& connection, THistoryRow history,
                             std::span<const THistoryFileRow> files,
                             const std::optional<TJobRunUpdate>& jobUpdate,
                             const std::function<std::string()>& newId);

// Makes a history name another archive; in a transaction of its own.
void UpdateHistoryArchiveFile(platform::Connection& connection, std::string_view historyId,
                              std::string_view archiveFile);

// Makes a recorded run's history say the status it ended with, and its job
// too unless a later run of the job has been recorded since (lastRun is
// the run's date as its records have it); in a transaction of its own.
void UpdateRunStatus(platform::Connection& connection, std::string_view historyId,
                     std::string_view jobId, platform::TDateTime lastRun, std::string_view status);

// Deletes the file rows of one history, or its own row; no transaction.
void DeleteHistoryFileRows(platform::Connection& connection, std::string_view historyId);
void DeleteHistoryRow(platform::Connection& connection, std::string_view historyId);
// Deletes every "History" row of a job (not their file rows); no
// transaction.
void DeleteJobHistoryRows(platform::Connection& connection, std::string_view jobId);

}  // namespace core
