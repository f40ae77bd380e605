#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/HistoryRows.h"
#include "core/JobInfo.h"
#include "core/LogObject.h"
#include "platform/Database.h"
#include "platform/DateTime.h"

namespace core {

// The extension of every backup archive.
inline constexpr char kArchiveExtension[] = ".vmq";
// The highest number a numbered archive can carry.
inline constexpr int kMaxArchiveNumber = 9999;

// The full path of the job's next archive, creating the destination folder
// with its parents when it is missing. A numbered archive (every maintenance
// type but "Reuse") gets the number one above the highest one present, a
// pending archive (core/PendingArchives.h) counting as present. Nothing is
// reserved: the run's archive takes the name only once it is complete, and
// takes the next free one (NextFreeArchiveName) when another run was
// quicker. "Reuse" answers the fixed name, whether or not it exists.
// Raises platform::Exception when no name can be given.
std::string GetArchiveFileName(const recJobInfo& jobInfo, TLogObject* log);

// The first numbered archive name in folder (ending with "/") from
// firstNumber up to the limit under which nothing stands, neither the
// archive nor its pending name. Raises "No filename available in the
// destination directory" when every number up to the limit is taken.
std::string NextFreeArchiveName(const std::string& folder, const std::string& baseName,
                                int firstNumber);
// The number in a numbered archive's full path; 0 when it carries none.
int NumberOfArchive(const std::string& archive, const std::string& baseName);

// Deletes one past run: its "HistoryFiles" rows and its "History" row in one
// transaction, then its log file and its archive (when the rows cannot be
// deleted, the files are kept). The archive waits under its pending name
// while the rows go (core/HistoryRemoval.h). A file that another history
// row still names (a shared "Reuse" archive) is kept, and a value that is no
// absolute path ("None", empty) names no file. Reports through the log only and never raises.
// filesInUse names files of a run that has no History row yet (the run that
// deletes older ones): they are kept, as files another history names are. A
// number freed by hand is given out again, so an old history may name the
// very archive the running job has just written.
void RemoveHistory(std::string_view historyId, platform::Connection& connection, TLogObject* log,
                   std::span<const std::string> filesInUse = {});

// The size and date of the newest history entry of a file (a full path) for a
// job; both zero when there is none or the lookup fails. Never raises; the
// log is not written to.
void GetLastBackupInfo(std::string_view fileName, std::string_view jobId, double& size,
                       TLogObject* log, platform::Connection& connection,
                       platform::TDateTime& date);

// The same lookup for the many files of one run's selection, through one
// statement that stays prepared; each file costs a walk down the index of
// its own entries, whatever the number of runs in the history.
class TLastBackupLookup {
 public:
  TLastBackupLookup(platform::Connection& connection, std::string_view jobId);
  ~TLastBackupLookup();
  TLastBackupLookup(const TLastBackupLookup&) = delete;
  TLastBackupLookup& operator=(const TLastBackupLookup&) = delete;

  // False when there is no entry, its date cannot be read or the lookup
  // fails; size and date are then zero.
  bool Find(std::string_view fileName, double& size, platform::TDateTime& date) noexcept;

 private:
  platform::Connection& connection_;
  std::string jobId_;
  // Made at the first lookup, so that a lookup that cannot be prepared
  // fails like any other.
  std::unique_ptr<TLastFileStates> states_;
};

// Whether a file's current state differs from its last backed-up one. Dates
// count in whole seconds on both sides, since the stored date keeps no
// fraction of a second.
bool FileHasChanged(platform::TDateTime fileDate, double fileSize, platform::TDateTime lastDate,
                    double lastSize);

}  // namespace core
