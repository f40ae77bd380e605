/*
 * Reads and writes the folder rows and single-file rows that make up a job's selection, each row
 * as one of the two structs. The statements carry their values as named parameters. Single-row
 * inserts and the folder update run inside a TRowTransaction that commits only after the statement
 * returned. Deletes go through ExecuteWithId or their own bare statement without a transaction. An
 * empty Include or Exclude list is stored as Null.
 */
#include "core/JobSelectionRows.h"

#include <sqlite3.h>

#include "core/RowTransaction.h"

namespace core {

namespace {

// Serves every delete whose one parameter is a text id, under the parameter name the caller's SQL
// uses.
void ExecuteWithId(platform::Connection& connection, std::string_view sql, std::string_view name,
                   std::string_view id) {
  platform::Query query(connection, sql);
  query.SetString(name, id);
  query.ExecSQL();
}

// An empty extension list is stored as Null.
void SetTextOrNull(platform::Query& query, std::string_view name, std::string_view text) {
  if (text.empty())
    query.SetNull(name);
  else
    query.SetString(name, text);
}

}  // namespace

std::vector<TJobFolderRow> SelectJobFolders(platform::Connection& connection,
                                            std::string_view jobId) {
  platform::Query query(connection, "SELECT * FROM JobFolders WHERE JobId = :pJobId");
  query.SetString("pJobId", jobId);
  std::vector<TJobFolderRow> rows;
  // FolderId is the only integer column; the file rows' FileId is read as text.
  for (query.Open(); !query.Eof(); query.Next()) {
    rows.push_back({query.FieldByName("FolderId").AsInteger(),
                    query.FieldByName("JobId").AsString(), query.FieldByName("Folder").AsString(),
                    query.FieldByName("Include").AsString(),
                    query.FieldByName("Exclude").AsString()});
  }
  return rows;
}

std::vector<TJobFileRow> SelectJobFiles(platform::Connection& connection, std::string_view jobId) {
  platform::Query query(connection, "SELECT * FROM JobFiles WHERE JobId = :pJobId");
  query.SetString("pJobId", jobId);
  std::vector<TJobFileRow> rows;
  for (query.Open(); !query.Eof(); query.Next()) {
    rows.push_back({query.FieldByName("FileId").AsString(), query.FieldByName("JobId").AsString(),
                    query.FieldByName("Folder").AsString(),
                    query.FieldByName("FileName").AsString()});
  }
  return rows;
}

std::int64_t InsertJobFolder(platform::Connection& connection, const TJobFolderRow& row) {
  platform::Query query(connection,
                        "INSERT INTO JobFolders ( JobId, Folder, Include, Exclude ) VALUES ( "
                        ":pJobId, :pFolder, :pInclude, :pExclude )");
  query.SetString("pJobId", row.JobId);
  query.SetString("pFolder", row.Folder);
  SetTextOrNull(query, "pInclude", row.Include);
  SetTextOrNull(query, "pExclude", row.Exclude);
  // The parameters are bound before the transaction starts, so it spans only the insert and the
  // rowid read.
  TRowTransaction transaction(connection);
  query.ExecSQL();
  // Read inside the transaction: no other insert on this connection can
  // come between.
  const std::int64_t id = sqlite3_last_insert_rowid(connection.Handle());
  // The id is the rowid SQLite gave the row this connection inserted last.
  transaction.Commit();
  return id;
}

// JobId is rewritten too, so an update can move a folder row to another job.
void UpdateJobFolder(platform::Connection& connection, const TJobFolderRow& row) {
  platform::Query query(connection,
                        "UPDATE JobFolders SET JobId = :pJobId, Folder = :pFolder, Include = "
                        ":pInclude, Exclude = :pExclude WHERE FolderId = :pFolderId");
  query.SetString("pJobId", row.JobId);
  query.SetString("pFolder", row.Folder);
  SetTextOrNull(query, "pInclude", row.Include);
  SetTextOrNull(query, "pExclude", row.Exclude);
  // A FolderId that matches no row changes nothing and raises nothing.
  query.SetInteger("pFolderId", row.FolderId);
  TRowTransaction transaction(connection);
  query.ExecSQL();
  transaction.Commit();
}

// FileId comes from the caller; the database assigns none for file rows.
void InsertJobFile(platform::Connection& connection, const TJobFileRow& row) {
  platform::Query query(connection,
                        "INSERT INTO JobFiles ( FileId, JobId, Folder, FileName ) VALUES ( "
                        ":pFileId, :pJobId, :pFolder, :pFileName )");
  query.SetString("pFileId", row.FileId);
  query.SetString("pJobId", row.JobId);
  query.SetString("pFolder", row.Folder);
  query.SetString("pFileName", row.FileName);
  TRowTransaction transaction(connection);
  query.ExecSQL();
  transaction.Commit();
}

// An id that matches no row deletes nothing and raises nothing.
void DeleteJobFolder(platform::Connection& connection, std::int64_t folderId) {
  platform::Query query(connection, "DELETE FROM JobFolders WHERE FolderId = :pFolderId");
  query.SetInteger("pFolderId", folderId);
  query.ExecSQL();
}

void DeleteJobFile(platform::Connection& connection, std::string_view fileId) {
  ExecuteWithId(connection, "DELETE FROM JobFiles WHERE FileId = :pFileId", "pFileId", fileId);
}

// A job with no folder rows deletes nothing; the same holds for the file rows below.
void DeleteJobFolders(platform::Connection& connection, std::string_view jobId) {
  ExecuteWithId(connection, "DELETE FROM JobFolders WHERE JobId = :pJobId", "pJobId", jobId);
}

void DeleteJobFiles(platform::Connection& connection, std::string_view jobId) {
  ExecuteWithId(connection, "DELETE FROM JobFiles WHERE JobId = :pJobId", "pJobId", jobId);
}

}  // namespace core
