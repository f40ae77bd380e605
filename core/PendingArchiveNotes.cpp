/*
 * Builds identity strings from stat data and reads and writes the PendingArchives rows through
 * platform::Query. Files are identified as "device:inode:size:seconds.nanoseconds" and folders as
 * "device:inode". The insert, delete and move functions bind their parameters first, then run one
 * statement between opening a TRowTransaction and committing it. The select function reads every
 * row into notes.
 */
#include "core/PendingArchiveNotes.h"

#include <sys/stat.h>

#include "core/RowTransaction.h"
#include "platform/Paths.h"

namespace core {

std::string FileIdentity(const struct stat& info) {
  // The nanoseconds are not zero-padded. For example, device 2049, inode 131, size 4096 and mtime
  // 100 s plus 5 ns give "2049:131:4096:100.5".
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

std::string FolderIdentity(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::optional<std::string> FolderIdentityAt(const std::string& folder) {
  struct stat info {};
  // An empty folder is looked up as the current directory.
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return std::nullopt;
  return FolderIdentity(info);
}

std::optional<std::string> FileIdentityOf(int handle) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return std::nullopt;
  return FileIdentity(info);
}

std::optional<std::string> FileIdentityAt(const std::string& path) {
  struct stat info {};
  // lstat is used so that a symbolic link is identified itself, not the file it points to.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity(info);
}

void InsertPendingArchiveNote(platform::Connection& connection, const TPendingArchiveNote& note) {
  platform::Query insert(connection,
                         "INSERT OR REPLACE INTO PendingArchives (PendingFile, JobId, HistoryId, "
                         "FileIdentity, FolderIdentity) VALUES (:pPendingFile, :pJobId, "
                         ":pHistoryId, :pIdentity, :pFolder)");
  insert.SetString("pPendingFile", note.PendingFile);
  insert.SetString("pJobId", note.JobId);
  insert.SetString("pHistoryId", note.HistoryId);
  if (note.Identity.empty())
    insert.SetNull("pIdentity");
  else
    insert.SetString("pIdentity", note.Identity);
  // A note without a folder identity has its folder looked up now. If that lookup fails, the value
  // is an empty string and NULL is stored.
  const std::string folder =
      note.Folder.empty()
          ? FolderIdentityAt(platform::ExtractFilePath(note.PendingFile)).value_or("")
          : note.Folder;
  if (folder.empty())
    insert.SetNull("pFolder");
  else
    insert.SetString("pFolder", folder);
  TRowTransaction transaction(connection);
  // ExecSQL runs before Commit, so a raising statement never reaches Commit.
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

void MovePendingArchiveNote(platform::Connection& connection, std::string_view from,
                            std::string_view to) {
  platform::Query move(connection,
                       "UPDATE PendingArchives SET PendingFile = :pTo WHERE PendingFile = :pFrom");
  move.SetString("pTo", to);
  move.SetString("pFrom", from);
  TRowTransaction transaction(connection);
  // Any note already under to is deleted inside the same transaction. Afterwards, only the moved
  // note names to.
  DeletePendingArchiveNote(connection, to);
  move.ExecSQL();
  transaction.Commit();
}

std::vector<TPendingArchiveNote> SelectPendingArchiveNotes(platform::Connection& connection) {
  platform::Query query(
      connection,
      "SELECT PendingFile, JobId, HistoryId, FileIdentity, FolderIdentity FROM PendingArchives");
  std::vector<TPendingArchiveNote> notes;
  for (query.Open(); !query.Eof(); query.Next()) {
    // The fields are read in the struct's declaration order: FileIdentity fills Identity, and
    // FolderIdentity fills Folder.
    notes.push_back(
        {query.FieldByName("PendingFile").AsString(), query.FieldByName("JobId").AsString(),
         query.FieldByName("HistoryId").AsString(), query.FieldByName("FileIdentity").AsString(),
         query.FieldByName("FolderIdentity").AsString()});
  }
  return notes;
}

}  // namespace core
