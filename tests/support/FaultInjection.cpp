// The calls below take the place of the C library's for the whole test
// program that links this file: the program's own definitions come first
// in symbol lookup. Disarmed, each one only passes the call on to the
// kernel.

#include "support/FaultInjection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/TestPoints.h"

namespace {

// The file whose reads are failed or watched.
struct ReadTarget {
  // The file is matched by device and inode, not by path, so a read through any name of it or any
  // descriptor opened on it is caught.
  dev_t device = 0;
  ino_t inode = 0;
  // A byte offset: reads that start at or past it fail, and reads that would reach it are cut
  // short.
  std::int64_t failFrom = -1;  // no failure
  // Called with the start position of each matching read, before the fault is checked; empty for
  // ReadFault.
  std::function<void(std::int64_t)> watch;
};
// Stored only after readTarget is assigned, so a read that loads true finds the whole new target.
std::atomic<bool> readArmed{false};
ReadTarget readTarget;

// Stats through the raw syscall because this file's own stat is replaced and would pass through
// the StatFault and StatCounter hooks; a file that cannot be stat-ed stops the program, so the
// test cannot run on without its fault.
void ArmRead(const std::filesystem::path& file, std::int64_t failFrom,
             std::function<void(std::int64_t)> watch) {
  struct stat info {};
  if (::syscall(SYS_newfstatat, AT_FDCWD, file.c_str(), &info, 0) != 0) std::abort();
  readTarget = ReadTarget{info.st_dev, info.st_ino, failFrom, std::move(watch)};
  readArmed.store(true);
}

// writeFolder is canonical and ends with "/", and writeError is the errno that failing writes get.
std::atomic<bool> writeArmed{false};
std::string writeFolder;
int writeError = 0;

// Zero lets inotify_init1 through; any other value is the errno it fails with.
std::atomic<int> inotifyError{0};

std::atomic<bool> statArmed{false};
// Compared exactly with the FullName of each stat, with no canonicalising, so it must be spelled
// as the code under test builds the path.
std::string statPath;

// Goes straight to the kernel, so the stats this file makes for itself are neither failed nor
// counted.
long KernelFstatAt(int dirfd, const char* path, struct stat* info, int flags) {
  return ::syscall(SYS_newfstatat, dirfd, path, info, flags);
}

// Turns the kernel's negated errno into the C convention: Result(-EIO) sets errno to EIO and
// returns -1.
int Result(long rc) {
  if (rc < 0) {
    errno = static_cast<int>(-rc);
    return -1;
  }
  return static_cast<int>(rc);
}

// The syscall wrapper already sets errno and answers -1 on failure.
int Passed(long rc) {
  return static_cast<int>(rc);
}

// An absolute path, or one relative to AT_FDCWD, is returned as given, so a relative path stays
// relative. Otherwise dirfd's folder is read from its /proc link and joined: dirfd on /tmp/x with
// "a" gives "/tmp/x/a". If the link cannot be read, path comes back unchanged.
std::string FullName(int dirfd, const char* path) {
  if (path == nullptr) return {};
  if (path[0] == '/' || dirfd == AT_FDCWD) return path;
  char folder[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
  // readlink writes no terminating zero, so only the returned length is used.
  const long length = ::syscall(SYS_readlinkat, AT_FDCWD, link.c_str(), folder, sizeof folder - 1);
  if (length <= 0) return path;
  return std::string(folder, static_cast<std::size_t>(length)) + "/" + path;
}

// Whether a write to fd fails: the file lies below the armed folder (an
// unnamed file made there shows as "folder/#inode (deleted)").
bool WriteFails(int fd) {
  if (!writeArmed.load()) return false;
  char name[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const long length = ::syscall(SYS_readlinkat, AT_FDCWD, link.c_str(), name, sizeof name - 1);
  if (length <= 0) return false;
  // The trailing "/" on writeFolder keeps "/a/b" from matching "/a/bc/file".
  return std::string(name, static_cast<std::size_t>(length)).starts_with(writeFolder);
}

bool StatFails(int dirfd, const char* path) {
  return statArmed.load() && FullName(dirfd, path) == statPath;
}

std::atomic<bool> renameArmed{false};
std::vector<std::string> renameTargets;
int renameError = 0;

// Only the new name is checked, so the target itself can still be renamed away.
bool RenameRefused(int dirfd, const char* path) {
  if (!renameArmed.load()) return false;
  const std::string name = FullName(dirfd, path);
  return std::find(renameTargets.begin(), renameTargets.end(), name) != renameTargets.end();
}

std::atomic<bool> countArmed{false};
std::mutex countMutex;
std::string countFolder;
std::map<std::string, int> statCounts;

// Stats may come from several threads, so the map is changed under countMutex. Two stats of "a"
// relative to a dirfd on "/d" leave statCounts["/d/a"] at 2.
void CountStat(int dirfd, const char* path) {
  if (!countArmed.load()) return;
  const std::string name = FullName(dirfd, path);
  std::lock_guard lock(countMutex);
  if (name.starts_with(countFolder)) ++statCounts[name];
}

// What the fault or watch makes of a read of count bytes at position of
// fd: false (errno EIO) for a read that fails, count cut short for one that
// reaches the failing byte.
bool WatchedRead(int fd, off_t position, size_t& count) {
  if (!readArmed.load()) return true;
  struct stat info {};
  // The descriptor is stat-ed through AT_EMPTY_PATH; a descriptor whose stat fails, or that is
  // another file, passes through untouched.
  if (KernelFstatAt(fd, "", &info, AT_EMPTY_PATH) != 0 || info.st_dev != readTarget.device ||
      info.st_ino != readTarget.inode)
    return true;
  // The watch runs before the fault, so it sees the failing reads too.
  if (readTarget.watch) readTarget.watch(position);
  const std::int64_t failFrom = readTarget.failFrom;
  if (failFrom >= 0 && position >= failFrom) {
    errno = EIO;
    return false;
  }
  // With failFrom 100, a 64-byte read at 60 is cut to 40 bytes, and the next read, at 100, fails
  // with EIO.
  if (failFrom >= 0 && position >= 0 && static_cast<std::int64_t>(count) > failFrom - position)
    count = static_cast<size_t>(failFrom - position);
  return true;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  // The position is the descriptor's current offset; lseek gives -1 where there is none, which no
  // cut applies to.
  if (!WatchedRead(fd, ::lseek(fd, 0, SEEK_CUR), count)) return -1;
  return ::syscall(SYS_read, fd, buffer, count);
}

// Reads at an offset (the workers' blocks of a large file) meet the same
// fault and watch as plain reads, from the offset they read at.
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (!WatchedRead(fd, offset, count)) return -1;
  return ::syscall(SYS_pread64, fd, buffer, count, offset);
}

// Forwards so that code built for large files meets the same fault and watch.
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (WriteFails(fd)) {
    errno = writeError;
    return -1;
  }
  return ::syscall(SYS_write, fd, buffer, count);
}

int inotify_init1(int flags) {
  // Result(-error) answers -1 with errno set to error.
  if (const int error = inotifyError.load()) return Result(-error);
  return Passed(::syscall(SYS_inotify_init1, flags));
}

int fstatat(int dirfd, const char* path, struct stat* info, int flags) {
  // A stat that fails here is not counted.
  if (StatFails(dirfd, path)) return Result(-EIO);
  CountStat(dirfd, path);
  return Passed(KernelFstatAt(dirfd, path, info, flags));
}

int renameat2(int fromDirfd, const char* from, int toDirfd, const char* to, unsigned int flags) {
  if (RenameRefused(toDirfd, to)) return Result(-renameError);
  return Passed(::syscall(SYS_renameat2, fromDirfd, from, toDirfd, to, flags));
}

// rename and renameat both go through renameat2, so one check covers all three.
int renameat(int fromDirfd, const char* from, int toDirfd, const char* to) {
  return renameat2(fromDirfd, from, toDirfd, to, 0);
}

int rename(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// Hard links are refused by their new name as renames are, so the same RenameFault covers both.
int linkat(int fromDirfd, const char* from, int toDirfd, const char* to, int flags) {
  if (RenameRefused(toDirfd, to)) return Result(-renameError);
  return Passed(::syscall(SYS_linkat, fromDirfd, from, toDirfd, to, flags));
}

int link(const char* from, const char* to) {
  return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// stat and lstat go through fstatat and so meet its fault and count.
int stat(const char* path, struct stat* info) {
  return fstatat(AT_FDCWD, path, info, 0);
}

int lstat(const char* path, struct stat* info) {
  return fstatat(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}

}  // extern "C"

namespace testsupport {

ReadFault::ReadFault(const std::filesystem::path& file, std::int64_t failFrom) {
  ArmRead(file, failFrom, {});
}

// Only disarms; readTarget keeps its old value until the next ArmRead.
ReadFault::~ReadFault() {
  readArmed.store(false);
}

ReadWatch::ReadWatch(const std::filesystem::path& file, std::function<void(std::int64_t)> action) {
  // A failFrom of -1 never fails a read, so reads are only watched.
  ArmRead(file, -1, std::move(action));
}

ReadWatch::~ReadWatch() {
  readArmed.store(false);
}

WriteFault::WriteFault(const std::filesystem::path& folder, int error) {
  // Made canonical so that it matches the resolved names that /proc links show.
  writeFolder = std::filesystem::weakly_canonical(folder).string() + "/";
  writeError = error;
  writeArmed.store(true);
}

WriteFault::~WriteFault() {
  writeArmed.store(false);
}

InotifyFault::InotifyFault(int error) {
  inotifyError.store(error);
}

InotifyFault::~InotifyFault() {
  inotifyError.store(0);
}

StatFault::StatFault(const std::filesystem::path& file) {
  // Stored as given, unlike WriteFault's folder.
  statPath = file.string();
  statArmed.store(true);
}

StatFault::~StatFault() {
  statArmed.store(false);
}

RenameFault::RenameFault(const std::filesystem::path& target, int error)
    : RenameFault(std::vector<std::filesystem::path>{target}, error) {}

RenameFault::RenameFault(const std::vector<std::filesystem::path>& targets, int error) {
  renameTargets.assign(targets.begin(), targets.end());
  renameError = error;
  renameArmed.store(true);
}

RenameFault::~RenameFault() {
  renameArmed.store(false);
}

StatCounter::StatCounter(const std::filesystem::path& folder) {
  std::lock_guard lock(countMutex);
  // Not canonicalised, and each counter starts from an empty map.
  countFolder = folder.string() + "/";
  statCounts.clear();
  countArmed.store(true);
}

StatCounter::~StatCounter() {
  countArmed.store(false);
}

// A copy made under the lock, so the caller can read it while stats go on.
std::map<std::string, int> StatCounter::Counts() const {
  std::lock_guard lock(countMutex);
  return statCounts;
}

namespace {
// Set only in the forked child.
std::string killPoint;
}  // namespace

// The child installs a hook that raises SIGKILL at the named point, then runs action; if the child
// gets past it, _exit(0) ends it without running exit handlers. The parent waits, and the result
// is true only when the child ended by SIGKILL. A failed fork gives -1 and so false.
bool KilledAtTestPoint(std::string_view point, const std::function<void()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    killPoint = point;
    core::SetTestPointHook([](std::string_view at) {
      if (at == killPoint) std::raise(SIGKILL);
    });
    action();
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

}  // namespace testsupport
