#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Exception.h"

namespace platform {

// A folder could not be created; the message names the folder and the
// system's reason, and the reason's number is kept for callers that give
// the reason under texts of their own.
class ECreateFolderError : public EInOutError {
 public:
  ECreateFolderError(const std::string& message, int error) : EInOutError(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// Replaces path with contents so that a reader, or the disk after a crash,
// sees either the old file or the new one complete, never a mixture: the
// text goes to a temporary file in the same folder (TPendingFile), is flushed
// to disk and then put in place of path, and the folder itself is flushed.
// The new file gets mode. Raises EInOutError, leaving the old file as it was,
// when any step fails.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode);

// The file that path names once the symbolic links of its last part are
// followed: the link's target (itself followed again, relative targets taken
// from the link's folder), or path when it is no link. A target that does
// not exist yet is still the answer, so a write creates it there. Raises
// EInOutError for a loop of links.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Removes the temporary files that interrupted writers left in path's
// folder (SweepTemporaryFiles); a live writer's file stays.
void RemoveStaleTemporaries(const std::filesystem::path& path);

// Creates folder and its missing parents with mode (before the umask);
// folders that exist keep their mode. Raises ECreateFolderError.
void CreateFolders(const std::filesystem::path& folder, mode_t mode);

}  // namespace platform
