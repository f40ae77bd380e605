/*
 * Reads the backup history database for the restore wizard: the archived versions of one file, and
 * the password settings of the job that wrote an archive. Each lookup runs one parameterised query
 * on the caller's connection and turns its rows into plain values.
 */
#include "sorvane/HistoryLookups.h"

namespace sorvane {

std::vector<TFileVersion> FindFileVersions(platform::Connection& connection,
                                           std::string_view folder, std::string_view fileName) {
  platform::Query query(
      connection,
      "SELECT HistoryFiles.Folder, HistoryFiles.FileName, HistoryFiles.FileDate, "
      "HistoryFiles.FileSize, History.ArchiveFile FROM HistoryFiles INNER JOIN History ON "
      "HistoryFiles.HistoryId = History.HistoryId WHERE HistoryFiles.Folder = :pFolder AND "
      "HistoryFiles.FileName = :pFileName ORDER BY HistoryFiles.FileDate DESC");
  query.SetString("pFolder", folder);
  query.SetString("pFileName", fileName);
  std::vector<TFileVersion> versions;
  // Open runs the query, and each row becomes one version, kept in the query's newest-first order.
  for (query.Open(); !query.Eof(); query.Next()) {
    versions.push_back({query.FieldByName("Folder").AsString(),
                        query.FieldByName("FileName").AsString(),
                        query.FieldByName("FileDate").AsDateTime(),
                        query.FieldByName("FileSize").AsFloat(),
                        query.FieldByName("ArchiveFile").AsString()});
  }
  return versions;
}

std::optional<TArchiveSecurity> FindArchiveSecurity(platform::Connection& connection,
                                                    std::string_view archiveFile) {
  platform::Query query(connection,
                        "SELECT BackupJobs.Enhanced, History.Pwd FROM History INNER JOIN "
                        "BackupJobs ON History.JobId = BackupJobs.JobId WHERE "
                        "History.ArchiveFile = :pArchiveFile");
  query.SetString("pArchiveFile", archiveFile);
  query.Open();
  // No history row recorded this archive. When several did, only the first row is read.
  if (query.Eof()) return std::nullopt;
  // Enhanced is stored as a number, and any nonzero value counts as true.
  return TArchiveSecurity{query.FieldByName("Enhanced").AsInteger() != 0,
                          query.FieldByName("Pwd").AsBlob()};
}

}  // namespace sorvane
