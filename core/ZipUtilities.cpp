#include "core/ZipUtilities.h"

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "core/LogObject.h"
#include "core/PendingArchives.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/UiHook.h"
#include "zip/TZarvo.h"
#include "zip/ZipExceptions.h"
#include "zip/ZipUtils.h"

namespace core {

void PrepareZipForBackup(zip::TZarvo& zip, const std::string& zipName,
                         const std::string& password) {
  // Not a folder beside the program: that one may be read-only or on
  // another file system, and the final replace must be a rename.
  std::string tempFolder = platform::ExtractFilePath(zipName);
  if (tempFolder.empty()) tempFolder = "./";

  zip.SetZipName(zipName);
  PrepareZipPacking(zip, password);
  zip.SetDestDir(tempFolder);
  zip.Dispose = false;
  zip.DoAll = false;
  zip.DoProcessMessages = true;
  zip.FlushFilesOnClose = true;
  zip.IncompleteZipMode = zip::izAssumeMulti;
  zip.KeepZipOpen = false;
  zip.OverwriteMode = zip::Always;
  zip.RecreateDirs = true;
  zip.SetRelativePaths(false);
  zip.ReplaceReadOnly = true;
  zip.ResetArchiveBitOnZip = false;
  zip.RetainAttributes = true;
  zip.SetRootDir("");
  zip.SkipIfArchiveBitNotSet = false;
  zip.SortMode = zip::ByNone;
  zip.Store83Names = false;
  zip.SetStorePaths(true);
  zip.SetStoreVolumes(true);
  zip.TempPath = tempFolder;
  zip.ZipAction = zip::zaReplace;
  zip.Recurse = false;
}

void PrepareZipPacking(zip::TZarvo& zip, const std::string& password) {
  if (!password.empty()) zip.ZipPassword = password;
  zip.PackLevel = 6;
}

namespace {

// The restore of one entry, which find picks from the loaded directory (its
// position in the view, or -1).
void RestoreFound(const std::string& password, const std::string& fileName,
                  const std::string& destDir, TLogObject* log, zip::TZarvo& zip,
                  const std::string& archiveFile, bool overwrite, bool recreateDirs,
                  const std::function<int(const zip::TZarvo&)>& find) {
  SettleArchiveBeforeUse(archiveFile, log);
  if (!zip::FileIsPresent(archiveFile))
    throw platform::Exception("The backup file \"" + archiveFile + "\" cannot be found");

  zip.ZipPassword = password;
  zip.DoAll = false;
  zip.SetZipName(archiveFile);
  zip.SetDestDir(destDir);
  zip.RecreateDirs = recreateDirs;
  zip.KeepZipOpen = false;
  zip.ReplaceReadOnly = true;
  zip.RetainAttributes = true;
  zip.IncompleteZipMode = zip::izAssumeMulti;
  zip.OverwriteMode = overwrite ? zip::Always : zip::Never;

  // The same entry is tested for and extracted: the one stored under the
  // file's own name, nothing that merely contains it.
  int index = -1;
  try {
    zip.LoadDirectory();
    index = find(zip);
  } catch (const std::exception& error) {
    // A directory refused for a reason of its own (ZIP64 records, entries
    // that overlap) says which.
    const std::string cause = error.what();
    const std::string why =
        dynamic_cast<const zip::EBadZipFile*>(&error) != nullptr && cause != zip::texts::NotValidZip
            ? ": " + cause
            : std::string();
    WriteToLog(kLogError, "Error: Analayzing the backup for the file caused an error" + why, log);
    throw platform::Exception("Analyzing the backup for the file failed" + why);
  }
  if (index < 0) {
    WriteToLog(kLogWarning,
               "Warning: The file \"" + fileName + "\" cannot be found in the backup archive \"" +
                   archiveFile + "\"",
               log);
    throw platform::Exception("File cannot be found in the backup archive");
  }

  // Why the entry was not written, as the reader says it: its data, its
  // password, or the system's reason the file could not be made.
  std::string cause;
  try {
    // That entry alone: a caller restoring an archive file by file pays for
    // each file, not for the whole archive each time.
    if (zip.ExtractEntry(index) == 0) {
      cause = zip.MessageText();
      throw platform::Exception(cause.empty() ? std::string("Restoring file failed")
                                              : "Restoring file failed: " + cause);
    }
  } catch (const std::exception& error) {
    WriteToLog(kLogError,
               "Error: Restoring the file \"" + fileName + "\" caused an error: " + error.what(),
               log);
    throw platform::Exception("Restoring file caused an error: " +
                              (cause.empty() ? std::string(error.what()) : cause));
  }
}

}  // namespace

void RestoreFileFromArchive(const std::string& password, const std::string& fileName,
                            const std::string& destDir, TLogObject* log, zip::TZarvo& zip,
                            const std::string& archiveFile, bool overwrite, bool recreateDirs) {
  RestoreFound(password, fileName, destDir, log, zip, archiveFile, overwrite, recreateDirs,
               [&](const zip::TZarvo& reader) { return reader.FindEntry(fileName); });
}

void RestoreEntryFromArchive(const std::string& password, const TArchiveEntryPlace& entry,
                             const std::string& destDir, TLogObject* log, zip::TZarvo& zip,
                             const std::string& archiveFile, bool overwrite, bool recreateDirs) {
  RestoreFound(password, entry.fullName, destDir, log, zip, archiveFile, overwrite, recreateDirs,
               [&](const zip::TZarvo& reader) {
                 const int at = reader.FindEntryAt(entry.diskNumber, entry.offset, entry.fullName);
                 if (at >= 0) return at;
                 // Another archive under the name now: its entry of that name
                 // is the file only when it is the one entry of that name.
                 if (reader.EntryNameIsShared(entry.fullName)) return -1;
                 return reader.FindEntry(entry.fullName);
               });
}

namespace {

// What changes when a file is written or replaced; none when it is gone.
using TFileState = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;

std::optional<TFileState> StateOf(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return TFileState{info.st_dev, info.st_ino, info.st_size,
                    info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                    info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

// The cause of a failed repair, and whether the archive stands as it was:
// a repair that wrote nothing says so.
std::string RepairFailureText(const std::string& cause, bool unchanged) {
  if (!unchanged) return cause;
  const bool closed = !cause.empty() && std::string(".!?").find(cause.back()) != std::string::npos;
  return cause + (closed ? " " : ". ") + "The backup file was left unchanged";
}

}  // namespace

TRepairOutcome RepairBackupFile(const std::string& archiveFile, TLogObject* log) {
  WriteToLog(kLogTrace, "Trace: Performing backup repair on the file \"" + archiveFile + "\"....",
             log);
  SettleArchiveBeforeUse(archiveFile, log);
  if (!zip::FileIsPresent(archiveFile)) {
    WriteToLog(kLogWarning,
               "Warning: The file \"" + archiveFile + "\" could not be found for maintenance", log);
    throw platform::Exception("File not found");
  }
  TRepairOutcome outcome;
  std::vector<zip::TZarvo::TLeftOut> leftOut;
  std::string failure;
  const std::optional<TFileState> before = StateOf(archiveFile);
  {
    zip::TZarvo zip;
    try {
      platform::BusyCursor busy;
      zip.RepairArchive(archiveFile, archiveFile);
      for (int i = 0; i < zip.GetEntryCount(); ++i)
        outcome.entries.push_back(zip.GetEntryFullName(i));
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // What the tests found is lost whether or not the rebuild then worked.
    leftOut = zip.RepairLeftOut();
    outcome.endMissing = zip.RepairEndMissing();
  }
  outcome.leftOut = static_cast<int>(leftOut.size());
  // A repair that failed before its rebuilt archive took the damaged one's
  // place left that file as it was: its damaged entries are still in it.
  const bool unchanged = !failure.empty() && before && StateOf(archiveFile) == before;
  for (const zip::TZarvo::TLeftOut& entry : leftOut) {
    WriteToLog(
        kLogWarning,
        "Warning: The file \"" + entry.name +
            (unchanged ? "\" in the backup file \"" + archiveFile + "\" is damaged: "
                       : "\" was left out of the repaired backup file \"" + archiveFile + "\": ") +
            entry.cause,
        log);
  }
  if (outcome.endMissing) {
    WriteToLog(kLogWarning,
               "Warning: The end of the backup file \"" + archiveFile +
                   "\" is missing: any file stored after the cut is lost",
               log);
  }
  if (!failure.empty()) {
    const std::string text = RepairFailureText(failure, unchanged);
    WriteToLog(kLogError,
               "Error: Repairing the backup file \"" + archiveFile + "\" caused an error: " + text,
               log);
    throw platform::Exception("Unknown error: " + text);
  }
  WriteToLog(kLogTrace, "Trace: Repair completed successfully", log);
  return outcome;
}

}  // namespace core
