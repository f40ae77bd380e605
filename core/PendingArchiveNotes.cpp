#include "core/PendingArchiveNotes.h"

#include "core/RowTransaction.h"

namespace core {

void InsertPendingArchiveNote(platform::Connection& connection, const TPendingArchiveNote& note) {
  platform::Query insert(connection,
                         "INSERT OR REPLACE INTO PendingArchives (PendingFile, JobId, HistoryId) "
                         "VALUES (:pPendingFile, :pJobId, :pHistoryId)");
  insert.SetString("pPendingFile", note.PendingFile);
  insert.SetString("pJobId", note.JobId);
  insert.SetString("pHistoryId", note.HistoryId);
  TRowTransaction transaction(connection);
  insert.ExecSQL();
  transaction.Commit();
}

void DeletePendingArchiveNote(platform::Connection& connection, std::string_view pendingFile) {
  platform::Query remove(connection,
                         "DELETE FROM PendingArchives WHERE PendingFile = :pPendingFile");
  remove.SetString("pPendingFile", pendingFile);
  TRowTransaction transaction(connection);
  remove.ExecSQL();
  transaction.Commit();
}

std::vector<TPendingArchiveNote> SelectPendingArchiveNotes(platform::Connection& connection) {
  platform::Query query(connection, "SELECT PendingFile, JobId, HistoryId FROM PendingArchives");
  std::vector<TPendingArchiveNote> notes;
  for (query.Open(); !query.Eof(); query.Next())
    notes.push_back({query.FieldByName("PendingFile").AsString(),
                     query.FieldByName("JobId").AsString(),
                     query.FieldByName("HistoryId").AsString()});
  return notes;
}

}  // namespace core
