#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace morlith {

struct recFiles;

// A backup copy could not be made. Its text is the cause (the step, the
// file and the system's reason), which the copy thread adds to its message.
class EBackupFailed : public platform::Exception {
 public:
  explicit EBackupFailed(const std::string& cause) : platform::Exception(cause) {}
};

// The stamp of a copy made at value: the date-time text of the format
// settings in force, every "/" and ":" turned into "-".
std::string BackupStamp(platform::TDateTime value);

// The bare name of a copy of fileName with stamp:
// "Vigrel(<stamp>) for (<name>).zip" zipped, "Vigrel(<stamp>) for <name>" plain.
std::string BackupFileName(bool zipped, std::string_view stamp, std::string_view fileName);

// Whether name is exactly the name of a copy (zipped or plain) of fileName,
// with some stamp.
bool IsBackupOf(std::string_view name, std::string_view fileName);

// The full name of a new copy, reserved for its maker while the object
// lives: no other copy thread of this program is handed the same name, even
// before the copy exists on disk.
class TBackupName {
 public:
  TBackupName(const TBackupName&) = delete;
  TBackupName& operator=(const TBackupName&) = delete;
  TBackupName(TBackupName&& other) noexcept;
  TBackupName& operator=(TBackupName&&) = delete;
  ~TBackupName();

  const std::string& Path() const { return path_; }

 private:
  friend TBackupName MakeBackupFileName(bool, std::string_view, std::string_view);
  explicit TBackupName(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The name of a new copy of sourcePath in destination (put in front as it
// stands): stamped with the current time, and when that name exists or is
// reserved, the clock is read again until it moves on.
TBackupName MakeBackupFileName(bool zipped, std::string_view sourcePath,
                               std::string_view destination);

// The date-time of a copy from its bare name, in the format settings in
// force (the AM/PM designator included). Raises platform::EConvertError
// when the name is not a copy's name or its stamp cannot be read.
platform::TDateTime ExtractBackupDate(std::string_view fileName);

// A plain copy of sourcePath in destination; it keeps the file's
// permissions and last write time. Returns the copy's full name. Raises
// EBackupFailed with the cause and leaves nothing behind when it fails.
std::string CopyFileBackup(std::string_view sourcePath, std::string_view destination);

// A one-file ZIP copy of sourcePath in destination. Returns the copy's full
// name. Raises EBackupFailed with the cause and leaves no archive behind
// when it fails.
std::string ZipFileBackup(std::string_view sourcePath, std::string_view destination);

// Deletes the copies of entry.FileName in entry.Destination that are older
// than its retention says. madeCopy is the bare name of the copy just made:
// it stays, and so does every copy whose stamp is not older than its own
// (another copy thread's, of a later change), so that the file always
// keeps its newest copy, whatever the day count. Never raises and never
// reports anything.
void PurgeOldBackups(const recFiles& entry, std::string_view madeCopy);
// The same, with the ages reckoned up to now.
void PurgeOldBackups(const recFiles& entry, std::string_view madeCopy, platform::TDateTime now);

// A day count as the settings write it: optional blanks, an optional "+",
// decimal digits, from 0 to kMaxDays. False for anything else, negative
// numbers included.
bool TryParseDays(std::string_view text, int& days);
inline constexpr int kMaxDays = std::numeric_limits<int>::max();

}  // namespace morlith
