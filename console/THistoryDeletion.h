#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/HistoryRemoval.h"
#include "core/HistoryRows.h"
#include "core/LogObject.h"
#include "platform/Database.h"

namespace console {

// Deleting past runs from the console: the rows of a run go first, in one
// transaction, and its files after them, so that no history is ever left
// naming a file that is gone; an archive that goes waits under its pending
// name meanwhile (core::THistoryRemoval), so that no archive is left without
// its history either. A file goes only when it is one (an empty, "None" or
// relative name names none) and no history left names it: the runs of a
// "Reuse" job all name one archive, and the last of them to go takes it
// along.
class THistoryDeletion {
 public:
  THistoryDeletion(platform::Connection& connection, core::TLogObject* log)
      : connection_(connection), log_(log), removal_(connection) {}

  // Deletes the rows of the runs in one transaction (their archives set
  // aside inside it when withArchives); raises, with rows and files kept,
  // when they cannot be deleted.
  void DeleteRows(std::span<const core::THistoryRow> histories, bool withArchives);
  // Once the rows are gone: deletes the run's archive when it went with
  // them. False when it is kept because another history names it.
  bool DeleteArchive(const core::THistoryRow& history);
  // Whether a history other than historyId names file as its archive (or as
  // its log); a lookup that fails counts as named, so the file is kept.
  bool NamedByOtherHistory(bool archive, const std::string& historyId, const std::string& file);

  // The whole of a job's runs, as deleting the job does it: the rows of all
  // of them in one transaction (a run's file rows lie all over the indexes
  // by file, so together each page of those is written once), then their
  // files. A failure to delete the rows is logged and keeps every file.
  void Delete(const std::vector<core::THistoryRow>& histories, bool deleteArchives);

  // Settles what killed runs and deletions left in the folders of the runs'
  // archives and in jobFolder, as a run does in its destination: an archive
  // that waits under its pending name goes back to its name while a history
  // names it, and is deleted once none does; a temporary file of a killed
  // writer is deleted. Before a deletion, so that the user's choice holds
  // for such an archive too; after it, so that nothing of the suite's stays
  // once the histories are gone. Only the suite's own names are touched, and
  // never a file that a live run holds.
  void SettleFolders(std::span<const core::THistoryRow> histories,
                     const std::string& jobFolder = {});

 private:
  void Trace(const std::string& text) const { core::LogTrace(text, log_); }
  void DeleteLog(const core::THistoryRow& history);

  platform::Connection& connection_;
  core::TLogObject* log_;
  core::THistoryRemoval removal_;
};

}  // namespace console
