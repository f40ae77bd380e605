#include "core/HistoryRemoval.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/PendingArchiveNotes.h"
#include "core/RowTransaction.h"
#include "core/TestPoints.h"
#include "platform/Paths.h"

namespace core {

namespace {

bool NameStands(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

void THistoryRemoval::DeleteRows(std::span<const THistoryRow> histories, bool archives) {
  std::map<std::string, TArchiveChoice> choices;
  std::map<std::string, TPendingArchive> setAside;
  TRowTransaction transaction(connection_);
  bool first = true;
  for (const THistoryRow& history : histories) {
    DeleteHistoryFileRows(connection_, history.HistoryId);
    if (std::exchange(first, false)) TestPoint("history-rows-half-deleted");
    DeleteHistoryRow(connection_, history.HistoryId);
  }
  // Once every row is gone, so that only the histories that stay count.
  for (const THistoryRow& history : archives ? histories : std::span<const THistoryRow>()) {
    if (choices.contains(history.ArchiveFile)) continue;
    TArchiveChoice choice = Choose(history);
    if (choice.decision == TDecision::SetAside) {
      if (std::optional<TPendingArchive> aside = TPendingArchive::SetAside(history.ArchiveFile)) {
        // Noted with the rows' removal, so that once they are gone the
        // pending archive is this database's to delete (and no one else's).
        InsertPendingArchiveNote(connection_, {aside->PendingName(),
                                               history.JobId,
                                               history.HistoryId,
                                               aside->Identity().value_or(""),
                                               {}});
        setAside.emplace(history.ArchiveFile, std::move(*aside));
        if (setAside.size() == 1) TestPoint("history-archives-half-set-aside");
      } else if (NameStands(history.ArchiveFile)) {
        choice.decision = TDecision::ByName;
      } else {
        // Only its pending name stands, and a live run holds it: that run's.
        choice = {TArchiveFate::Missing, TDecision::Keep};
      }
    }
    choices.emplace(history.ArchiveFile, choice);
  }
  transaction.Commit();
  TestPoint("history-rows-deleted");
  choices_.merge(choices);
  setAside_.merge(setAside);
}

THistoryRemoval::TArchiveChoice THistoryRemoval::Choose(const THistoryRow& history) {
  const std::string& archive = history.ArchiveFile;
  // "None" marks a run without an archive; a relative name would be looked
  // up in the working folder, where it names nothing of the run's.
  if (!platform::IsAbsolutePath(archive)) return {TArchiveFate::NoFile, TDecision::Keep};
  struct stat info {};
  // An archive that a deletion killed before its commit set aside, or that
  // a killed run left before it took its name, waits under its pending
  // name: it is the archive all the same.
  if (::lstat(archive.c_str(), &info) != 0 &&
      ::lstat(PendingArchiveName(archive).c_str(), &info) != 0)
    return {TArchiveFate::Missing, TDecision::Keep};
  if (std::find(filesInUse_.begin(), filesInUse_.end(), archive) != filesInUse_.end())
    return {TArchiveFate::InUse, TDecision::Keep};
  if (FileNamedByOtherHistory(connection_, true, archive, history.HistoryId))
    return {TArchiveFate::Shared, TDecision::Keep};
  if (S_ISDIR(info.st_mode)) return {TArchiveFate::NotDeleted, TDecision::Keep};
  return {TArchiveFate::Deleted, TDecision::SetAside};
}

TArchiveFate THistoryRemoval::DeleteArchive(const std::string& archive) {
  const auto found = choices_.find(archive);
  if (found == choices_.end()) return TArchiveFate::Missing;
  const TArchiveChoice choice = std::exchange(found->second, {TArchiveFate::Missing});
  switch (choice.decision) {
    case TDecision::Keep:
      return choice.fate;
    case TDecision::ByName:
      return ::unlink(archive.c_str()) == 0 ? TArchiveFate::Deleted : TArchiveFate::NotDeleted;
    case TDecision::SetAside:
      break;
  }
  TPendingArchive& aside = setAside_.at(archive);
  const bool removed = aside.Remove();
  if (removed) {
    try {
      DeletePendingArchiveNote(connection_, aside.PendingName());
    } catch (const std::exception&) {
      // It names no file now; the job's next run forgets it.
    }
  }
  setAside_.erase(archive);
  return removed ? TArchiveFate::Deleted : TArchiveFate::NotDeleted;
}

}  // namespace core
