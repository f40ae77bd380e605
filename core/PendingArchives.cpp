#include "core/PendingArchives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/HistoryRows.h"
#include "core/PendingArchiveNotes.h"
#include "core/Settings.h"
#include "core/TestPoints.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

namespace core {

namespace {

constexpr std::string_view kPendingPrefix = ".harnet-";
constexpr std::string_view kPendingSuffix = ".part";

// What stands between the prefix and the suffix of a pending name.
std::string_view PendingMiddle(std::string_view leaf) {
  if (leaf.size() <= kPendingPrefix.size() + kPendingSuffix.size() ||
      !leaf.starts_with(kPendingPrefix) || !leaf.ends_with(kPendingSuffix))
    return {};
  return leaf.substr(kPendingPrefix.size(),
                     leaf.size() - kPendingPrefix.size() - kPendingSuffix.size());
}

// Where the run id begins in the middle of a successor's pending name: after
// the last archive extension, followed by a dot and the id (digits and
// decimal separators, never the extension). npos for any other name.
std::size_t RunIdStart(std::string_view middle) {
  const std::string marker = std::string(kArchiveExtension) + ".";
  const std::size_t at = middle.rfind(marker);
  if (at == std::string_view::npos || at == 0) return std::string_view::npos;
  const std::size_t start = at + marker.size();
  if (start == middle.size() ||
      middle.find_first_not_of("0123456789.,", start) != std::string_view::npos)
    return std::string_view::npos;
  return start;
}

// Renames within one folder without replacing what stands under to; errno
// tells why not.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link refuses a taken name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> PendingNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory))
    if (IsPendingArchiveName(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  return names;
}

}  // namespace

std::string PendingArchiveName(const std::string& archive) {
  return platform::ExtractFilePath(archive) + std::string(kPendingPrefix) +
         platform::ExtractFileName(archive) + std::string(kPendingSuffix);
}

std::string PendingArchiveName(const std::string& archive, std::string_view historyId) {
  return platform::ExtractFilePath(archive) + std::string(kPendingPrefix) +
         platform::ExtractFileName(archive) + "." + std::string(historyId) +
         std::string(kPendingSuffix);
}

std::string_view ArchiveOfPendingName(std::string_view leaf) {
  const std::string_view middle = PendingMiddle(leaf);
  const std::size_t run = RunIdStart(middle);
  return run == std::string_view::npos ? middle : middle.substr(0, run - 1);
}

std::string_view RunOfPendingName(std::string_view leaf) {
  const std::string_view middle = PendingMiddle(leaf);
  const std::size_t run = RunIdStart(middle);
  return run == std::string_view::npos ? std::string_view() : middle.substr(run);
}

bool IsPendingArchiveName(std::string_view leaf) {
  if (PendingMiddle(leaf).empty()) return false;
  const std::string_view archive = ArchiveOfPendingName(leaf);
  return archive.size() > std::string_view(kArchiveExtension).size() &&
         archive.ends_with(kArchiveExtension);
}

namespace {

platform::TFileHandle OpenFolder(const std::string& folder) {
  return platform::TFileHandle(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

// ---------------------------------------------------------------------------
// TPendingArchive

TPendingArchive::TPendingArchive(std::string archive, platform::TFileHandle hold)
    : TPendingArchive(std::move(archive), std::move(hold), TOnDrop::Remove) {}

TPendingArchive::TPendingArchive(std::string archive, std::string pending,
                                 platform::TFileHandle hold)
    : archive_(std::move(archive)),
      pending_(std::move(pending)),
      hold_(std::move(hold)),
      onDrop_(TOnDrop::Remove) {}

TPendingArchive::TPendingArchive(std::string archive, platform::TFileHandle hold, TOnDrop onDrop)
    : archive_(std::move(archive)),
      pending_(PendingArchiveName(archive_)),
      hold_(std::move(hold)),
      onDrop_(onDrop) {}

TPendingArchive::TPendingArchive(TPendingArchive&& other) noexcept
    : archive_(std::move(other.archive_)),
      pending_(std::move(other.pending_)),
      hold_(std::move(other.hold_)),
      onDrop_(other.onDrop_),
      settled_(std::exchange(other.settled_, true)) {}

TPendingArchive::~TPendingArchive() {
  if (settled_) return;
  if (onDrop_ == TOnDrop::Remove) {
    ::unlink(pending_.c_str());
  } else {
    RenameNoReplace(pending_, archive_);
  }
}

std::optional<TPendingArchive> TPendingArchive::SetAside(const std::string& archive) {
  // Under a pending name that no settling run would know, it could wait for ever.
  if (!IsPendingArchiveName(platform::ExtractFileName(PendingArchiveName(archive))))
    return std::nullopt;
  const std::string folder = platform::ExtractFilePath(archive);
  const platform::TFileHandle folderHandle(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderHandle.Valid()) return std::nullopt;
  if (!Exists(archive)) {
    // A killed deletion or run left it under its pending name already: it
    // is held where it stands.
    platform::TFileHandle hold = platform::LockIfUnheld(
        folderHandle.Get(), platform::ExtractFileName(PendingArchiveName(archive)));
    if (!hold.Valid()) return std::nullopt;
    return TPendingArchive(archive, std::move(hold), TOnDrop::Restore);
  }
  // Held while it moves, so that no settling run takes it up on the way.
  platform::TFileHandle hold =
      platform::LockIfUnheld(folderHandle.Get(), platform::ExtractFileName(archive));
  if (!hold.Valid()) return std::nullopt;
  if (!RenameNoReplace(archive, PendingArchiveName(archive))) return std::nullopt;
  return TPendingArchive(archive, std::move(hold), TOnDrop::Restore);
}

bool TPendingArchive::InstallAs(const std::string& archive) {
  if (!RenameNoReplace(pending_, archive)) {
    if (errno == EEXIST) return false;
    throw platform::EInOutError("Cannot create file " + archive + " (" + std::strerror(errno) +
                                ")");
  }
  archive_ = archive;
  settled_ = true;
  return true;
}

void TPendingArchive::Replace() {
  if (::rename(pending_.c_str(), archive_.c_str()) != 0)
    throw platform::EInOutError("Cannot create file " + archive_ + " (" + std::strerror(errno) +
                                ")");
  settled_ = true;
}

std::optional<std::string> TPendingArchive::Identity() const {
  return FileIdentityOf(hold_.Get());
}

bool TPendingArchive::MoveTo(const std::string& archive) {
  const std::string pending = PendingArchiveName(archive);
  if (!RenameNoReplace(pending_, pending)) {
    if (errno == EEXIST) return false;
    throw platform::EInOutError("Cannot create file " + pending + " (" + std::strerror(errno) +
                                ")");
  }
  archive_ = archive;
  pending_ = pending;
  return true;
}

bool TPendingArchive::Remove() {
  settled_ = true;
  return ::unlink(pending_.c_str()) == 0;
}

// ---------------------------------------------------------------------------
// Settling

namespace {

// Whether a history's archive (a full path) is the archive leaf in folder,
// however the two name the folder.
bool NamesArchiveIn(const std::string& recorded, const std::string& folder, std::string_view leaf) {
  if (platform::ExtractFileName(recorded) != leaf) return false;
  const std::string recordedFolder = platform::ExtractFilePath(recorded);
  if (recordedFolder == folder) return true;
  struct stat one {};
  struct stat other {};
  return ::stat(recordedFolder.c_str(), &one) == 0 && ::stat(folder.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The settling database's notes of its pending archives, read once, when a
// settling first needs them.
class TNotes {
 public:
  explicit TNotes(platform::Connection& connection) : connection_(connection) {}

  // The note of the file that identity identifies, wherever it lies:
  // nothing when the database did not note that very file. A note without
  // an identity names no file. Raises when the notes cannot be read.
  std::optional<TPendingArchiveNote> Find(const std::string& identity) {
    if (!notes_) notes_ = SelectPendingArchiveNotes(connection_);
    for (const TPendingArchiveNote& note : *notes_)
      if (!note.Identity.empty() && note.Identity == identity) return note;
    return std::nullopt;
  }

 private:
  platform::Connection& connection_;
  std::optional<std::vector<TPendingArchiveNote>> notes_;
};

// Deletes a pending archive that an interrupted run or removal of this
// database left and that no history names; the caller holds it (held), so
// no live run can own it. One that no note of this database names as the
// very file it is stays: another job database's run, or an earlier
// version's, may have left it.
void DeleteUnnamedArchive(const std::string& folder, const std::string& leaf,
                          const platform::TFileHandle& held, TNotes& notes,
                          platform::Connection& connection, TLogObject* log) {
  const std::string pending = folder + leaf;
  const std::optional<std::string> identity = FileIdentityOf(held.Get());
  if (!identity) return;  // decided by a later run
  std::optional<TPendingArchiveNote> note;
  try {
    note = notes.Find(*identity);
  } catch (const std::exception&) {
    return;  // decided by a later run
  }
  if (!note) {
    WriteToLog(kLogWarning,
               "Warning: The archive " + platform::Quoted(pending) +
                   " was kept: no note of this job database names it. A run of another job "
                   "database that writes into this folder may have left it, which that "
                   "database's next run here settles, or an earlier version of Harnet, which "
                   "noted no file as it is; then it can only be deleted by hand",
               log);
    return;
  }
  if (::unlink(pending.c_str()) != 0) return;
  LogTrace("Trace: Deleted the archive " + platform::Quoted(pending) +
               " that an interrupted run left and no history names",
           log);
  TestPoint("unnamed-archive-deleted");
  try {
    DeletePendingArchiveNote(connection, note->PendingFile);
  } catch (const std::exception&) {
    // It names no file now; the job's next run forgets it.
  }
}

// A successor of a reused archive that waits in its folder, held, with the
// place of its run's History row among the recorded runs.
struct TWaitingUpdate {
  std::string pending;
  platform::TFileHandle hold;
  THistoryPlace place;
};

bool Newer(const THistoryPlace& one, const THistoryPlace& other) {
  if (one.RunDate != other.RunDate) return one.RunDate > other.RunDate;
  return one.Written > other.Written;
}

// Settles the successors of one reused archive (archive, a full path) that
// runs left under the names leaves in folder. One whose run was never
// recorded goes. Of those whose runs were recorded, the newest run's
// replaces the archive, and the older ones, which it was built on, go.
// A pending name whose id belongs to a run that names another archive is
// no successor of this one (a file of the user's): it stays as it is.
// Answers why a recorded successor still waits; nothing when none does.
std::optional<std::string> SettleSuccessors(int folderHandle, const std::string& folder,
                                            const std::string& archive,
                                            const std::vector<std::string>& leaves,
                                            platform::Connection& connection, TNotes& notes,
                                            TLogObject* log) {
  const std::string archiveLeaf = platform::ExtractFileName(archive);
  std::vector<TWaitingUpdate> recorded;
  for (const std::string& leaf : leaves) {
    platform::TFileHandle held = platform::LockIfUnheld(folderHandle, leaf);
    if (!held.Valid()) continue;  // a live run's, or no longer there
    const std::string pending = folder + leaf;
    std::optional<THistoryPlace> place;
    try {
      place = SelectHistoryPlace(connection, RunOfPendingName(leaf));
    } catch (const std::exception& error) {
      return std::string("the records could not be read: ") + error.what();
    }
    if (!place) {
      DeleteUnnamedArchive(folder, leaf, held, notes, connection, log);
    } else if (NamesArchiveIn(place->ArchiveFile, folder, archiveLeaf)) {
      recorded.push_back({pending, std::move(held), *place});
    }
  }
  if (recorded.empty()) return std::nullopt;
  const auto newest = std::max_element(recorded.begin(), recorded.end(),
                                       [](const TWaitingUpdate& one, const TWaitingUpdate& other) {
                                         return Newer(other.place, one.place);
                                       });
  // The older ones go first: one left behind once the newest is in place
  // would be taken for a newer update by the next settling.
  for (const TWaitingUpdate& update : recorded) {
    if (&update == &*newest || ::unlink(update.pending.c_str()) != 0) continue;
    LogTrace("Trace: Deleted the update " + platform::Quoted(update.pending) +
                 " of an interrupted run: the update of a later run takes its place",
             log);
  }
  if (::rename(newest->pending.c_str(), archive.c_str()) != 0) {
    const int error = errno;
    return "the update " + platform::Quoted(newest->pending) +
           " that a recorded run made of it could not take its place (" + std::strerror(error) +
           ")";
  }
  LogTrace(
      "Trace: Put the archive " + platform::Quoted(archive) + " of an interrupted run in its place",
      log);
  return std::nullopt;
}

// Settles a pending archive (not a successor) that an interrupted run or
// removal left, held by the caller.
void SettleArchive(const std::string& folder, const std::string& leaf, const std::string& archive,
                   const platform::TFileHandle& held, platform::Connection& connection,
                   TNotes& notes, TLogObject* log) {
  const std::string pending = folder + leaf;
  bool named = false;
  try {
    named = FileNamedByOtherHistory(connection, true, archive, "");
  } catch (const std::exception&) {
    return;  // decided by a later run
  }
  if (!named) {
    DeleteUnnamedArchive(folder, leaf, held, notes, connection, log);
    return;
  }
  const bool taken = Exists(archive);
  if (!taken && RenameNoReplace(pending, archive)) {
    LogTrace("Trace: Put the archive " + platform::Quoted(archive) +
                 " of an interrupted run in its place",
             log);
    return;
  }
  const int error = errno;
  const std::string why = taken || error == EEXIST
                              ? "another file stands under its name " + platform::Quoted(archive)
                              : "it could not take its name " + platform::Quoted(archive) + " (" +
                                    std::strerror(error) + ")";
  WriteToLog(kLogWarning,
             "Warning: The archive " + platform::Quoted(pending) +
                 " of an interrupted run was kept: " + why,
             log);
}

// Whether the successors of the reused archive may be settled now: only in
// its turn, which turn is, or is taken into own unless another run has it.
bool InArchiveTurn(const std::string& archive, platform::Connection& connection,
                   const TRunTurn* turn, std::optional<TRunTurn>& own) {
  const std::string name = ReusedArchiveTurnName(archive);
  if (turn != nullptr && turn->Of(TRunTurn::TOf::Archive, name)) return true;
  own = TRunTurn::TryTake(connection.FileName(), TRunTurn::TOf::Archive, name);
  return own.has_value();
}

// Settles the folder; the successors of a reused archive only in its turn
// (turn, when it is that). Answers, by archive, why a recorded successor
// still waits.
TSettleFailures Settle(const std::string& folder, platform::Connection& connection, TLogObject* log,
                       const TRunTurn* turn) {
  TSettleFailures failures;
  const platform::TFileHandle folderHandle = OpenFolder(folder);
  if (!folderHandle.Valid()) return failures;
  TNotes notes(connection);
  std::map<std::string, std::vector<std::string>> successors;
  for (const std::string& leaf : PendingNamesIn(folder)) {
    const std::string archive = folder + std::string(ArchiveOfPendingName(leaf));
    if (!RunOfPendingName(leaf).empty()) {
      successors[archive].push_back(leaf);
      continue;
    }
    const platform::TFileHandle held = platform::LockIfUnheld(folderHandle.Get(), leaf);
    if (!held.Valid()) continue;  // a live run's, or no longer there
    SettleArchive(folder, leaf, archive, held, connection, notes, log);
  }
  for (const auto& [archive, leaves] : successors) {
    std::optional<TRunTurn> own;
    if (!InArchiveTurn(archive, connection, turn, own)) continue;
    if (std::optional<std::string> why =
            SettleSuccessors(folderHandle.Get(), folder, archive, leaves, connection, notes, log))
      failures.emplace(archive, std::move(*why));
  }
  return failures;
}

void WarnOfWaitingUpdates(const TSettleFailures& failures, TLogObject* log) {
  for (const auto& [archive, why] : failures)
    WriteToLog(kLogWarning,
               "Warning: The archive " + platform::Quoted(archive) + " was not updated: " + why,
               log);
}

}  // namespace

void SettlePendingArchives(const std::string& folder, platform::Connection& connection,
                           TLogObject* log) {
  WarnOfWaitingUpdates(Settle(folder, connection, log, nullptr), log);
}

TSettleFailures SettlePendingArchives(const std::string& folder, platform::Connection& connection,
                                      TLogObject* log, const TRunTurn& turn) {
  return Settle(folder, connection, log, &turn);
}

namespace {

// Where the notes' files should stand: the folders as they are now, each
// looked at once.
class TNotedFolders {
 public:
  enum class TNamed { File, NoFile, NoFileInAFolderGone };

  // Whether the note names a file: one of its identity stands in its
  // folder. A note whose folder is gone, or is now another folder of that
  // name, names none there, but its file may lie in that folder under a new
  // name. An earlier version's note names a file when its name stands.
  TNamed Names(const TPendingArchiveNote& note) {
    if (note.Identity.empty()) {
      struct stat info {};
      return ::lstat(note.PendingFile.c_str(), &info) != 0 && errno == ENOENT ? TNamed::NoFile
                                                                              : TNamed::File;
    }
    const TFolder& folder = Look(platform::ExtractFilePath(note.PendingFile));
    if (!folder.unreadable && folder.identity.empty()) return TNamed::NoFileInAFolderGone;
    if (folder.unreadable || folder.identities.contains(note.Identity)) return TNamed::File;
    return note.Folder == folder.identity ? TNamed::NoFile : TNamed::NoFileInAFolderGone;
  }

 private:
  struct TFolder {
    std::string identity;  // empty: gone
    bool unreadable = false;
    std::set<std::string> identities;  // of its pending archives
  };

  const TFolder& Look(const std::string& path) {
    const auto known = folders_.find(path);
    if (known != folders_.end()) return known->second;
    TFolder& folder = folders_[path];
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      folder.unreadable = errno != ENOENT && errno != ENOTDIR;
      return folder;
    }
    folder.identity = FolderIdentity(info);
    for (const std::string& leaf : PendingNamesIn(path))
      if (std::optional<std::string> identity = FileIdentityAt(path + leaf))
        folder.identities.insert(std::move(*identity));
    return folder;
  }

  std::map<std::string, TFolder> folders_;
};

}  // namespace

void ForgetStrayPendingArchiveNotes(std::string_view jobId, platform::Connection& connection,
                                    TStrayNotes which) {
  try {
    TNotedFolders folders;
    for (const TPendingArchiveNote& note : SelectPendingArchiveNotes(connection)) {
      if (note.JobId != jobId) continue;
      const TNotedFolders::TNamed named = folders.Names(note);
      if (named == TNotedFolders::TNamed::File ||
          (named == TNotedFolders::TNamed::NoFileInAFolderGone &&
           which == TStrayNotes::InStandingFolders))
        continue;
      DeletePendingArchiveNote(connection, note.PendingFile);
    }
  } catch (const std::exception&) {
    // A note left behind acts on no file; a later run forgets it.
  }
}

namespace {

// Whether a successor of the reused archive waits in its folder.
bool SuccessorWaits(const std::string& archive) {
  const std::string name = platform::ExtractFileName(archive);
  for (const std::string& leaf : PendingNamesIn(platform::ExtractFilePath(archive)))
    if (!RunOfPendingName(leaf).empty() && ArchiveOfPendingName(leaf) == name) return true;
  return false;
}

// Whether the archive that a History row names is missing under its name
// while its pending name stands, or may have a successor to take its place.
bool WaitsUnderPendingName(const std::string& archive) {
  if (!platform::IsAbsolutePath(archive)) return false;
  return (!Exists(archive) && Exists(PendingArchiveName(archive))) || SuccessorWaits(archive);
}

}  // namespace

void SettleArchiveBeforeUse(const std::string& archive, const std::string& connectionString,
                            TLogObject* log) {
  if (!WaitsUnderPendingName(archive)) return;
  try {
    platform::Connection connection(connectionString);
    SettlePendingArchives(platform::ExtractFilePath(archive), connection, log);
  } catch (const std::exception&) {
    // Without the records nothing can be decided: the archive stays pending.
  }
}

void SettleArchiveBeforeUse(const std::string& archive, TLogObject* log) {
  if (WaitsUnderPendingName(archive))
    SettleArchiveBeforeUse(archive, StoredConnectionString(), log);
}

}  // namespace core
