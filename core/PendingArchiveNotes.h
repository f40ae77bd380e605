#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Database.h"

namespace core {

// The statements on "PendingArchives": the job database's own note of each
// pending archive (core/PendingArchives.h) that a run of one of its jobs,
// or a removal of its histories, puts in a folder. A folder may be shared
// with the runs of other job databases; only a note tells a pending archive
// of this database's from theirs. Database failures leave as
// platform::EDatabaseError with the layer's message.

// PendingFile is the pending archive's full path; HistoryId the run that
// writes it, or the history whose archive a removal set aside.
struct TPendingArchiveNote {
  std::string PendingFile;
  std::string JobId;
  std::string HistoryId;
  bool operator==(const TPendingArchiveNote&) const = default;
};

// Notes a pending archive, in place of an earlier note of the same file; in
// the caller's transaction, or in one of its own.
void InsertPendingArchiveNote(platform::Connection& connection, const TPendingArchiveNote& note);
// Forgets the note of one file; in the caller's transaction, or in one of
// its own.
void DeletePendingArchiveNote(platform::Connection& connection, std::string_view pendingFile);
// Every note, of every job and folder: there are only as many as pending
// archives wait, and the notes of one folder can name it in other ways.
std::vector<TPendingArchiveNote> SelectPendingArchiveNotes(platform::Connection& connection);

}  // namespace core
