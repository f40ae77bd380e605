/*
 * Helpers for the zip code: text slices and wildcard tests, a rounded percentage, DOS date-time
 * packing, and file-system steps. DOS values are unpacked into fields by Split and packed again by
 * Join, and RepairDosDateTime clamps the fields in between. DosDateTimeToUnixTime and
 * UnixTimeToDosDateTime convert through local time. To replace a file, the code first tries one
 * rename and otherwise copies into a pending file beside the destination, syncs it and moves it
 * into place. MoveFileOver removes the source only once that has succeeded.
 */
#include "zip/ZipUtils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/TemporaryFiles.h"
#include "zip/TStream.h"

namespace zip {

namespace fs = std::filesystem;

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*<>?|") != std::string_view::npos;
}

std::string TailOf(std::string_view text, int count) {
  if (count <= 0) return {};
  const auto n = static_cast<std::size_t>(count);
  // A count at least the text's length returns the whole text, so substr never gets a start before
  // the beginning.
  return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

std::string HeadOf(std::string_view text, int count) {
  if (count <= 0) return {};
  // substr stops at the end of the text, so a count past the end gives the whole text.
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

int PercentOf(std::int64_t total, std::int64_t part) {
  if (total < 1) return 0;
  // The product is formed in 128 bits so part * 100 cannot overflow for parts near the 64-bit
  // limit.
  const __int128 scaled = static_cast<__int128>(part) * 100;
  __int128 quotient = scaled / total;
  const __int128 remainder = scaled % total;
  // Round half to even, as the class library's Round does.
  if (remainder != 0) {
    const __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
    const int sign = remainder < 0 ? -1 : 1;
    // With total 8, part 1 gives 100 / 8 = 12 remainder 4; twice 4 equals 8 and 12 is even, so the
    // answer stays 12. Part 3 gives 37 remainder 4, and 37 is odd, so the answer becomes 38.
    if (twice > total || (twice == total && (quotient % 2) != 0)) quotient += sign;
  }
  // Caps a part above total, so 150 of 100 gives 100.
  if (quotient > 100) return 100;
  return static_cast<int>(quotient);
}

namespace {

struct DosFields {
  unsigned year, month, day, hour, minute, second;
};

// Fields come back unchecked, so a month of 0 or 15 or a second of 62 can appear; seconds are
// doubled from their 2-second units.
DosFields Split(std::uint32_t value) {
  const unsigned time = value & 0xFFFF;
  const unsigned date = value >> 16;
  return {1980 + (date >> 9), (date >> 5) & 0xF,  date & 0x1F,
          time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

std::uint32_t Join(const DosFields& f) {
  const std::uint32_t date = ((f.year - 1980) << 9) | (f.month << 5) | f.day;
  // The second is halved, so an odd second loses one: 59 is stored as 29 and reads back as 58.
  const std::uint32_t time = (f.hour << 11) | (f.minute << 5) | (f.second / 2);
  return date << 16 | time;
}

template <class T>
T Clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

}  // namespace

std::uint32_t RepairDosDateTime(std::uint32_t dosDateTime) {
  const DosFields f = Split(dosDateTime);
  const DosFields r{Clamp(f.year, 1980u, 2099u), Clamp(f.month, 1u, 12u),
                    Clamp(f.day, 1u, 31u),       Clamp(f.hour, 0u, 23u),
                    Clamp(f.minute, 0u, 59u),    Clamp(f.second, 0u, 59u)};
  const bool changed = r.year != f.year || r.month != f.month || r.day != f.day ||
                       r.hour != f.hour || r.minute != f.minute || r.second != f.second;
  // All bits set splits to 2107-15-31 31:63:62, which clamps to 2099-12-31 23:59:59 and is stored
  // through Join with 58 seconds.
  return changed ? Join(r) : dosDateTime;
}

std::optional<platform::TDateTime> DosDateTimeToDateTime(std::uint32_t dosDateTime) {
  using namespace std::chrono;
  const DosFields f = Split(dosDateTime);
  const year_month_day date{year(static_cast<int>(f.year)), month(f.month), day(f.day)};
  // year_month_day::ok rejects month 0, day 0 and days past the month's end, such as 31 April.
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  // Counts whole days from 30 December 1899, so 1 January 1900 gives 2; the time of day is added
  // as a fraction of 86400 seconds.
  const auto days = (sys_days(date) - sys_days(year(1899) / December / 30)).count();
  return static_cast<double>(days) + (f.hour * 3600.0 + f.minute * 60.0 + f.second) / 86400.0;
}

std::time_t DosDateTimeToUnixTime(std::uint32_t dosDateTime) {
  const DosFields f = Split(dosDateTime);
  std::tm local{};
  local.tm_year = static_cast<int>(f.year) - 1900;
  local.tm_mon = static_cast<int>(f.month) - 1;
  local.tm_mday = static_cast<int>(f.day);
  local.tm_hour = static_cast<int>(f.hour);
  local.tm_min = static_cast<int>(f.minute);
  local.tm_sec = static_cast<int>(f.second);
  // A value of -1 lets mktime decide whether daylight saving applies to that local time.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::uint32_t UnixTimeToDosDateTime(std::time_t seconds) {
  std::tm local{};
  // tm_year counts from 1900, so anything before 1980, or a time localtime_r cannot convert, gives
  // the earliest DOS date.
  if (!localtime_r(&seconds, &local) || local.tm_year < 80) return 0x00210000;  // 1 Jan 1980
  // tm_year 207 is 2107, the last year that the 7-bit year field holds.
  if (local.tm_year > 207) return Join({2107, 12, 31, 23, 59, 58});
  return Join({static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
               static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
               static_cast<unsigned>(local.tm_min),
               static_cast<unsigned>(local.tm_sec > 59 ? 59 : local.tm_sec)});
}

platform::TDateTime FileDateTime(const std::string& fileName) {
  struct stat info {};
  const std::uint32_t dos =
      ::stat(fileName.c_str(), &info) == 0 ? UnixTimeToDosDateTime(info.st_mtime) : 0xFFFFFFFFu;
  if (auto value = DosDateTimeToDateTime(RepairDosDateTime(dos))) return *value;
  using namespace std::chrono;
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  // Reached when the repaired date is still invalid, such as 30 February; the current time is also
  // rounded to 2-second steps.
  return *DosDateTimeToDateTime(UnixTimeToDosDateTime(now));
}

bool ForceFolders(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  // Errors are ignored here, and the result comes from checking the folder afterwards, so a folder
  // that already exists counts as success.
  fs::create_directories(fs::path(platform::ExcludeTrailingPathDelimiter(folder)), error);
  return FolderIsPresent(folder);
}

bool FileIsPresent(const std::string& name) {
  struct stat info {};
  // Anything that exists and is not a directory counts as a file; stat follows symbolic links.
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderIsPresent(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string GetCurrentFolder(int) {
  std::error_code error;
  // On failure current_path returns an empty path, so the answer is an empty string.
  return fs::current_path(error).string();
}

bool RenameOnSameDrive(const std::string& source, const std::string& destination) {
  // rename fails with EXDEV across file systems, and callers then fall back to copying.
  return ::rename(source.c_str(), destination.c_str()) == 0;
}

namespace {

void WriteAllTo(int handle, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(handle, data, size);
    if (written < 0) {
      // A write interrupted by a signal is retried, and a short write advances the pointer and
      // loops to write the rest.
      if (errno == EINTR) continue;
      throw EWriteError(std::string("Stream write error (") + std::strerror(errno) + ")");
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void MoveOrCopyFile(const std::string& source, const std::string& destination) {
  if (RenameOnSameDrive(source, destination)) return;
  const std::string failure = "Could not copy from " + source + " -> " + destination;
  try {
    TFileStream in(source, fmOpenRead);
    struct stat info {};
    // Takes the source's permission bits, or 0666 when fstat fails; fchmod sets them again after
    // the copy without the umask.
    const mode_t mode = ::fstat(in.Handle(), &info) == 0 ? info.st_mode & 07777 : 0666;
    platform::TPendingFile out(platform::ExtractFilePath(destination), mode);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
      const std::size_t got = in.Read(buffer.data(), buffer.size());
      // A read of 0 means either end of file or a failure, and LastErrorText tells the two apart.
      if (got == 0) {
        if (!in.LastErrorText().empty())
          throw EReadError("Stream read error (" + in.LastErrorText() + ")");
        break;
      }
      WriteAllTo(out.Handle(), buffer.data(), got);
    }
    ::fchmod(out.Handle(), mode);
    // The data is flushed to disk before the file takes the destination's name.
    if (::fsync(out.Handle()) != 0) throw platform::EInOutError(std::strerror(errno));
    out.PlaceOver(platform::ExtractFileName(destination));
    out.SyncFolder();
  } catch (const std::exception& error) {
    // Every error, including the read and write errors raised in the loop, is rewrapped with both
    // names.
    throw platform::EInOutError(failure + " (" + error.what() + ")");
  }
}

void MoveFileOver(const std::string& source, const std::string& destination) {
  if (RenameOnSameDrive(source, destination)) return;
  // MoveOrCopyFile tries the rename again and throws before the unlink when the copy fails, so the
  // source then remains.
  MoveOrCopyFile(source, destination);
  ::unlink(source.c_str());
}

std::string GetTempFile(const std::string& folder) {
  std::string name = platform::IncludeTrailingPathDelimiter(folder) + "WRBXXXXXX";
  // mkstemp replaces the trailing XXXXXX in place and creates the file exclusively; only the name
  // is wanted, so the handle is closed.
  const int handle = ::mkstemp(name.data());
  if (handle < 0)
    throw EFCreateError("Cannot create file " + name + " (" + std::strerror(errno) + ")");
  ::close(handle);
  return name;
}

std::string ConvertPathNames(const std::string& path, int) {
  return path;
}

}  // namespace zip
