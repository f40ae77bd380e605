#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Stand-ins for a failing disk and for another program at work on a file,
// for the code under test in this process. Only one object of each kind
// may live at a time; while it lives, the system calls that reach its file
// behave as it says.

// Reads of the file (read and pread) fail with EIO from the given byte on:
// what comes before it reads normally, so the failure lands in the middle of
// the file.
class ReadFault {
 public:
  ReadFault(const std::filesystem::path& file, std::int64_t failFrom);
  ~ReadFault();
  ReadFault(const ReadFault&) = delete;
  ReadFault& operator=(const ReadFault&) = delete;
};

// Calls action before each read (and pread) of the file, with the position
// the read starts from (0 for the first read of each reading from the start).
class ReadWatch {
 public:
  ReadWatch(const std::filesystem::path& file, std::function<void(std::int64_t)> action);
  ~ReadWatch();
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;
};

// Writes (write) to any file below folder fail with the error number
// error, as a full disk, a lost disk or a file system remounted read-only
// make them fail.
class WriteFault {
 public:
  WriteFault(const std::filesystem::path& folder, int error);
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;
};

// Every stat, lstat and fstatat of the path fails with EIO, as on a damaged
// file system.
class StatFault {
 public:
  explicit StatFault(const std::filesystem::path& file);
  ~StatFault();
  StatFault(const StatFault&) = delete;
  StatFault& operator=(const StatFault&) = delete;
};

// Every inotify_init1 fails with the error number error, as it does once
// the user's inotify instances are used up (EMFILE).
class InotifyFault {
 public:
  explicit InotifyFault(int error);
  ~InotifyFault();
  InotifyFault(const InotifyFault&) = delete;
  InotifyFault& operator=(const InotifyFault&) = delete;
};

// Every rename (rename, renameat, renameat2) and hard link whose new name is
// the path (or one of the paths) fails with error (EPERM, say, as over an
// immutable file, or EBUSY, as where another client holds it open on a
// network share).
class RenameFault {
 public:
  RenameFault(const std::filesystem::path& target, int error);
  RenameFault(const std::vector<std::filesystem::path>& targets, int error);
  ~RenameFault();
  RenameFault(const RenameFault&) = delete;
  RenameFault& operator=(const RenameFault&) = delete;
};

// Counts, by full path, the stat, lstat and fstatat calls that name a file
// below folder (not fstat of an open file).
class StatCounter {
 public:
  explicit StatCounter(const std::filesystem::path& folder);
  ~StatCounter();
  StatCounter(const StatCounter&) = delete;
  StatCounter& operator=(const StatCounter&) = delete;

  std::map<std::string, int> Counts() const;
};

// Runs action in a child process that is killed (SIGKILL) as it passes the
// named test point (core/TestPoints.h), as a crash there would end it;
// whether it was. The child shares nothing with this process afterwards.
bool KilledAtTestPoint(std::string_view point, const std::function<void()>& action);

}  // namespace testsupport
