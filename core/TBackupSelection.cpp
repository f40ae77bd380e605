#include "core/TBackupSelection.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/FileUtilities.h"
#include "core/Ids.h"
#include "core/JobSelectionRows.h"
#include "platform/CommaText.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "zip/TZarvo.h"

namespace core {

namespace {

using platform::LowerAscii;
using platform::Quoted;

// Takes the file's date and size into its record, for the incremental test
// and the run's records; false when they cannot be read.
bool Describe(recFileParam& file) {
  try {
    const TCustFileRec info = GetFileInfo(file.FileName);
    file.Date = info.Date;
    file.Size = info.Size;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Whether an incremental run takes the file: it has no history entry for the
// job, it differs from the newest one, or its state could not be read
// (described is false).
bool IsChangedSinceLastBackup(const recFileParam& file, bool described, TLastBackupLookup& lookup,
                              TLogObject* log) {
  const bool tracing = LogKeeps(kLogTrace, log);
  if (tracing) {
    LogTrace("Trace: Determining if the file " + Quoted(file.FileName) +
                 " should be included in the Incremental backup....",
             log);
  }
  bool changed = true;
  try {
    double lastSize = 0;
    platform::TDateTime lastDate = 0;
    if (described && lookup.Find(file.FileName, lastSize, lastDate))
      changed = FileHasChanged(file.Date, file.Size, lastDate, lastSize);
  } catch (const std::exception&) {
    changed = true;
  }
  if (tracing) {
    LogTrace(changed ? "Trace: The file has changed and will be included"
                     : "Trace: The file has not changed and will not be included",
             log);
  }
  return changed;
}

struct JobFileRow {
  std::string fileId;
  std::string path;
};

struct JobFolderRow {
  std::string folder;
  std::string include;
  std::string exclude;
};

// What one LoadJobFolders call shares between its folders.
struct FolderScan {
  TFiles& files;
  int& errors;
  TLogObject* log;
  const TCancelCheck& checkCancel;
  const TFileChosen& chosen;
  // Paths already in files, for an exact duplicate test that stays linear.
  std::unordered_set<std::string> known;
  std::optional<TLastBackupLookup> lookup;  // set for an incremental job
};

// Appends the files of one folder; false when the folder cannot be listed.
bool AddFolderFiles(const std::string& folder, const TFolderFilter& filter, FolderScan& scan) {
  TLogObject* log = scan.log;
  LogTrace("Trace: Determining the list of files in the directory....", log);
  TFileArray listing;
  try {
    // A listing takes a missing folder for an empty one; the job's own
    // folder gone (a source disk not mounted, a folder renamed) must not pass
    // for a folder with nothing in it to back up.
    if (HoldsNul(folder) || !std::filesystem::is_directory(folder))
      throw platform::Exception("The folder does not exist");
    // One file or sub-folder that cannot be read fails alone; the others
    // of the folder are still taken.
    ListFiles(
        folder, "*.*", true, listing,
        [&](const std::string& path, const std::string& reason) {
          ++scan.errors;
          LogError("Error: Reading the details of " + Quoted(path) + " caused an error: " + reason +
                       ". It will not be included in the backup",
                   log);
        },
        scan.checkCancel,
        // An item that is no file to back up is named, with why, but not
        // counted: leaving it out is what the run is meant to do.
        [log](const std::string& path, const std::string& reason) {
          WriteToLog(kLogWarning,
                     "Warning: Skipping " + Quoted(path) + ": " + reason +
                         ". It will not be included in the backup",
                     log);
        });
  } catch (const ERunCancelled&) {
    throw;
  } catch (const std::exception& error) {
    ++scan.errors;
    LogError("Error: Determining the list of files in the folder " + Quoted(folder) +
                 " caused an error: " + error.what(),
             log);
    LogError("Error: No files will be included in the backup for this folder", log);
    return false;
  }
  LogTrace("Trace: Complete", log);

  LogTrace("Trace: Adding the folders contents to the list of files to include in the backup....",
           log);
  const bool tracing = LogKeeps(kLogTrace, log);
  for (const TCustFileRec& record : listing) {
    if (scan.checkCancel) scan.checkCancel();
    std::string path = record.Path + record.Name;
    if (tracing) LogTrace("Trace: Adding file " + Quoted(path) + "....", log);
    if (!filter.Passes(path)) {
      LogTrace(
          "Trace: The file does not pass the defined Include/Exclude parameters and will not be "
          "added",
          log);
      continue;
    }
    if (scan.known.contains(path)) {
      LogTrace("Trace: File already exists in file list", log);
      continue;
    }
    // The listing has just described the file (its size in kilobytes):
    // another look would only repeat it.
    recFileParam file{{}, std::move(path), record.Date, record.Size * 1024.0};
    if (scan.lookup && !IsChangedSinceLastBackup(file, true, *scan.lookup, log)) continue;
    file.FileId = GenerateId();
    scan.known.insert(file.FileName);
    scan.files.push_back(std::move(file));
    if (scan.chosen) scan.chosen(scan.files.back());
    LogTrace("Trace: File added successfully", log);
  }
  return true;
}

}  // namespace

TFolderFilter::TFolderFilter(std::string_view includeText, std::string_view excludeText)
    : include_(Build(includeText)), exclude_(Build(excludeText)) {}

TFolderFilter::TExtensionList TFolderFilter::Build(std::string_view commaText) {
  TExtensionList list;
  for (const std::string& item : platform::SplitCommaText(commaText)) {
    std::string extension;
    for (char c : item) {
      if (c != '.' && c != '*') extension += c;
    }
    const auto first = extension.find_first_not_of(' ');
    const auto last = extension.find_last_not_of(' ');
    extension = first == std::string::npos ? "" : extension.substr(first, last - first + 1);
    list.hasEntries = true;
    // An empty item becomes a lone dot, which no file's extension matches.
    if (!extension.empty()) list.entries.insert(std::string(".").append(LowerAscii(extension)));
  }
  return list;
}

bool TFolderFilter::Contains(const TExtensionList& list, std::string_view path) {
  const std::string extension = platform::ExtractFileExt(path);
  return extension.size() > 1 && list.entries.contains(LowerAscii(extension));
}

bool TFolderFilter::IsIncludedExt(std::string_view path) const {
  return Contains(include_, path);
}

bool TFolderFilter::IsExcludedExt(std::string_view path) const {
  return Contains(exclude_, path);
}

bool TFolderFilter::Passes(std::string_view path) const {
  if (include_.hasEntries) return IsIncludedExt(path);
  if (exclude_.hasEntries) return !IsExcludedExt(path);
  return true;
}

void LoadJobFiles(TFiles& files, int& errors, const std::string& jobId, bool incremental,
                  TLogObject* log, platform::Connection& connection,
                  const TCancelCheck& checkCancel, const TFileChosen& chosen) {
  LogTrace("Trace: Querying the database for file list....", log);
  std::vector<JobFileRow> rows;
  try {
    for (TJobFileRow& row : SelectJobFiles(connection, jobId))
      rows.push_back(JobFileRow{std::move(row.FileId), row.Folder + row.FileName});
    LogTrace("Trace: Success", log);
  } catch (const std::exception& error) {
    ++errors;
    LogError("Error: Loading the file list caused an error: " + std::string(error.what()), log);
    LogError(
        "Error: None of the Files defined for the job will be included. The jobs Folders will "
        "still be included",
        log);
    return;
  }

  if (rows.empty()) {
    LogTrace("Trace: There are no Files defined for the backup job", log);
    return;
  }
  LogTrace("Trace: There are " + std::to_string(rows.size()) + " File(s) defined for the job", log);

  std::optional<TLastBackupLookup> lookup;
  if (incremental) lookup.emplace(connection, jobId);
  for (JobFileRow& row : rows) {
    if (checkCancel) checkCancel();
    if (HoldsNul(row.path)) {
      ++errors;
      LogError("Error: Adding the file " + Quoted(row.path) +
                   " caused an error: The name holds a NUL character and names no file",
               log);
      continue;
    }
    recFileParam file{row.fileId, row.path};
    const bool described = Describe(file);
    if (lookup && !IsChangedSinceLastBackup(file, described, *lookup, log)) continue;
    try {
      files.push_back(std::move(file));
      if (chosen) chosen(files.back());
    } catch (const std::exception& error) {
      ++errors;
      LogError("Error: Adding the file " + Quoted(row.path) + " caused an error: " + error.what(),
               log);
    }
  }
}

void LoadJobFolders(TFiles& files, int& errors, const std::string& jobId, bool incremental,
                    TLogObject* log, platform::Connection& connection,
                    const TCancelCheck& checkCancel, const TFileChosen& chosen) {
  LogTrace("Trace: Querying the database for the Folder list....", log);
  std::vector<JobFolderRow> rows;
  try {
    for (TJobFolderRow& row : SelectJobFolders(connection, jobId)) {
      rows.push_back(
          JobFolderRow{std::move(row.Folder), std::move(row.Include), std::move(row.Exclude)});
    }
    LogTrace("Trace: Success", log);
  } catch (const std::exception& error) {
    ++errors;
    LogError("Error: Querying the database for the Folder list caused an error: " +
                 std::string(error.what()),
             log);
    LogError("Error: None of the Folders defined for the job will be included", log);
    return;
  }

  if (rows.empty()) {
    LogTrace("Trace: There are no Folders defined for the backup job", log);
    return;
  }
  LogTrace("Trace: There are " + std::to_string(rows.size()) + " Folder(s) defined for the job",
           log);

  FolderScan scan{files, errors, log, checkCancel, chosen, {}, {}};
  scan.known.reserve(files.size());
  for (const recFileParam& file : files) scan.known.insert(file.FileName);
  if (incremental) scan.lookup.emplace(connection, jobId);

  for (const JobFolderRow& row : rows) {
    if (checkCancel) checkCancel();
    if (row.folder.empty()) continue;
    LogTrace("Trace: Adding the contents of the folder " + Quoted(row.folder) + "....", log);
    const TFolderFilter filter(row.include, row.exclude);
    if (AddFolderFiles(row.folder, filter, scan))
      LogTrace("Trace: Folder contents added successfully", log);
  }
}

// The run's own operations hand its file list and error counter to the
// selection above.

// Each file chosen goes to the writer's workers at once, with the size the
// selection saw (none for a file it could not describe).
namespace {
TFileChosen PrefetchInto(zip::TZarvo* writer) {
  return [writer](const recFileParam& file) {
    if (writer)
      writer->Prefetch(file.FileName, file.Date != 0 ? static_cast<std::int64_t>(file.Size) : -1);
  };
}
}  // namespace

void TBackup::LoadJobFiles(const std::string& jobId, bool incremental, TLogObject* log,
                           platform::Connection& connection) {
  core::LoadJobFiles(
      FFiles, FErrors, jobId, incremental, log, connection, [this] { ThrowIfCancelled(); },
      PrefetchInto(FZip.get()));
}

void TBackup::LoadJobFolders(const std::string& jobId, bool incremental, TLogObject* log,
                             platform::Connection& connection) {
  core::LoadJobFolders(
      FFiles, FErrors, jobId, incremental, log, connection, [this] { ThrowIfCancelled(); },
      PrefetchInto(FZip.get()));
}

}  // namespace core
