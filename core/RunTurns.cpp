#include "core/RunTurns.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace core {

namespace {

// Job turns and archive turns lie in two halves of the lock file, so that
// a run, which takes its job's turn before its archive's, can never wait
// for a turn that a run waiting for it holds.
constexpr std::uint64_t kHalf = std::uint64_t{1} << 61;

std::uint64_t SlotOf(TRunTurn::TOf of, const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char byte : name) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash % kHalf + (of == TRunTurn::TOf::Archive ? kHalf : 0);
}

// One spelling of a folder for every run: links and "." or ".." in the
// path lead to the same name.
std::string SameFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path path = folder.empty() ? "." : folder;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (error) canonical = std::filesystem::absolute(path, error).lexically_normal();
  return platform::IncludeTrailingPathDelimiter(canonical.string());
}

std::string LockFileError(const std::string& lockFile, const char* what, int error) {
  return "the lock file \"" + lockFile + "\" could not be " + what + " (" + std::strerror(error) +
         ")";
}

}  // namespace

std::optional<TRunTurn> TRunTurn::Try(const std::string& database, std::uint64_t slot) {
  std::string lockFile;
  try {
    lockFile = RunTurnsLockPath(database);
  } catch (const std::exception& error) {
    return TRunTurn({}, slot, error.what());
  }
  struct stat info {};
  const mode_t mode = (::stat(database.c_str(), &info) == 0 ? info.st_mode & 0666 : 0) | 0600;
  // Never through a link, and never waiting on a pipe someone left there.
  platform::TFileHandle file(
      ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
  if (!file.Valid()) return TRunTurn({}, slot, LockFileError(lockFile, "made", errno));
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    return TRunTurn({}, slot, LockFileError(lockFile, "used", EINVAL));
  // The creation mask may have taken from it what the database grants.
  if (info.st_uid == ::geteuid() && (info.st_mode & 0777) != mode) ::fchmod(file.Get(), mode);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(slot);
  lock.l_len = 1;
  while (::fcntl(file.Get(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return std::nullopt;  // another run's turn
    return TRunTurn({}, slot, LockFileError(lockFile, "locked", errno));
  }
  return TRunTurn(std::move(file), slot, {});
}

TRunTurn TRunTurn::Take(const std::string& database, TOf of, const std::string& name,
                        const std::function<void()>& waiting) {
  const std::uint64_t slot = SlotOf(of, name);
  for (;;) {
    if (std::optional<TRunTurn> turn = Try(database, slot)) return std::move(*turn);
    if (waiting) waiting();
    ::usleep(20000);
  }
}

std::optional<TRunTurn> TRunTurn::TryTake(const std::string& database, TOf of,
                                          const std::string& name) {
  return Try(database, SlotOf(of, name));
}

bool TRunTurn::Of(TOf of, const std::string& name) const {
  return slot_ == SlotOf(of, name);
}

std::string RunTurnsLockPath(const std::string& database) {
  // Beside the file itself: programs that reach one database through a
  // link and by its own name must lock one file.
  return platform::FollowLinks(database).string() + ".run-lock";
}

std::string ReusedArchiveTurnName(const std::string& archive) {
  return SameFolder(platform::ExtractFilePath(archive)) + platform::ExtractFileName(archive);
}

std::string NumberedArchivesTurnName(const std::string& folder, const std::string& baseName) {
  // A name no file can have: "/" never stands in a file's name.
  return SameFolder(folder) + baseName + "/numbered";
}

}  // namespace core
