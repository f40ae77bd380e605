#include "core/BackupUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/HistoryRemoval.h"
#include "core/HistoryRows.h"
#include "core/PendingArchives.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

namespace core {

namespace {

using platform::Quoted;

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why path is no folder: the system's error number for it.
int FolderError(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Whether anything at all stands under the name: a file, a folder or a link,
// dangling or not. Any of them keeps the name from being used for an archive.
bool NameTaken(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

void EnsureDestination(const std::string& path, TLogObject* log) {
  if (IsFolder(path)) {
    LogTrace("Trace: Destination path is ok", log);
    return;
  }
  LogTrace("Trace: Path does not exist. Creating....", log);
  // Something may stand there that is no folder: the reason says what.
  try {
    platform::CreateFolders(path, 0777);
  } catch (const platform::ECreateFolderError& error) {
    throw platform::Exception("Creating destination path caused an error (" +
                              std::string(std::strerror(error.Error())) + ")");
  } catch (const std::exception& error) {
    throw platform::Exception("Creating destination path caused an error (" +
                              std::string(error.what()) + ")");
  }
  // A link to nothing, or a loop of links, takes the name without being a
  // folder.
  if (!IsFolder(path))
    throw platform::Exception("Creating destination path failed (" +
                              std::string(std::strerror(FolderError(path))) + ")");
}

std::string NumberedName(const std::string& baseName, int number) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return baseName + digits + kArchiveExtension;
}

// The number of a numbered archive's name (base name, four digits and the
// extension), or of its pending name; 0 for any other name.
int ArchiveNumber(std::string_view leaf, std::string_view baseName) {
  if (IsPendingArchiveName(leaf)) leaf = ArchiveOfPendingName(leaf);
  const std::string_view extension(kArchiveExtension);
  if (leaf.size() != baseName.size() + 4 + extension.size() || !leaf.starts_with(baseName) ||
      !leaf.ends_with(extension))
    return 0;
  int number = 0;
  for (const char digit : leaf.substr(baseName.size(), 4)) {
    if (digit < '0' || digit > '9') return 0;
    number = number * 10 + (digit - '0');
  }
  return number;
}

// One above the highest number present, 1 when there is none; one past the
// limit when the highest number itself is present. A number whose archive
// is pending (its run not yet recorded) counts as present. The folder is
// read once rather than asked for every number.
int FirstFreeNumber(const std::string& path, const std::string& baseName) {
  int highest = 0;
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return 1;
  while (const dirent* entry = ::readdir(directory))
    highest = std::max(highest, ArchiveNumber(entry->d_name, baseName));
  ::closedir(directory);
  return highest + 1;
}

// A history's "LogFile" or "ArchiveFile" value names a file only when it is
// an absolute path: "None" marks a run without an archive and an empty value
// a run without a log.
bool NamesAFile(std::string_view value) {
  return platform::IsAbsolutePath(value);
}

// Deletes the log file or the archive of a history (kind "log file" or
// "archive file").
void DeleteHistoryFile(std::string_view kind, bool archive, const std::string& fileName,
                       std::string_view historyId, std::span<const std::string> filesInUse,
                       platform::Connection& connection, TLogObject* log) {
  LogTrace("Trace: Deleting the " + std::string(kind) + " " + Quoted(fileName) + "....", log);
  if (!NamesAFile(fileName)) {
    LogTrace("Trace: The history names no " + std::string(kind) + "; nothing is deleted", log);
    return;
  }
  if (std::find(filesInUse.begin(), filesInUse.end(), fileName) != filesInUse.end()) {
    LogTrace("Trace: The running job uses the " + std::string(kind) + "; it is kept", log);
    return;
  }
  try {
    if (FileNamedByOtherHistory(connection, archive, fileName, historyId)) {
      LogTrace(
          "Trace: Another execution history still uses the " + std::string(kind) + "; it is kept",
          log);
      return;
    }
  } catch (const std::exception& error) {
    WriteToLog(kLogError,
               "Error: Finding the other execution histories of the " + std::string(kind) +
                   " caused an error (" + error.what() + "). The file is kept",
               log);
    return;
  }
  if (!NameTaken(fileName)) {
    WriteToLog(kLogWarning, "Warning: The file does not exist", log);
    return;
  }
  if (!IsFolder(fileName) && ::unlink(fileName.c_str()) == 0) {
    LogTrace("Trace: Success", log);
  } else {
    WriteToLog(kLogError, "Error: Deleting the " + std::string(kind) + " failed", log);
  }
}

// What became of a removed history's archive, as the log tells it.
void LogArchiveFate(TArchiveFate fate, TLogObject* log) {
  switch (fate) {
    case TArchiveFate::NoFile:
      LogTrace("Trace: The history names no archive file; nothing is deleted", log);
      break;
    case TArchiveFate::Missing:
      WriteToLog(kLogWarning, "Warning: The file does not exist", log);
      break;
    case TArchiveFate::InUse:
      LogTrace("Trace: The running job uses the archive file; it is kept", log);
      break;
    case TArchiveFate::Shared:
      LogTrace("Trace: Another execution history still uses the archive file; it is kept", log);
      break;
    case TArchiveFate::Deleted:
      LogTrace("Trace: Success", log);
      break;
    case TArchiveFate::NotDeleted:
      WriteToLog(kLogError, "Error: Deleting the archive file failed", log);
      break;
  }
}

}  // namespace

std::string GetArchiveFileName(const recJobInfo& jobInfo, TLogObject* log) {
  LogTrace("Trace: Confirming the destination path " + Quoted(jobInfo.Path) + " exists....", log);
  if (jobInfo.Path.empty()) throw platform::Exception("The job has no destination path");
  const std::string path = platform::IncludeTrailingPathDelimiter(jobInfo.Path);
  EnsureDestination(path, log);

  if (jobInfo.MaintType == "Reuse") {
    // The fixed name may hold a subfolder ("sub/notes"), made as the
    // destination is.
    const std::string archive = path + jobInfo.MaintFileNme + kArchiveExtension;
    const std::string folder = platform::ExtractFilePath(archive);
    if (folder != path) {
      LogTrace("Trace: Confirming the archive's folder " + Quoted(folder) + " exists....", log);
      EnsureDestination(folder, log);
    }
    return archive;
  }

  LogTrace("Trace: Determining the next available backup file name....", log);
  const int number = FirstFreeNumber(path, jobInfo.FileName);
  if (number > kMaxArchiveNumber)
    throw platform::Exception("No filename available in the destination directory");
  return path + NumberedName(jobInfo.FileName, number);
}

std::string NextFreeArchiveName(const std::string& folder, const std::string& baseName,
                                int firstNumber) {
  for (int number = std::max(firstNumber, 1); number <= kMaxArchiveNumber; ++number) {
    const std::string fileName = folder + NumberedName(baseName, number);
    if (!NameTaken(fileName) && !NameTaken(PendingArchiveName(fileName))) return fileName;
  }
  throw platform::Exception("No filename available in the destination directory");
}

int NumberOfArchive(const std::string& archive, const std::string& baseName) {
  return ArchiveNumber(platform::ExtractFileName(archive), baseName);
}

void RemoveHistory(std::string_view historyId, platform::Connection& connection, TLogObject* log,
                   std::span<const std::string> filesInUse) {
  LogTrace("Trace: Deleting selected execution history....", log);
  LogTrace("Trace: Deleting the history information for HistoryId " + std::string(historyId), log);

  std::optional<THistoryRow> history;
  try {
    history = SelectHistory(connection, historyId);
    if (!history) {
      WriteToLog(kLogWarning, "Warning: The History information could not be found in the database",
                 log);
      return;
    }
  } catch (const std::exception& error) {
    WriteToLog(kLogError,
               "Error: Retrieveing the History information caused an error (" +
                   std::string(error.what()) + ")",
               log);
    return;
  }

  // The rows go first, together, and the files after them; the archive
  // waits under its pending name meanwhile (THistoryRemoval).
  LogTrace("Trace: Deleting the HistoryFiles records....", log);
  LogTrace("Trace: Deleting the History record....", log);
  THistoryRemoval removal(connection, filesInUse);
  try {
    removal.DeleteRows(std::span(&*history, 1), true);
    LogTrace("Trace: Success", log);
  } catch (const std::exception& error) {
    WriteToLog(kLogError,
               "Error: Deletion caused an error (" + std::string(error.what()) +
                   "). The history and its files are kept",
               log);
    return;
  }

  DeleteHistoryFile("log file", false, history->LogFile, historyId, filesInUse, connection, log);
  LogTrace("Trace: Deleting the archive file " + Quoted(history->ArchiveFile) + "....", log);
  LogArchiveFate(removal.DeleteArchive(history->ArchiveFile), log);
}

void GetLastBackupInfo(std::string_view fileName, std::string_view jobId, double& size, TLogObject*,
                       platform::Connection& connection, platform::TDateTime& date) {
  size = 0;
  date = 0;
  try {
    const std::optional<TLastFileState> state =
        SelectLastFileState(connection, jobId, platform::ExtractFilePath(fileName),
                            platform::ExtractFileName(fileName));
    if (!state || !state->FileDate) return;
    size = state->FileSize;
    date = *state->FileDate;
  } catch (const std::exception&) {
    // No usable entry: the file then counts as changed.
  }
}

TLastBackupLookup::TLastBackupLookup(platform::Connection& connection, std::string_view jobId)
    : connection_(connection), jobId_(jobId) {}

TLastBackupLookup::~TLastBackupLookup() = default;

bool TLastBackupLookup::Find(std::string_view fileName, double& size,
                             platform::TDateTime& date) noexcept {
  size = 0;
  date = 0;
  try {
    if (!states_) states_ = std::make_unique<TLastFileStates>(connection_, jobId_);
    const std::optional<TLastFileState> state =
        states_->Find(platform::ExtractFilePath(fileName), platform::ExtractFileName(fileName));
    if (!state || !state->FileDate) return false;
    size = state->FileSize;
    date = *state->FileDate;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool FileHasChanged(platform::TDateTime fileDate, double fileSize, platform::TDateTime lastDate,
                    double lastSize) {
  constexpr double kSecondsPerDay = 86400.0;
  return std::llround(fileDate * kSecondsPerDay) != std::llround(lastDate * kSecondsPerDay) ||
         fileSize != lastSize;
}

}  // namespace core
