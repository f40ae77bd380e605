#include "watcher/CopyUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/FileUtilities.h"
#include "platform/Paths.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextUtils.h"
#include "watcher/ChangeNotification.h"
#include "watcher/WatcherObject.h"
#include "zip/TZarvo.h"

namespace morlith {

namespace {

constexpr std::string_view kPrefix = "Vigrel(";

// Names handed out and not yet released. Two copy threads of the same file
// in the same second would otherwise pick the same free name, and the
// second would then write over, or into, the first one's copy.
struct TReservations {
  std::mutex mutex;
  std::set<std::string> names;
};

TReservations& Reservations() {
  static TReservations reservations;
  return reservations;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Writes all of data; false on a failed write, errno then says why.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

[[noreturn]] void RaiseFailed(const std::string& step, const std::string& path, int error) {
  throw EBackupFailed(step + " " + platform::Quoted(path) + " (" + std::strerror(error) + ")");
}

// Copies the open source into the open target, then flushes the target
// and gives it the source's permission bits (never set-user-id and the
// like) and times.
void CopyContents(int source, int target, const struct stat& info, const std::string& sourcePath,
                  const std::string& name) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseFailed("Reading the file", sourcePath, errno);
    }
    if (got == 0) break;
    if (!WriteAll(target, buffer.data(), static_cast<std::size_t>(got)))
      RaiseFailed("Writing the copy", name, errno);
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (fchmod(target, info.st_mode & 0777) != 0 || futimens(target, times) != 0 ||
      fsync(target) != 0)
    RaiseFailed("Writing the copy", name, errno);
}

void CopyWithoutReplacing(const std::string& sourcePath, const std::string& name) {
  const TFileDescriptor source(open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.Valid()) RaiseFailed("Opening the file", sourcePath, errno);
  struct stat info;
  if (fstat(source.Get(), &info) != 0) RaiseFailed("Reading the file", sourcePath, errno);
  if (!S_ISREG(info.st_mode))
    throw EBackupFailed("The file " + platform::Quoted(sourcePath) + " is not a regular file");
  // The copy is made as a temporary file of the suite and appears under its
  // own name only once it is complete, so a crash or a full disk leaves no
  // copy that looks whole and is not; it never replaces a file of that name.
  try {
    platform::TPendingFile temporary(platform::ExtractFilePath(name), 0600);
    CopyContents(source.Get(), temporary.Handle(), info, sourcePath, name);
    if (!temporary.PlaceNew(platform::ExtractFileName(name)))
      throw EBackupFailed("Another file took the name " + platform::Quoted(name));
  } catch (const platform::EInOutError& error) {
    throw EBackupFailed(error.what());
  }
}

// What copies killed half way left in a destination folder.
void SweepDestination(std::string_view destination) {
  platform::SweepTemporaryFiles(std::string(destination));
}

}  // namespace

std::string BackupStamp(platform::TDateTime value) {
  // Date and time always, also at midnight, so that every stamp has the
  // same shape and reads back.
  std::string stamp = platform::DateToStr(value) + " " + platform::TimeToStr(value);
  for (char& c : stamp) {
    if (c == '/' || c == ':') c = '-';
  }
  return stamp;
}

std::string BackupFileName(bool zipped, std::string_view stamp, std::string_view fileName) {
  std::string name(kPrefix);
  name += stamp;
  name += zipped ? ") for (" : ") for ";
  name += fileName;
  if (zipped) name += ").zip";
  return name;
}

bool IsBackupOf(std::string_view name, std::string_view fileName) {
  if (!name.starts_with(kPrefix)) return false;
  const std::size_t close = name.find(')', kPrefix.size());
  if (close == std::string_view::npos) return false;
  const std::string_view rest = name.substr(close);
  return rest == BackupFileName(false, "", fileName).substr(kPrefix.size()) ||
         rest == BackupFileName(true, "", fileName).substr(kPrefix.size());
}

TBackupName::TBackupName(TBackupName&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TBackupName::~TBackupName() {
  if (path_.empty()) return;
  TReservations& reservations = Reservations();
  std::lock_guard lock(reservations.mutex);
  reservations.names.erase(path_);
}

TBackupName MakeBackupFileName(bool zipped, std::string_view sourcePath,
                               std::string_view destination) {
  const std::string fileName = platform::ExtractFileName(sourcePath);
  TReservations& reservations = Reservations();
  for (;;) {
    std::string path(destination);
    path += BackupFileName(zipped, BackupStamp(platform::Now()), fileName);
    {
      std::lock_guard lock(reservations.mutex);
      if (!Exists(path) && reservations.names.insert(path).second) return TBackupName(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

platform::TDateTime ExtractBackupDate(std::string_view fileName) {
  if (!fileName.starts_with("Vigrel") || fileName.size() < kPrefix.size())
    throw platform::EConvertError("'" + std::string(fileName) + "' is not a backup copy");
  std::string_view stamp = fileName.substr(kPrefix.size());
  stamp = stamp.substr(0, stamp.find(')'));
  // The date runs up to the first blank; the time (with its AM/PM designator,
  // which decides the hour on a 12-hour clock) is the rest. The stamp's "-"
  // stood for the separators.
  const platform::FormatSettings settings = platform::CurrentFormatSettings();
  const std::size_t blank = stamp.find(' ');
  std::string date(stamp.substr(0, blank));
  std::string time(blank == std::string_view::npos ? "" : stamp.substr(blank + 1));
  for (char& c : date) {
    if (c == '-') c = settings.DateSeparator;
  }
  for (char& c : time) {
    if (c == '-') c = settings.TimeSeparator;
  }
  if (time.empty()) return platform::StrToDate(date, settings);
  return platform::StrToDateTime(date + " " + time, settings);
}

std::string CopyFileBackup(std::string_view sourcePath, std::string_view destination) {
  const TBackupName name = MakeBackupFileName(false, sourcePath, destination);
  SweepDestination(destination);
  CopyWithoutReplacing(std::string(sourcePath), name.Path());
  return name.Path();
}

std::string ZipFileBackup(std::string_view sourcePath, std::string_view destination) {
  const TBackupName name = MakeBackupFileName(true, sourcePath, destination);
  SweepDestination(destination);
  // The name was free when it was reserved, but another program, or a
  // destination spelled another way, may take it before the archive is
  // done: the archive then gives up rather than update or replace that file.
  bool made = false;
  std::string cause;
  platform::TFileHandle placed;
  try {
    zip::TZarvo zip;
    zip.SetZipName(name.Path());
    zip.OnNameTaken = [](zip::TZarvo&, const std::string& taken) -> std::string {
      throw EBackupFailed("Another file took the name " + platform::Quoted(taken));
    };
    zip.OnArchivePlaced = [&placed](zip::TZarvo&, platform::TFileHandle archive) {
      placed = std::move(archive);
    };
    zip.FlushFilesOnClose = true;
    zip.KeepZipOpen = false;
    zip.SetRelativePaths(false);
    zip.ResetArchiveBitOnZip = false;
    zip.RetainAttributes = true;
    zip.SkipIfArchiveBitNotSet = false;
    zip.SetStorePaths(false);
    zip.SetStoreVolumes(false);
    zip.PackLevel = 5;
    zip.SetFilesList({std::string(sourcePath)});
    made = zip.CompressFiles() != 0;
    if (!made)
      cause = "The file " + platform::Quoted(std::string(sourcePath)) + " could not be read";
  } catch (const std::exception& error) {
    cause = error.what();
  } catch (...) {
    cause = "Unknown error";
  }
  // An attempt that failed leaves nothing under the copy's name, not even
  // an archive without entries.
  if (!made) {
    // An archive without entries that this attempt placed goes again.
    struct stat open {};
    struct stat named {};
    if (placed.Valid() && fstat(placed.Get(), &open) == 0 &&
        lstat(name.Path().c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
      unlink(name.Path().c_str());
    throw EBackupFailed(cause);
  }
  return name.Path();
}

bool TryParseDays(std::string_view text, int& days) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  int value = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A negative count would make every copy, the one just made included,
  // older than it.
  if (error != std::errc() || stop != end || value < 0) return false;
  days = value;
  return true;
}

void PurgeOldBackups(const recFiles& entry, std::string_view madeCopy) {
  PurgeOldBackups(entry, madeCopy, platform::Now());
}

void PurgeOldBackups(const recFiles& entry, std::string_view madeCopy, platform::TDateTime now) {
  if (entry.Retention == "Infinite") return;
  core::TFileArray files;
  try {
    // Every file, not a mask with the file's name: a mask matches without
    // regard to case and inside longer names, and only this file's own
    // copies may go.
    core::ListFiles(entry.Destination, "*", false, files);
  } catch (...) {
    return;
  }
  int days = 0;
  if (!TryParseDays(entry.RetentionCount, days)) return;
  if (entry.Retention != "Days") return;
  platform::TDateTime made = 0;
  try {
    made = ExtractBackupDate(madeCopy);
  } catch (...) {
    // Without the stamp of the copy just made, no copy is known to be
    // older than it, so none goes.
    return;
  }
  for (const core::TCustFileRec& file : files) {
    if (file.Name == madeCopy || !IsBackupOf(file.Name, entry.FileName)) continue;
    try {
      const platform::TDateTime stamp = ExtractBackupDate(file.Name);
      if (stamp < made && now - stamp > days) unlink((file.Path + file.Name).c_str());
    } catch (...) {
      // A stamp that does not read leaves its copy alone.
    }
  }
}

}  // namespace morlith
