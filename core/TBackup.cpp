#include "core/TBackup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/BackupUtilities.h"
#include "core/DateTimeUtilities.h"
#include "core/DiskUtilities.h"
#include "core/FileUtilities.h"
#include "core/HistoryRows.h"
#include "core/Ids.h"
#include "core/JobRows.h"
#include "core/OrderedLookup.h"
#include "core/PendingArchiveNotes.h"
#include "core/PendingArchives.h"
#include "core/RowTransaction.h"
#include "core/Scrambler.h"
#include "core/TestPoints.h"
#include "core/ZipUtilities.h"
#include "platform/Drives.h"
#include "platform/Paths.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"
#include "zip/TZarvo.h"
#include "zip/ZipUtils.h"

namespace core {

// ---------------------------------------------------------------------------
// TBackupThreadAncestor

TBackupThreadAncestor::TBackupThreadAncestor()
    : cancel_(std::make_shared<platform::CancelFlag>()) {}

TBackupThreadAncestor::~TBackupThreadAncestor() {
  // A self-freeing thread is destroyed on its own thread after detaching; any
  // other thread that is still joinable was owned and must be waited for.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void TBackupThreadAncestor::Start() {
  if (started_.exchange(true)) return;
  // Read the flag before the thread exists: a self-freeing thread may be gone
  // before std::thread's constructor even returns here.
  const bool freeOnTerminate = FreeOnTerminate;
  std::thread worker(&TBackupThreadAncestor::Run, this);
  if (freeOnTerminate) {
    worker.detach();
  } else {
    thread_ = std::move(worker);
  }
}

void TBackupThreadAncestor::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string TBackupThreadAncestor::FatalError() const {
  // Only meaningful once the thread has finished, which orders the write.
  return Finished() ? fatalError_ : std::string();
}

void TBackupThreadAncestor::UpdateStatus(const std::string&, int) {}

void TBackupThreadAncestor::DoTerminate() {
  if (OnTerminate) OnTerminate();
}

void TBackupThreadAncestor::Run() {
  try {
    Execute();
  } catch (const std::exception& error) {
    fatalError_ = error.what();
  } catch (...) {
    fatalError_ = "Unknown exception";
  }
  try {
    DoTerminate();
  } catch (...) {
    // The end report must not take the process down with it.
  }
  const bool freeOnTerminate = FreeOnTerminate;
  finished_.store(true, std::memory_order_release);
  if (freeOnTerminate) delete this;
}

// ---------------------------------------------------------------------------
// TBackup

namespace {

// Whether a file is there, is gone, or cannot be looked at (its details
// fail to read, or its name holds a NUL byte and names no file).
enum class Presence { Present, Gone, Unknown };
Presence FilePresence(const std::string& path, std::string& reason) {
  if (HoldsNul(path)) {
    reason = "the name holds a NUL character and names no file";
    return Presence::Unknown;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return Presence::Present;
  if (errno == ENOENT || errno == ENOTDIR) return Presence::Gone;
  reason = std::string("its details could not be read (") + std::strerror(errno) + ")";
  return Presence::Unknown;
}

// Why the zip writer left a file out, in words for the run log.
std::string SkipReasonText(zip::TSkipReason reason, const std::string& detail) {
  const std::string cause = detail.empty() ? std::string() : " (" + detail + ")";
  switch (reason) {
    case zip::srOpenError:
      return "the file could not be opened" + cause;
    case zip::srReadError:
      return "the file could not be read" + cause;
    case zip::srTooLarge:
      return "the file is 4 GiB or larger, more than a ZIP archive can hold";
    case zip::srFileChanged:
      return "the file kept changing while it was read";
    case zip::srNoOverwrite:
      return "the archive already holds a file of the same name";
    default:
      return "the file was skipped" + cause;
  }
}

std::string WithThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The classic ZIP format's limits, which every archive of the suite keeps.
constexpr std::uint64_t kMaxEntries = 65534;

// What identifies an archive as it stands (device, inode, size, time of
// its last change); nothing when no archive stands there.
std::optional<std::string> ArchiveState(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
    return std::nullopt;
  return FileIdentity(info);
}

// The run's archive could not be noted: the writer gives it up before it
// takes any name. Said and counted where it failed.
class EArchiveNotNoted : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

bool NameStands(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The archive a job with a reused archive updates, as it is named.
std::string ReusedArchiveOf(const recJobInfo& jobInfo) {
  return platform::IncludeTrailingPathDelimiter(jobInfo.Path) + jobInfo.MaintFileNme +
         kArchiveExtension;
}

// The full paths of the files a history recorded as archived.
std::unordered_set<std::string> HistoryFilePaths(const std::string& historyId,
                                                 platform::Connection& connection) {
  std::unordered_set<std::string> paths;
  for (const THistoryFileRow& row : SelectHistoryFiles(connection, historyId))
    paths.insert(row.Folder + row.FileName);
  return paths;
}

// Whether every file the history archived is in covered: the files this run
// archived, or before it archives, the files it selected.
bool HoldsOnlyCoveredFiles(const std::string& historyId,
                           const std::unordered_set<std::string>& covered,
                           platform::Connection& connection) {
  try {
    return AllHistoryFiles(connection, historyId,
                           [&](const std::string& path) { return covered.contains(path); });
  } catch (const std::exception&) {
    return false;  // what it holds is unknown: keep it
  }
}

}  // namespace

bool IsWaitingStatus(const std::string& text) {
  return text == kWaitingForJobStatus || text == kWaitingForArchiveStatus;
}

TBackup::TBackup(const std::string& jobId, TBackupThreadAncestor* thread, int writerWorkers)
    : TBackup(jobId, thread, TRunKind::ByHand, writerWorkers) {}

TBackup::TBackup(const std::string& jobId, TBackupThreadAncestor* thread, TRunKind kind,
                 int writerWorkers)
    : FZip(std::make_unique<zip::TZarvo>()), FThread(thread), kind_(kind) {
  FZip->DoProcessMessages = true;
  FZip->Workers = writerWorkers;
  if (FThread != nullptr) FZip->CancelFlag = FThread->CancelFlag();
  platform::HeadlessThreadScope unattended;
  try {
    RunJob(jobId);
  } catch (const ERunCancelled&) {
    cancelled_ = true;
  }
}

TBackup::~TBackup() = default;

std::string TBackup::RunStatus() const {
  return std::to_string(FErrors) + " Error(s) " + std::to_string(FWarnings) + " Warning(s)";
}

bool TBackup::CancelRequested() const {
  return FThread != nullptr && FThread->Terminated();
}

void TBackup::ThrowIfCancelled() const {
  if (!recordsWritten_ && !archiveComplete_ && CancelRequested()) throw ERunCancelled();
}

void TBackup::UpdateStatus(const std::string& text, int percent) {
  ThrowIfCancelled();
  if (text != "Null") lastPercent_ = 0;
  if (text != "Null" && !IsWaitingStatus(text)) statusText_ = text;
  if (FThread != nullptr) FThread->UpdateStatus(text, percent);
}

void TBackup::ZipTotalPercentDone(zip::TUnzarvo&, int percent) {
  // The writer reports after every piece it reads; the user-interface
  // thread only needs to hear of a new value.
  TestPoint("compressing");
  if (percent == lastPercent_) {
    ThrowIfCancelled();
    return;
  }
  lastPercent_ = percent;
  UpdateStatus("Null", percent);
}

void TBackup::RunJob(const std::string& jobId) {
  UpdateStatus("Initializing backup....", 0);
  FWarnings = 0;
  FErrors = 0;
  FArchiveFile = "None";
  status_ = "Incomplete";

  try {
    FRegInfo = LoadRegInfo();
  } catch (const std::exception&) {
    return;  // nowhere to log to and no database to write to
  }

  std::unique_ptr<TLogObject> log;
  try {
    // Two runs (of two schedulers, say) may start in the same second; each
    // writes a log of its own.
    log = std::make_unique<TLogObject>(kBackupLogPrefix, FRegInfo.LogLocation, FRegInfo.LogLevel,
                                       FRegInfo.BackupPurgeAfter, kBackupLogTitle,
                                       TLogObject::Clock(), TLogFileUse::Own);
  } catch (const std::exception&) {
    // The run goes on without a log.
  }
  LogTrace("Trace: Initializing the backup operation for job ID " + jobId, log.get());

  platform::Connection connection;
  auto finish = [&] {
    DiscardNewArchive(log.get());
    ForgetNotes(connection);
    turn_.reset();
    jobTurn_.reset();
    LogTrace("Trace: Completed backup process with the status \"" + status_ + "\"", log.get());
    connection.Close();
  };
  try {
    RunSteps(jobId, log.get(), connection);
  } catch (const ERunCancelled&) {
    WriteToLog(kLogWarning,
               "Warning: The backup was cancelled. No history was recorded and the job was not "
               "updated",
               log.get());
    finish();
    throw;
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (noLongerDue_ && log) {
    // Nothing ran: a log of each poll that met a run by hand would only
    // bury the logs of the runs that happened.
    const std::string file = log->FileName();
    log.reset();
    RemoveLogFile(file);
  }
}

void TBackup::RunSteps(const std::string& jobId, TLogObject* log,
                       platform::Connection& connection) {
  LogTrace("Trace: Connecting to the Harnet database....", log);
  try {
    connection.Open(FRegInfo.ConnectionString);
  } catch (const std::exception& error) {
    UpdateStatus("Connecting to the database failed. The backup will not run", 0);
    WriteToLog(
        kLogError,
        std::string("Error: Connecting to the Harnet database caused an error: ") + error.what(),
        log);
    return;
  }
  LogTrace("Trace: Success", log);

  // The job is read as the run before this one left it.
  TakeJobTurn(jobId, log, connection);

  LogTrace("Trace: Retrieving job information from the database....", log);
  bool due = true;
  try {
    due = StillDue(jobId, connection);
    if (due) ReadJobInfo(jobId, connection, FJobInfo);
  } catch (const std::exception& error) {
    // A job with a password cannot run while its key is not known; the
    // status line says why, the log says it at length.
    const bool keyUnknown = dynamic_cast<const EPasswordKeyUnknown*>(&error) != nullptr;
    UpdateStatus(std::string("Retrieving the job information failed. The backup will not run") +
                     (keyUnknown ? std::string(": ") + kPasswordKeyUnknown : std::string()),
                 0);
    WriteToLog(
        kLogError,
        std::string("Error: Retrieving the job information caused an error: ") + error.what(), log);
    return;
  }
  if (!due) {
    // Another run of the job (one by hand, say) ran it while this one
    // waited, or the job was deactivated or deleted since the poll.
    LogTrace("Trace: The job is no longer due", log);
    UpdateStatus(kNoLongerDueStatus, 0);
    noLongerDue_ = true;
    return;
  }
  LogTrace("Trace: Success", log);

  // A run whose records cannot be written would leave an archive that no
  // history names: it does not start. A busy database is waited for.
  try {
    CheckJobRowWritable(connection, jobId);
  } catch (const std::exception& error) {
    UpdateStatus(std::string("Writing to the database failed (") + error.what() +
                     "). The backup will not run",
                 0);
    WriteToLog(
        kLogError,
        std::string("Error: Writing to the Harnet database caused an error: ") + error.what(), log);
    return;
  }

  // The writer's workers begin on the files as the selection finds them.
  PrepareZipPacking(*FZip, FJobInfo.Protected ? FJobInfo.Pwd : std::string());
  readsFrom_ = platform::Now();
  FZip->BeginPrefetch();

  UpdateStatus("Loading the file list....", 0);
  LogTrace("Trace: Loading the Files list for the job....", log);
  try {
    LoadJobFiles(jobId, FJobInfo.Incremental, log, connection);
    LogTrace("Trace: Completed loading the Files list", log);
  } catch (const ERunCancelled&) {
    throw;
  } catch (...) {
  }

  UpdateStatus("Loading the folder list....", 0);
  LogTrace("Trace: Loading the Folders list for the job....", log);
  try {
    LoadJobFolders(jobId, FJobInfo.Incremental, log, connection);
    LogTrace("Trace: Completed loading the Folders list", log);
  } catch (const ERunCancelled&) {
    throw;
  } catch (...) {
  }

  if (FFiles.empty()) {
    UpdateStatus("There are no files to archive at this time. Backup cancelled", 0);
    ++FWarnings;
    WriteToLog(kLogWarning,
               "Warning: There are no files requiring backup at this time. No backup archive will "
               "be created",
               log);
    FHistoryId = GenerateId();
    // Files that failed to be selected are not "nothing to archive".
    status_ = FErrors > 0 ? RunStatus() : "No files to archive";
  } else {
    const std::string count = std::to_string(FFiles.size());
    UpdateStatus("There are " + count + " files to archive....", 0);
    LogTrace("Trace: There are " + count + " files requiring backup", log);
    FHistoryId = GenerateId();

    CheckDestinationAndArchive(log, connection);

    // Said only once the run is recorded: until then it may still fail.
    if (FWarnings >= 1 || FErrors >= 1) {
      status_ = RunStatus();
      completion_ = "The backup completed with errors: " + status_;
    } else {
      completion_ = "The backup completed without errors";
      status_ = "Success";
    }
    LogTrace("Trace: The archiving status is \"" + status_ + "\"", log);
  }

  RecordRun(jobId, log, connection);
  if (deleteAfterRecorded_) DeleteOldArchivesAfterRun(log, connection);
  if (recordsWritten_ && !completion_.empty()) UpdateStatus(completion_, 0);
}

void TBackup::CheckDestinationAndArchive(TLogObject* log, platform::Connection& connection) {
  // The whole destination path decides: a folder under the mount point of
  // an unplugged disk must not be filled on the disk beneath it.
  int driveType = platform::DRIVE_FIXED;
  try {
    driveType = GetPathDriveType(FJobInfo.Path);
  } catch (...) {
    driveType = platform::DRIVE_FIXED;
  }
  switch (driveType) {
    case platform::DRIVE_NO_ROOT_DIR:
      WriteToLog(kLogError, "Error: The destrination drive does not exist. No archive created",
                 log);
      ++FErrors;
      return;
    case platform::DRIVE_REMOVABLE:
      ++FErrors;
      WriteToLog(kLogError,
                 "Error: Backup destination cannot be a removeable drive. No archive file will "
                 "be created.",
                 log);
      return;
    case platform::DRIVE_CDROM:
      WriteToLog(kLogWarning,
                 "Warning: Drive type is a CD-ROM. Backup will fail if it is not writeable", log);
      break;
    default:
      LogTrace("Trace: Creating the backup for fixed drive....", log);
      break;
  }
  try {
    CreateArchive(FJobInfo, FHistoryId, log, connection);
  } catch (const ERunCancelled&) {
    throw;
  } catch (...) {
  }
}

void TBackup::CreateArchive(const recJobInfo& jobInfo, const std::string& historyId,
                            TLogObject* log, platform::Connection& connection) {
  LogTrace("Trace: Creating the backup archive file....", log);
  if (FFiles.size() > kMaxEntries) {
    // Every file would fail one by one, and the archive with them.
    ++FErrors;
    WriteToLog(kLogError,
               "Error: The job has " + WithThousands(FFiles.size()) + " files to archive, " +
                   WithThousands(FFiles.size() - kMaxEntries) + " more than the " +
                   WithThousands(kMaxEntries) +
                   " files a ZIP archive can hold. No archive file will be created",
               log);
    limitExceeded_ = true;
    return;
  }
  LogTrace("Trace: Create the archive file name....", log);
  // No other run may take the name this run chooses, or replace the
  // archive this run reads, until this run's archive is in place.
  TakeArchiveTurn(jobInfo, log, connection);
  // What killed runs left in the folder of the archive (a reused name may
  // hold a subfolder) is settled first, so that the numbering sees the
  // archives as they really stand and no update of the reused archive is
  // left waiting under what this run builds. The job's earlier runs may
  // have left archives in the destination itself (numbered ones, before it
  // reused one in a subfolder): that folder is settled as well.
  const std::string reused =
      jobInfo.MaintType == "Reuse" ? ReusedArchiveOf(jobInfo) : std::string();
  const std::string destination = platform::IncludeTrailingPathDelimiter(jobInfo.Path);
  const std::string folder = reused.empty() ? destination : platform::ExtractFilePath(reused);
  if (folder != destination) TidyDestination(destination, reused, log, connection);
  const std::optional<std::string> updateWaits = TidyDestination(folder, reused, log, connection);
  try {
    FArchiveFile = GetArchiveFileName(jobInfo, log);
  } catch (const std::exception& error) {
    ++FErrors;
    WriteToLog(kLogError,
               std::string("Error: Creating the archive filename failed: ") + error.what(), log);
    FArchiveFile = "None";
    return;
  }
  LogTrace("Trace: The archive file name is \"" + FArchiveFile + "\"", log);

  const bool reuse = jobInfo.MaintType == "Reuse";
  if (updateWaits) {
    // Built on the archive as it stands, this run's update would lose what
    // the recorded one added.
    ++FErrors;
    WriteToLog(kLogError,
               "Error: The archive \"" + FArchiveFile + "\" was not updated: " + *updateWaits +
                   ". No archive file created",
               log);
    FArchiveFile = "None";
    return;
  }
  if (reuse) reusedBefore_ = ArchiveState(FArchiveFile);

  if (jobInfo.MaintType == "Delete" && jobInfo.MaintExecute == "Before") {
    // A selection that failed leaves files out of the new archive whose only
    // copies the older archives may hold.
    if (FErrors == 0)
      DeleteOldArchives("", jobInfo, log, connection);
    else
      WriteToLog(kLogWarning,
                 "Warning: Not every file could be selected. No older backup archives were "
                 "deleted",
                 log);
  }

  FZip->OnTotalPercentDone = [this](zip::TUnzarvo& sender, int percent) {
    ZipTotalPercentDone(sender, percent);
  };
  // What this run's writer really stored, with the bytes it read, by the
  // file's place in the list (-1: not stored): an entry of the same name
  // may be left from an earlier run of a reused archive. The writer
  // stores the files in the list's order.
  std::vector<std::int64_t> stored(FFiles.size(), -1);
  std::size_t storedCount = 0;
  TOrderedLookup listed(
      [this](std::size_t index) -> const std::string& { return FFiles[index].FileName; },
      FFiles.size());
  std::int64_t archiveSize = 0;
  FZip->OnEndZip = [&](zip::TZarvo&, const std::string& name, std::int64_t size, std::int64_t,
                       std::int64_t currentZipSize) {
    if (const std::optional<std::size_t> at = listed.Find(name)) {
      if (stored[*at] < 0) ++storedCount;
      stored[*at] = size;
    }
    archiveSize = currentZipSize;
  };
  // Why the writer left a file out, for the line that reports the file.
  std::unordered_map<std::string, std::string> skipReasons;
  FZip->OnSkippingFile = [&skipReasons](zip::TUnzarvo& sender, zip::TSkipReason reason,
                                        const std::string& name, int, bool&) {
    skipReasons[name] = SkipReasonText(reason, sender.MessageText());
  };
  FZip->OnNoSuchFile = [&skipReasons](zip::TZarvo&, const std::string& name) {
    skipReasons.emplace(name, "it was no regular file when the archive was written");
  };
  // Files stored as they were read while they kept changing.
  std::unordered_set<std::string> changed;
  FZip->OnFileChanged = [&changed](zip::TZarvo&, const std::string& name) { changed.insert(name); };

  LogTrace("Trace: Initializing the compression object....", log);
  // A new archive takes its pending name once complete and its own name
  // only once the run is recorded; so does a reused archive's successor,
  // which then replaces the archive (core/PendingArchives.h).
  try {
    TestPoint("writer-set-up");
    const std::string password = jobInfo.Protected ? jobInfo.Pwd : std::string();
    if (reuse) {
      PrepareZipForBackup(*FZip, FArchiveFile, password);
      ClaimSuccessor();
    } else {
      PrepareZipForBackup(*FZip, PendingArchiveName(FArchiveFile), password);
      ClaimNewArchive(jobInfo, log, connection);
    }
    // Noted once complete, as the very file it is, before it takes any
    // name: a pending archive that its job database did not note so is no
    // run's of that database to delete.
    FZip->OnArchiveComplete = [this, reuse, historyId, log, &connection](zip::TZarvo&,
                                                                         int archive) {
      NoteArchive(
          reuse ? PendingArchiveName(FArchiveFile, historyId) : PendingArchiveName(FArchiveFile),
          archive, log, connection);
    };
  } catch (const std::exception&) {
    ++FErrors;
    WriteToLog(kLogError,
               "Error: Initializing the compression object failed. No archive file created", log);
    FZip.reset();
    // The history names no archive that this run did not make, except a
    // reused one that stands as the older runs left it.
    if (!ReusedArchiveStands()) FArchiveFile = "None";
    return;
  }
  LogTrace("Trace: Completed", log);

  std::vector<std::string> names;
  names.reserve(FFiles.size());
  // The selection has described every file it could, so the writer need
  // not look at those once more: a file it could not is reported by the
  // verification.
  std::unordered_map<std::string, std::int64_t> described;
  described.reserve(FFiles.size());
  for (const recFileParam& file : FFiles) {
    names.push_back(file.FileName);
    if (file.Date != 0) described.emplace(file.FileName, static_cast<std::int64_t>(file.Size));
  }
  FZip->SetFilesList(std::move(names));
  FZip->ListedSizes = std::move(described);

  LogTrace("Trace: Performing compression....", log);
  bool compressed = false;
  try {
    FZip->CompressFiles();
    compressed = true;
    archiveComplete_ = true;
    // Reading the archive back is part of finishing it, not a step to stop.
    FZip->CancelFlag.reset();
    LogTrace("Trace: Compression complete", log);
  } catch (const EArchiveNotNoted&) {
    // Counted once where it failed, as a run that made no archive at all.
    if (CancelRequested()) throw ERunCancelled();
    FZip.reset();
    if (!ReusedArchiveStands()) FArchiveFile = "None";
    return;
  } catch (const zip::EArchiveTooLarge&) {
    if (CancelRequested()) throw ERunCancelled();
    double left = 0;
    for (std::size_t index = 0; index < FFiles.size(); ++index)
      if (stored[index] < 0) left += FFiles[index].Size;
    ++FErrors;
    WriteToLog(kLogError,
               "Error: The archive would be larger than the 4 GiB a ZIP archive can hold: it "
               "had reached " +
                   WithThousands(static_cast<std::uint64_t>(archiveSize)) + " bytes with " +
                   WithThousands(storedCount) + " of the " + WithThousands(FFiles.size()) +
                   " files, and the files left hold " +
                   WithThousands(static_cast<std::uint64_t>(left)) +
                   " bytes more. No archive file was created",
               log);
    if (!ReusedArchiveStands()) FArchiveFile = "None";
    limitExceeded_ = true;
  } catch (const std::exception& error) {
    if (CancelRequested()) throw ERunCancelled();
    // A run whose archive was not written must not end as a success, even
    // when every file is still reported missing below.
    ++FErrors;
    WriteToLog(kLogError, "Error: The compression execution caused an undefined error", log);
    WriteToLog(kLogError, std::string("Error: ") + error.what(), log);
    // The writer installs its archive only when it is complete: nothing it
    // stored reached the disk, and a reused archive's entries of the same
    // names are older copies. The run leaves no archive of its own; a
    // reused one that stands as it was is still the one its runs name.
    std::fill(stored.begin(), stored.end(), -1);
    storedCount = 0;
    if (!ReusedArchiveStands()) FArchiveFile = "None";
  }

  // The entries' names in the directory read back from the disk, in its
  // order, which is the list's for the files this run stored.
  std::vector<std::string> entries;
  bool directoryRead = false;
  try {
    if (compressed) {
      FZip->LoadDirectory();
      const int count = FZip->GetEntryCount();
      entries.reserve(static_cast<std::size_t>(count));
      for (int index = 0; index < count; ++index) entries.push_back(FZip->GetEntryFullName(index));
      directoryRead = true;
    }
  } catch (const std::exception& error) {
    WriteToLog(kLogError,
               std::string("Error: Reading the archive contents failed: ") + error.what(), log);
  }
  // After a failed compression a cancel is still honoured: there is no
  // archive to record.
  ThrowIfCancelled();
  LogTrace("Trace: Verifying the archive contents....", log);

  // A job beyond the format's limits failed as a whole, counted once.
  const bool tracing = LogKeeps(kLogTrace, log);
  historyFiles_.reserve(historyFiles_.size() + storedCount);
  TOrderedLookup inDirectory(
      [&entries](std::size_t index) -> const std::string& { return entries[index]; },
      entries.size());
  const std::size_t checked = limitExceeded_ ? 0 : FFiles.size();
  for (std::size_t index = 0; index < checked; ++index) {
    recFileParam& file = FFiles[index];
    if (tracing) LogTrace("Trace: Checking file \"" + file.FileName + "\"....", log);
    const std::int64_t written = stored[index];
    const std::optional<std::size_t> entry =
        written >= 0 ? inDirectory.Find(file.FileName) : std::nullopt;
    std::string reason;
    if (entry) {
      LogTrace("Trace: File was successfully archived", log);
      if (changed.contains(file.FileName)) {
        ++FWarnings;
        WriteToLog(kLogWarning,
                   "Warning: The file \"" + file.FileName +
                       "\" changed while it was read, and again while it was read once more. "
                       "The archive holds it as it was read the second time",
                   log);
      }
      file.Size = static_cast<double>(written);
      if (file.Date == 0) file.Date = FZip->GetEntryDateTime(static_cast<int>(*entry));
      // File dates step by two seconds. A file read before its step ended
      // may change again under the same date and size, which the next
      // incremental run would take for no change: an earlier date makes it
      // take the file once more. Files are read from the selection on, not
      // only once compression starts.
      constexpr double kDateStep = 2.0 / 86400.0;
      if (file.Date + kDateStep > readsFrom_) file.Date -= kDateStep;
      // Written with the run's History row, all in one transaction.
      historyFiles_.push_back({historyId, file.FileId, file.Size, file.Date,
                               platform::ExtractFilePath(file.FileName),
                               platform::ExtractFileName(file.FileName)});
    } else if (const Presence presence = FilePresence(file.FileName, reason);
               presence != Presence::Gone) {
      // A file that cannot be looked at now says more than what the
      // writer made of it.
      if (presence == Presence::Present) {
        const auto skipped = skipReasons.find(file.FileName);
        if (skipped != skipReasons.end())
          reason = skipped->second;
        else
          reason = compressed ? "the archive does not hold it" : "the archive was not written";
      }
      WriteToLog(kLogError, "Error: Adding the file \"" + file.FileName + "\" failed: " + reason,
                 log);
      ++FErrors;
    } else {
      WriteToLog(kLogWarning,
                 "Warning: The file \"" + file.FileName + "\" was not added to" +
                     " the archive because it no longer exists",
                 log);
      ++FWarnings;
    }
  }
  LogTrace("Trace: Completed verifying the archive contents", log);

  if (jobInfo.MaintType == "Delete" && jobInfo.MaintExecute == "After") {
    // Older archives may hold the only copies of what this one lacks. They
    // go only once the new archive's records are in the database.
    if (compressed && directoryRead && FErrors == 0)
      deleteAfterRecorded_ = true;
    else
      WriteToLog(kLogWarning,
                 "Warning: The new archive is incomplete. No older backup archives were deleted",
                 log);
  }

  FZip.reset();
  LogTrace("Trace: The achive file creation is complete", log);
}

void TBackup::DeleteOldArchives(const std::string& skipHistoryId, const recJobInfo& jobInfo,
                                TLogObject* log, platform::Connection& connection) {
  LogTrace("Trace: Deleting the existing backup archives....", log);
  std::vector<std::string> ids;
  try {
    std::optional<platform::TDateTime> cutoff;
    if (jobInfo.MaintInterval != -1) {
      cutoff = platform::Now();
      IncrementDateTime(*cutoff, "day", -static_cast<std::int64_t>(jobInfo.MaintInterval));
    }
    ids = SelectOlderHistoryIds(connection, jobInfo.JobId, skipHistoryId, cutoff);
  } catch (const std::exception&) {
    WriteToLog(kLogError, "Error: Querying the database failed. No job histories were deleted",
               log);
    return;
  }
  if (ids.empty()) {
    LogTrace("Trace: There are no job histories requiring deletion", log);
    return;
  }
  // An incremental run archives only what changed: an older archive may hold
  // the only copy of a file this run does not archive, and is then kept.
  std::optional<std::unordered_set<std::string>> covered;
  if (jobInfo.Incremental) {
    try {
      covered = skipHistoryId.empty() ? std::unordered_set<std::string>()
                                      : HistoryFilePaths(skipHistoryId, connection);
      if (skipHistoryId.empty())
        for (const recFileParam& file : FFiles) covered->insert(file.FileName);
    } catch (const std::exception&) {
      WriteToLog(kLogError, "Error: Querying the database failed. No job histories were deleted",
                 log);
      return;
    }
  }
  const std::string runFiles[] = {FArchiveFile, log != nullptr ? log->FileName() : std::string()};
  for (const std::string& id : ids) {
    if (id == skipHistoryId) continue;
    if (covered && !HoldsOnlyCoveredFiles(id, *covered, connection)) {
      WriteToLog(kLogWarning,
                 "Warning: The backup of history " + id +
                     " holds the only copy of files this run does not archive. It was not "
                     "deleted",
                 log);
      continue;
    }
    RemoveHistory(id, connection, log, runFiles);
  }
}

void TBackup::RecordRun(const std::string& jobId, TLogObject* log,
                        platform::Connection& connection) {
  // After a cancel the engine writes nothing more.
  ThrowIfCancelled();
  const platform::TDateTime now = platform::Now();
  bool valid = true;
  const platform::TDateTime nextRun =
      NextRunTime(FJobInfo.NextRun, FJobInfo.SchedType, FJobInfo.SchedCount, now, valid);
  if (!valid)
    WriteToLog(kLogWarning,
               "Warning: The job's schedule (type " + std::to_string(FJobInfo.SchedType) +
                   ", count " + std::to_string(FJobInfo.SchedCount) +
                   ") is not valid. The next run is set to one day from now",
               log);
  LogTrace("Trace: The next scheduled run time is " + platform::DateTimeToStr(nextRun), log);

  ClaimArchiveNumber(log, connection);

  // The History row, its files and the job's update go in together: a run
  // is either recorded whole or not at all, and what is recorded is true.
  LogTrace("Trace: Creating the new History record....", log);
  LogTrace("Trace: Updating the Job Information....", log);
  const std::string logFile = log != nullptr ? log->FileName() : std::string();
  try {
    TestPoint("writing-records");
    // A successor's pending name holds the run's id: that id is recorded,
    // or none. Once recorded, the records decide what becomes of the
    // pending archive: its note goes with them.
    TRowTransaction transaction(connection);
    FHistoryId = InsertRunRecords(connection,
                                  THistoryRow{FHistoryId, jobId, now, FArchiveFile, status_,
                                              logFile, ScramblePassword(FJobInfo.Pwd)},
                                  historyFiles_, TJobRunUpdate{jobId, now, status_, nextRun},
                                  successor_ ? std::function<std::string()>() : GenerateId);
    for (const std::string& pending : noted_) DeletePendingArchiveNote(connection, pending);
    transaction.Commit();
    noted_.clear();
    recordsWritten_ = true;
    LogTrace("Trace: Success", log);
    if (!InstallNewArchive(log, connection)) RecordArchiveNotInPlace(jobId, now, log, connection);
    // The archive stands under its name, or waits for a later run.
    turn_.reset();
    return;
  } catch (const std::exception& error) {
    ++FErrors;
    // The archive of a run that is not recorded would be invisible to the
    // history, to Find File and to maintenance: a new one goes, a reused
    // one stays as the writer left it.
    std::string archive;
    if (newArchive_) {
      // A reused archive's successor goes; the archive stays as it stood.
      const std::string made =
          (successor_ ? ". Its update of the archive \"" : ". Its archive \"") + FArchiveFile;
      archive = newArchive_->Remove()
                    ? made + "\" was deleted"
                    : ". Its archive \"" + newArchive_->PendingName() + "\" could not be deleted";
      KeepNoteIfStanding(newArchive_->PendingName());
      newArchive_.reset();
      FArchiveFile = "None";
    } else if (FArchiveFile != "None") {
      archive = ". The archive \"" + FArchiveFile + "\" keeps the files it archived";
    }
    WriteToLog(kLogError,
               std::string("Error: Creating the History record failed (") + error.what() +
                   "). The backup" + " will not appear in the main Console" + archive,
               log);
    status_ = RunStatus();
    UpdateStatus(std::string("The backup failed: its records could not be written to the "
                             "database (") +
                     error.what() + ")",
                 0);
  }

  // A run whose records are lost has failed, whatever its archive.
  LogTrace("Trace: The archiving status is \"" + status_ + "\"", log);
  // The job still gets its result and its next run where the database
  // takes them, so that the scheduler does not run it again at once.
  LogTrace("Trace: Updating the Job Information....", log);
  try {
    UpdateJobRun(connection, TJobRunUpdate{jobId, now, status_, nextRun});
    LogTrace("Trace: Success", log);
  } catch (const std::exception& error) {
    WriteToLog(kLogError,
               std::string("Error: Updating the Job information caused an error: ") + error.what(),
               log);
  }
}

void TBackup::RecordArchiveNotInPlace(const std::string& jobId, platform::TDateTime lastRun,
                                      TLogObject* log, platform::Connection& connection) {
  archiveNotInPlace_ = true;
  ++FErrors;
  status_ = RunStatus();
  completion_ = "The backup completed with errors: " + status_;
  LogTrace("Trace: The archiving status is \"" + status_ + "\"", log);
  if (deleteAfterRecorded_) {
    // They may be the only archives in place.
    deleteAfterRecorded_ = false;
    WriteToLog(kLogWarning,
               "Warning: The new archive is not in its place. No older backup archives were "
               "deleted",
               log);
  }
  try {
    UpdateRunStatus(connection, FHistoryId, jobId, lastRun, status_);
  } catch (const std::exception& error) {
    WriteToLog(
        kLogError,
        std::string("Error: Recording the status of the backup caused an error: ") + error.what(),
        log);
  }
}

void TBackup::DeleteOldArchivesAfterRun(TLogObject* log, platform::Connection& connection) {
  if (!recordsWritten_) {
    WriteToLog(kLogWarning,
               "Warning: The backup was not recorded. No older backup archives were deleted", log);
    return;
  }
  if (CancelRequested()) {
    // The run is recorded; a cancel now only keeps the older archives.
    cancelled_ = true;
    WriteToLog(kLogWarning,
               "Warning: The backup was cancelled. No older backup archives were deleted", log);
    return;
  }
  DeleteOldArchives(FHistoryId, FJobInfo, log, connection);
}

void TBackup::DiscardNewArchive(TLogObject* log) {
  if (!newArchive_) return;
  FZip.reset();  // a writer still open would hold what it wrote
  // Never recorded (cancelled, or stopped by an error): no history names it.
  if (newArchive_->Remove())
    LogTrace("Trace: Deleted the unrecorded archive \"" + newArchive_->PendingName() + "\"", log);
  KeepNoteIfStanding(newArchive_->PendingName());
  newArchive_.reset();
  FArchiveFile = "None";
}

std::optional<std::string> TBackup::TidyDestination(const std::string& folder,
                                                    const std::string& reused, TLogObject* log,
                                                    platform::Connection& connection) {
  // The job's turn is held: no run of the job places a file for them now.
  ForgetStrayPendingArchiveNotes(FJobInfo.JobId, connection, TStrayNotes::InStandingFolders);
  std::optional<std::string> updateWaits;
  for (auto& [archive, why] : SettlePendingArchives(folder, connection, log, *turn_)) {
    if (archive == reused)
      updateWaits = std::move(why);
    else
      WriteToLog(kLogWarning,
                 "Warning: The archive " + platform::Quoted(archive) + " was not updated: " + why,
                 log);
  }
  for (const std::string& name : platform::SweepTemporaryFiles(folder))
    LogTrace("Trace: Deleted the temporary file \"" + name + "\" of an interrupted run", log);
  return updateWaits;
}

void TBackup::NoteArchive(const std::string& pending, int archive, TLogObject* log,
                          platform::Connection& connection) {
  try {
    const std::optional<std::string> identity = FileIdentityOf(archive);
    if (!identity)
      throw platform::Exception(std::string("its details could not be read (") +
                                std::strerror(errno) + ")");
    InsertPendingArchiveNote(connection, {pending, FJobInfo.JobId, FHistoryId, *identity, {}});
    identity_ = *identity;
    TestPoint("archive-noted");
  } catch (const std::exception& error) {
    ++FErrors;
    WriteToLog(kLogError,
               "Error: Noting the new archive " + platform::Quoted(pending) +
                   " in the database caused an error: " + error.what() +
                   ". No archive file created",
               log);
    throw EArchiveNotNoted(error.what());
  }
  noted_.push_back(pending);
}

void TBackup::KeepNoteIfStanding(const std::string& pending) {
  struct stat info {};
  if (::lstat(pending.c_str(), &info) == 0)
    noted_.erase(std::remove(noted_.begin(), noted_.end(), pending), noted_.end());
}

void TBackup::ForgetNotes(platform::Connection& connection) {
  for (const std::string& pending : std::exchange(noted_, {})) {
    try {
      DeletePendingArchiveNote(connection, pending);
    } catch (const std::exception&) {
      // It names no file of this run; the job's next run forgets it.
    }
  }
}

void TBackup::ClaimNewArchive(const recJobInfo& jobInfo, TLogObject* log,
                              platform::Connection& connection) {
  FZip->OnNameTaken = [this, baseName = jobInfo.FileName, log, &connection](
                          zip::TZarvo&, const std::string& taken) -> std::string {
    // Another run was quicker: the next free number is this run's. The
    // name taken is another's, and no longer noted as this run's.
    const std::string next = NextFreeArchiveName(platform::ExtractFilePath(FArchiveFile), baseName,
                                                 NumberOfArchive(FArchiveFile, baseName) + 1);
    const std::string pending = PendingArchiveName(next);
    TRowTransaction transaction(connection);
    DeletePendingArchiveNote(connection, taken);
    InsertPendingArchiveNote(connection, {pending, FJobInfo.JobId, FHistoryId, identity_, {}});
    transaction.Commit();
    noted_.erase(std::remove(noted_.begin(), noted_.end(), taken), noted_.end());
    noted_.push_back(pending);
    FArchiveFile = next;
    LogTrace("Trace: The archive file name is now \"" + FArchiveFile + "\"", log);
    return pending;
  };
  FZip->OnArchivePlaced = [this](zip::TZarvo&, platform::TFileHandle hold) {
    newArchive_.emplace(FArchiveFile, std::move(hold));
  };
}

void TBackup::ClaimArchiveNumber(TLogObject* log, platform::Connection& connection) {
  if (!newArchive_ || successor_) return;
  const std::string folder = platform::ExtractFilePath(FArchiveFile);
  int number = NumberOfArchive(FArchiveFile, FJobInfo.FileName);
  try {
    // Held under its pending name, the number is this run's once nothing
    // stands under the archive's name: no run of the suite gives an
    // archive that name without holding the pending name first. A run of
    // another job database may have put its archive there meanwhile.
    while (NameStands(newArchive_->Archive())) {
      if (number == 0) return;  // not numbered: the name is all it has
      const std::string next = NextFreeArchiveName(folder, FJobInfo.FileName, number + 1);
      number = NumberOfArchive(next, FJobInfo.FileName);
      const std::string from = newArchive_->PendingName();
      if (!newArchive_->MoveTo(next)) continue;  // taken meanwhile
      RenoteArchive(from, newArchive_->PendingName(), connection);
    }
  } catch (const std::exception& error) {
    ++FErrors;
    WriteToLog(kLogError,
               std::string("Error: Creating the archive filename failed: ") + error.what(), log);
    DiscardNewArchive(log);
    deleteAfterRecorded_ = false;
    status_ = RunStatus();
    completion_ = "The backup completed with errors: " + status_;
    return;
  }
  if (newArchive_->Archive() == FArchiveFile) return;
  FArchiveFile = newArchive_->Archive();
  LogTrace("Trace: The archive file name is now \"" + FArchiveFile + "\"", log);
}

void TBackup::RenoteArchive(const std::string& from, const std::string& to,
                            platform::Connection& connection) {
  try {
    MovePendingArchiveNote(connection, from, to);
    std::replace(noted_.begin(), noted_.end(), from, to);
  } catch (const std::exception&) {
    // The note still names the file by what it is; only its name is old.
    noted_.push_back(to);
  }
}

void TBackup::SayUnlocked(const TRunTurn& turn, const std::string& whose, TLogObject* log) {
  if (!turn.Unlocked().empty())
    WriteToLog(kLogWarning,
               "Warning: " + whose + " cannot take turns, and may overlap: " + turn.Unlocked(),
               log);
}

TRunTurn TBackup::WaitForTurn(const std::string& database, TRunTurn::TOf of,
                              const std::string& name, const std::string& trace,
                              const std::string& status, TLogObject* log) {
  const std::string before = statusText_;
  bool waited = false;
  TRunTurn turn = TRunTurn::Take(database, of, name, [&] {
    if (!std::exchange(waited, true)) {
      LogTrace(trace, log);
      UpdateStatus(status, 0);
    }
    ThrowIfCancelled();
  });
  // The wait is over: the status says again what the run is doing.
  if (waited) UpdateStatus(before, 0);
  return turn;
}

bool TBackup::StillDue(const std::string& jobId, platform::Connection& connection) const {
  if (kind_ == TRunKind::ByHand) return true;
  return IsJobDue(connection, jobId, platform::Now());
}

void TBackup::TakeJobTurn(const std::string& jobId, TLogObject* log,
                          platform::Connection& connection) {
  jobTurn_.emplace(WaitForTurn(connection.FileName(), TRunTurn::TOf::Job, jobId,
                               "Trace: Waiting for another run of this job to end....",
                               kWaitingForJobStatus, log));
  SayUnlocked(*jobTurn_, "The runs of this job", log);
}

void TBackup::TakeArchiveTurn(const recJobInfo& jobInfo, TLogObject* log,
                              platform::Connection& connection) {
  const std::string folder = platform::IncludeTrailingPathDelimiter(jobInfo.Path);
  std::string name;
  std::string what;
  if (jobInfo.MaintType == "Reuse") {
    const std::string archive = ReusedArchiveOf(jobInfo);
    name = ReusedArchiveTurnName(archive);
    what = "writes the archive " + platform::Quoted(archive);
  } else {
    name = NumberedArchivesTurnName(folder, jobInfo.FileName);
    what = "numbers the archives " + platform::Quoted(jobInfo.FileName) + " in " +
           platform::Quoted(folder);
  }
  turn_.emplace(WaitForTurn(connection.FileName(), TRunTurn::TOf::Archive, name,
                            "Trace: Waiting for another run that " + what + "....",
                            kWaitingForArchiveStatus, log));
  SayUnlocked(*turn_, "The runs that write this archive", log);
}

void TBackup::ClaimSuccessor() {
  const std::string successor = PendingArchiveName(FArchiveFile, FHistoryId);
  FZip->SuccessorName = successor;
  FZip->OnArchivePlaced = [this, successor](zip::TZarvo&, platform::TFileHandle hold) {
    newArchive_.emplace(FArchiveFile, successor, std::move(hold));
    successor_ = true;
  };
}

bool TBackup::ReusedArchiveStands() const {
  return reusedBefore_ && ArchiveState(FArchiveFile) == reusedBefore_;
}

void TBackup::KeepNewArchivePending(const std::string& reason, TLogObject* log) {
  WriteToLog(kLogError,
             "Error: The archive could not take its name \"" + FArchiveFile + "\" (" + reason +
                 "). It was kept as \"" + newArchive_->PendingName() + "\"",
             log);
  newArchive_->Keep();
}

bool TBackup::InstallNewArchive(TLogObject* log, platform::Connection& connection) {
  if (!newArchive_) return true;
  TestPoint("records-written");
  if (successor_) {
    // Recorded: the successor takes the reused archive's place, and the
    // archive's turn passes on.
    bool replaced = true;
    try {
      newArchive_->Replace();
    } catch (const std::exception& error) {
      // It waits for the next run of the archive to put it in place.
      KeepNewArchivePending(error.what(), log);
      replaced = false;
    }
    newArchive_.reset();
    turn_.reset();
    return replaced;
  }
  std::string target = FArchiveFile;
  try {
    // Only a program other than this suite can have taken the name since
    // the run found it free before its records: the archive then takes the
    // next free one.
    while (!newArchive_->InstallAs(target)) {
      int number = NumberOfArchive(target, FJobInfo.FileName);
      if (number == 0) throw platform::Exception("another file stands under its name");
      // Held under the next number's pending name first, as every run
      // takes a number, so that no other run takes it meanwhile.
      do {
        target =
            NextFreeArchiveName(platform::ExtractFilePath(target), FJobInfo.FileName, number + 1);
        number = NumberOfArchive(target, FJobInfo.FileName);
      } while (!newArchive_->MoveTo(target));
    }
  } catch (const std::exception& error) {
    // Recorded already: the archive waits under its pending name for the
    // next run to put it in place.
    KeepNewArchivePending(error.what(), log);
    newArchive_.reset();
    return false;
  }
  newArchive_.reset();
  if (target == FArchiveFile) return true;
  // The history follows its archive.
  FArchiveFile = target;
  LogTrace("Trace: The archive file name is now \"" + FArchiveFile + "\"", log);
  try {
    UpdateHistoryArchiveFile(connection, FHistoryId, FArchiveFile);
  } catch (const std::exception& error) {
    WriteToLog(
        kLogError,
        std::string("Error: Recording the archive's new name caused an error: ") + error.what(),
        log);
    return false;
  }
  return true;
}

}  // namespace core
