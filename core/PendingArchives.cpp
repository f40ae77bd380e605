#include "core/PendingArchives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/HistoryRows.h"
#include "core/Settings.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

namespace core {

namespace {

constexpr std::string_view kPendingPrefix = ".harnet-";
constexpr std::string_view kPendingSuffix = ".part";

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

std::string_view ArchiveOfPendingName(std::string_view leaf) {
  return leaf.substr(kPendingPrefix.size(),
                     leaf.size() - kPendingPrefix.size() - kPendingSuffix.size());
}

bool IsPendingArchiveName(std::string_view leaf) {
  if (leaf.size() <= kPendingPrefix.size() + kPendingSuffix.size() ||
      !leaf.starts_with(kPendingPrefix) || !leaf.ends_with(kPendingSuffix))
    return false;
  const std::string_view archive = ArchiveOfPendingName(leaf);
  return archive.size() > std::string_view(kArchiveExtension).size() &&
         archive.ends_with(kArchiveExtension);
}

// ---------------------------------------------------------------------------
// TPendingArchive

TPendingArchive::TPendingArchive(std::string archive, platform::TFileHandle hold)
    : TPendingArchive(std::move(archive), std::move(hold), TOnDrop::Remove) {}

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

bool TPendingArchive::Remove() {
  settled_ = true;
  return ::unlink(pending_.c_str()) == 0;
}

// ---------------------------------------------------------------------------
// Settling

void SettlePendingArchives(const std::string& folder, platform::Connection& connection,
                           TLogObject* log) {
  const platform::TFileHandle folderHandle(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderHandle.Valid()) return;
  for (const std::string& leaf : PendingNamesIn(folder)) {
    const platform::TFileHandle held = platform::LockIfUnheld(folderHandle.Get(), leaf);
    if (!held.Valid()) continue;  // a live run's, or no longer there
    const std::string pending = folder + leaf;
    const std::string archive = folder + std::string(ArchiveOfPendingName(leaf));
    bool named = false;
    try {
      named = FileNamedByOtherHistory(connection, true, archive, "");
    } catch (const std::exception&) {
      continue;  // decided by a later run
    }
    if (!named) {
      if (::unlink(pending.c_str()) == 0)
        LogTrace("Trace: Deleted the archive " + platform::Quoted(pending) +
                     " that an interrupted run left and no history names",
                 log);
    } else if (!Exists(archive) && RenameNoReplace(pending, archive)) {
      LogTrace("Trace: Put the archive " + platform::Quoted(archive) +
                   " of an interrupted run in its place",
               log);
    } else {
      WriteToLog(kLogWarning,
                 "Warning: The archive " + platform::Quoted(pending) +
                     " of an interrupted run was kept: another file stands under its name " +
                     platform::Quoted(archive),
                 log);
    }
  }
}

namespace {

// Whether the archive that a History row names is missing under its name
// while its pending name stands.
bool WaitsUnderPendingName(const std::string& archive) {
  return platform::IsAbsolutePath(archive) && !Exists(archive) &&
         Exists(PendingArchiveName(archive));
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
