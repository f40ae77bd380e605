#pragma once

#include <string>
#include <vector>

#include "core/HistoryRows.h"
#include "core/LogObject.h"
#include "platform/Database.h"

namespace console {

// Deleting past runs from the console: the rows of a run go first, in one
// transaction, and its files after them, so that no history is ever left
// naming a file that is gone. A file goes only when it is one (an empty,
// "None" or relative name names none) and no history left names it: the runs
// of a "Reuse" job all name one archive, and the last of them to go takes it
// along.
class THistoryDeletion {
 public:
  THistoryDeletion(platform::Connection& connection, core::TLogObject* log)
      : connection_(connection), log_(log) {}

  // Deletes the run's "HistoryFiles" and "History" rows in one transaction;
  // raises, with both kept, when they cannot be deleted.
  void DeleteRows(const std::string& historyId);
  // Whether a history other than historyId names file as its archive (or as
  // its log); a lookup that fails counts as named, so the file is kept.
  bool NamedByOtherHistory(bool archive, const std::string& historyId, const std::string& file);

  // The whole of a job's runs, as deleting the job does it: the rows of all
  // of them in one transaction (a run's file rows lie all over the indexes
  // by file, so together each page of those is written once), then their
  // files. A failure to delete the rows is logged and keeps every file.
  void Delete(const std::vector<core::THistoryRow>& histories, bool deleteArchives);

 private:
  void Trace(const std::string& text) const { core::LogTrace(text, log_); }
  void DeleteArchive(const core::THistoryRow& history);
  void DeleteLog(const core::THistoryRow& history);

  platform::Connection& connection_;
  core::TLogObject* log_;
};

}  // namespace console
