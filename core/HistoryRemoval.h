#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/HistoryRows.h"
#include "core/PendingArchives.h"
#include "platform/Database.h"

namespace core {

// What became of the archive of removed histories.
enum class TArchiveFate {
  NoFile,      // the histories name none: "None", empty or no absolute path
  Missing,     // nothing stands under its name (any more)
  InUse,       // the running job uses it: kept
  Shared,      // a history that stays names it: kept
  Deleted,     //
  NotDeleted,  // deleting it failed, or it is no file
};

// Removes past runs so that no history is left naming an archive that is
// gone and no archive outlives the last history that names it, whatever
// process is killed on the way. The rows of all the runs go in one
// transaction; each archive that goes with them is set aside under its
// pending name inside that transaction (core/PendingArchives.h) and deleted
// only after the commit, and the job database notes it inside that
// transaction as its own (core/PendingArchives.h). Killed before the
// commit, the rows stand as they were and an archive already set aside
// waits under its pending name, where the next removal takes it for the
// archive; killed after it, the pending archive that no history names is
// deleted by the next run of that database in that folder, or by the
// console's next deletion there.
class THistoryRemoval {
 public:
  // filesInUse names files of a run that has no History row yet (a run
  // that removes older ones): they are kept as files another history names.
  explicit THistoryRemoval(platform::Connection& connection,
                           std::span<const std::string> filesInUse = {})
      : connection_(connection), filesInUse_(filesInUse.begin(), filesInUse.end()) {}

  // Deletes the "HistoryFiles" and "History" rows of the histories in one
  // transaction. With archives, each of their archives that goes with them
  // is set aside inside it: a file that no history left names and the
  // running job does not use. That is decided under the write lock, so that
  // no run comes to name it before the commit. Raises with rows and
  // archives as they were when the rows cannot be deleted.
  void DeleteRows(std::span<const THistoryRow> histories, bool archives);

  // Once the rows are gone: deletes archive when it went with them (an
  // archive that could not be set aside is deleted by its name), and tells
  // what became of it. Asked again for the same archive: Missing.
  TArchiveFate DeleteArchive(const std::string& archive);

 private:
  // What DeleteRows decided for an archive; ByName: it goes, but could not
  // be set aside.
  enum class TDecision { Keep, SetAside, ByName };
  struct TArchiveChoice {
    TArchiveFate fate = TArchiveFate::NoFile;
    TDecision decision = TDecision::Keep;
  };

  TArchiveChoice Choose(const THistoryRow& history);

  platform::Connection& connection_;
  std::vector<std::string> filesInUse_;
  std::map<std::string, TArchiveChoice> choices_;
  // Back to their names when dropped undeleted (the rows stayed).
  std::map<std::string, TPendingArchive> setAside_;
};

}  // namespace core
