#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/TemporaryFiles.h"

namespace core {

// Runs that must not overlap take turns: runs of one job, so that no run's
// maintenance meets the history of a run that is still going, and runs that
// write archives of one name, so that no run takes or replaces an archive
// that another run is about to put in place.
//
// A turn is a lock on one byte of the file RunTurnsLockPath(database),
// chosen by what the turn is of (an open-file-description lock, so that two
// runs of one process wait for each other as two programs do). Every program
// on one job database therefore agrees on the turns; a run killed loses its
// turns with its process. The file holds nothing and is never deleted.
// Where it cannot be made or locked (a file system without locks), the
// turn is had without a lock, and Unlocked() says why.
class TRunTurn {
 public:
  enum class TOf { Job, Archive };

  // Waits for the turn, calling waiting (which may raise to give up) about
  // every 20 ms meanwhile.
  static TRunTurn Take(const std::string& database, TOf of, const std::string& name,
                       const std::function<void()>& waiting);
  // The turn, unless another run has it.
  static std::optional<TRunTurn> TryTake(const std::string& database, TOf of,
                                         const std::string& name);

  // Whether this is the turn of that.
  bool Of(TOf of, const std::string& name) const;
  // Why the turn is had without a lock; empty when it is locked.
  const std::string& Unlocked() const { return unlocked_; }

 private:
  TRunTurn(platform::TFileHandle file, std::uint64_t slot, std::string unlocked)
      : file_(std::move(file)), slot_(slot), unlocked_(std::move(unlocked)) {}
  static std::optional<TRunTurn> Try(const std::string& database, std::uint64_t slot);

  platform::TFileHandle file_;
  std::uint64_t slot_;
  std::string unlocked_;
};

// The database's name with ".run-lock" added, in its folder; where the
// database is a link, the name and folder of the file it leads to. Raises
// platform::EInOutError when a link cannot be followed. The file is
// made with the database's permission bits (and always the owner's read
// and write), so that whoever may use the database may take turns, and no
// one else may open it.
std::string RunTurnsLockPath(const std::string& database);

// What the archive turn of a run is of: the archive's full path for a
// reused archive, and for numbered archives the folder and the base name
// that every number follows.
std::string ReusedArchiveTurnName(const std::string& archive);
std::string NumberedArchivesTurnName(const std::string& folder, const std::string& baseName);

}  // namespace core
