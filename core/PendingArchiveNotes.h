#pragma once

#include <sys/stat.h>

#include <optional>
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
// writes it, or the history whose archive a removal set aside; Identity
// what the file is (FileIdentity), empty in a note of an earlier version
// of the suite. The file is known by its identity wherever it lies and
// whatever it is called: another database may take the name meanwhile,
// and the user may rename the folder.
struct TPendingArchiveNote {
  std::string PendingFile;
  std::string JobId;
  std::string HistoryId;
  std::string Identity;
  // What the folder it was noted in is (FolderIdentity): a folder of that
  // name may be another one by now.
  std::string Folder;
  bool operator==(const TPendingArchiveNote&) const = default;
};

// What identifies a file as it stands: its device and inode, and, so that
// an inode freed and given to another file is not taken for the same file,
// its size and the time of its last change to the nanosecond. Renaming
// keeps all four.
std::string FileIdentity(const struct stat& info);
// What identifies a folder: its device and inode.
std::string FolderIdentity(const struct stat& info);
std::optional<std::string> FolderIdentityAt(const std::string& folder);
// The identity of an open file, or of the file a path names (not following
// a link); nothing when it cannot be read.
std::optional<std::string> FileIdentityOf(int handle);
std::optional<std::string> FileIdentityAt(const std::string& path);

// Notes a pending archive, in place of an earlier note of the same file, with
// what its folder is; in the caller's transaction, or in one of its own.
void InsertPendingArchiveNote(platform::Connection& connection, const TPendingArchiveNote& note);
// Forgets the note of one file; in the caller's transaction, or in one of
// its own.
void DeletePendingArchiveNote(platform::Connection& connection, std::string_view pendingFile);
// The note of from names the same file as to: it was moved to another name.
// In one transaction of its own.
void MovePendingArchiveNote(platform::Connection& connection, std::string_view from,
                            std::string_view to);
// Every note, of every job and folder: there are only as many as pending
// archives wait, and the notes of one folder can name it in other ways.
std::vector<TPendingArchiveNote> SelectPendingArchiveNotes(platform::Connection& connection);

}  // namespace core
