/*
 * Deletes past runs from the console in two phases: the history rows go first, through the removal
 * object, and only after that succeeds are each run's archive and log deleted. The folders holding
 * the runs' archives are settled before anything is removed, so leftovers of killed runs follow
 * the same choice. Each file step checks that no other history still names the file. Outcomes are
 * traced or logged instead of raised; only DeleteRows lets a failure reach its caller.
 */
#include "console/THistoryDeletion.h"

#include <set>

#include "console/TfrmMain.h"
#include "core/PendingArchives.h"
#include "platform/Paths.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextUtils.h"

namespace console {

void THistoryDeletion::DeleteRows(std::span<const core::THistoryRow> histories, bool withArchives) {
  removal_.DeleteRows(histories, withArchives);
}

// Answers false only when the lookup ran and found no other history; a match, or any failure of
// the lookup, keeps the file, and the failure is logged as an error.
bool THistoryDeletion::NamedByOtherHistory(bool archive, const std::string& historyId,
                                           const std::string& file) {
  try {
    if (!core::FileNamedByOtherHistory(connection_, archive, file, historyId)) return false;
    Trace(std::string("Trace: Another execution history still uses the ") +
          (archive ? "archive" : "log") + " file; it is kept");
  } catch (const std::exception& error) {
    core::WriteToLog(core::kLogError,
                     std::string("Error: Finding the other execution histories of the file "
                                 "caused an error: ") +
                         error.what() + ". The file is kept",
                     log_);
  }
  return true;
}

// Maps the removal's verdict to the answer: an empty name or a missing file counts as done, a file
// another history uses answers false, and a failed delete is logged as an error but still answers
// true, since the rows are already gone.
bool THistoryDeletion::DeleteArchive(const core::THistoryRow& history) {
  const std::string& archive = history.ArchiveFile;
  if (archive.empty()) {
    Trace("Trace: No archive file defined for the execution history");
    return true;
  }
  switch (removal_.DeleteArchive(archive)) {
    case core::TArchiveFate::NoFile:
    case core::TArchiveFate::Missing:
      Trace("Trace: The archive file no longer exists");
      return true;
    case core::TArchiveFate::InUse:
    case core::TArchiveFate::Shared:
      Trace("Trace: Another execution history still uses the archive file; it is kept");
      return false;
    case core::TArchiveFate::Deleted:
      Trace("Trace: Deleting the archive file " + platform::Quoted(archive));
      return true;
    case core::TArchiveFate::NotDeleted:
      core::WriteToLog(core::kLogError,
                       "Error: Deleting the archive file " + platform::Quoted(archive) + " failed",
                       log_);
      return true;
  }
  return true;
}

void THistoryDeletion::DeleteLog(const core::THistoryRow& history) {
  const std::string& log = history.LogFile;
  // A name that points to no existing file, or a log another history still names, is left alone.
  if (!ExistingFile(log) || NamedByOtherHistory(false, history.HistoryId, log)) return;
  Trace("Trace: Deleting the log file " + platform::Quoted(log));
  // A log another program still writes stays.
  core::DeleteLogFile(log);
}

void THistoryDeletion::SettleFolders(std::span<const core::THistoryRow> histories,
                                     const std::string& jobFolder) {
  // A set, so a folder shared by many runs, or by the runs and the job folder, is settled only
  // once.
  std::set<std::string> folders;
  // A relative name would be looked up in the working folder.
  for (const core::THistoryRow& history : histories)
    if (platform::IsAbsolutePath(history.ArchiveFile))
      folders.insert(platform::ExtractFilePath(history.ArchiveFile));
  if (platform::IsAbsolutePath(jobFolder))
    folders.insert(platform::IncludeTrailingPathDelimiter(jobFolder));
  for (const std::string& folder : folders) {
    core::SettlePendingArchives(folder, connection_, log_);
    for (const std::string& name : platform::SweepTemporaryFiles(folder))
      Trace("Trace: Deleted the temporary file " + platform::Quoted(name) +
            " of an interrupted run");
  }
}

void THistoryDeletion::Delete(const std::vector<core::THistoryRow>& histories,
                              bool deleteArchives) {
  // No job folder is passed here, so only the folders of the runs' own archives are settled.
  SettleFolders(histories);
  for (const core::THistoryRow& history : histories)
    Trace("Trace: Deleting the HistoryFiles for the history " + history.HistoryId);
  try {
    DeleteRows(histories, deleteArchives);
    Trace("Trace: Success");
  } catch (const std::exception& error) {
    // The histories still name their files: they stay with them.
    core::WriteToLog(
        core::kLogError,
        std::string("Error: Deleting the HistoryFiles caused an error: ") + error.what(), log_);
    return;
  }
  // Reached only once the rows are gone; each run's files are handled on their own, so a kept
  // archive does not stop the next run's files.
  for (const core::THistoryRow& history : histories) {
    if (deleteArchives) DeleteArchive(history);
    DeleteLog(history);
  }
}

}  // namespace console
