#pragma once

#include <filesystem>

#include "platform/TemporaryFiles.h"

namespace pendrick {

// Which scheduler runs the due jobs of a job database: the one that holds an
// flock on a file beside the database, from its reading of the due jobs to
// the end of their runs. Another scheduler on the same database skips its
// polls meanwhile and reads the jobs afresh once it holds the lock, so a due
// job runs once although its next run moves only when its run is recorded.
// The lock goes with the process: a scheduler killed during a run leaves the
// job due for the next poll. SQLite's own locks are fcntl locks on the
// database file and never meet this one.
class TDueJobsLock {
 public:
  // Takes the lock of the database: false when another scheduler holds it.
  // Held already for this database, it stays held. Raises
  // platform::EInOutError naming the lock file and the system's reason when
  // the file can neither be made nor opened, or cannot be locked, and when
  // the database's name is a loop of links.
  bool Take(const std::filesystem::path& database);
  // Lets another scheduler take it.
  void Release() noexcept;

 private:
  std::filesystem::path database_;  // the file itself
  platform::TFileHandle file_;
};

// The database file's name with ".scheduler-lock" added, in its folder: of
// the file itself, a link followed, so that schedulers that reach one
// database by different names take one lock. The file
// is made with the database's permission bits (and always the owner's read
// and write), so that whoever may use the database may lock it, and no one
// else may open it; it holds nothing and is never deleted.
std::filesystem::path DueJobsLockPath(const std::filesystem::path& database);

}  // namespace pendrick
