#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/DateTime.h"

namespace core {

// Log levels and the texts that by convention begin their lines.
inline constexpr int kLogUser = 0;     // "<U>"
inline constexpr int kLogError = 1;    // "<E>", "Error: ..."
inline constexpr int kLogWarning = 2;  // "<W>", "Warning: ..."
inline constexpr int kLogTrace = 3;    // "<T>", "Trace: ..."

// The two logs the suite writes.
inline constexpr char kConsoleLogPrefix[] = "HarnetConsole";
inline constexpr char kConsoleLogTitle[] = "Console Logging";
inline constexpr char kBackupLogPrefix[] = "OstrelBackupHistory";
inline constexpr char kBackupLogTitle[] = "Ostrel Harnet job execution log file";

// The name of a log opened at a moment: prefix + "(mm-dd-yy hh-mm-ss am/pm).log".
std::string LogFileName(std::string_view prefix, platform::TDateTime openedAt);

// Whether a log shares a file of its name with another log opened in the
// same second (the console's logs append to it), or has a file of its own
// (a job run's log: two runs never write into one file).
enum class TLogFileUse { Shared, Own };

// One open, leveled text log. Every line is flushed as it is written, so the
// file is complete at any moment. A log belongs to one thread.
class TLogObject {
 public:
  // Where the log takes the current date-time from; tests set their own.
  using Clock = std::function<platform::TDateTime()>;

  // Opens (or, when a log of the same name exists, appends to) the log file
  // in folder, writes the header and purges expired logs of the folder.
  // With TLogFileUse::Own a log of the same name is never appended to: the
  // log then takes the first free name prefix + "-2", "-3"... + "(" + the
  // time + ").log". Raises platform::Exception "Unable to initialize logging
  // (...). ..." when the log cannot be opened.
  TLogObject(std::string_view prefix, std::string_view folder, int logLevel, int purgeDays,
             std::string_view title, Clock clock = {}, TLogFileUse use = TLogFileUse::Shared);
  ~TLogObject();
  TLogObject(const TLogObject&) = delete;
  TLogObject& operator=(const TLogObject&) = delete;

  // Whether a line of level would be written: callers test it before they
  // build a line that is costly to build.
  bool Keeps(int level) const {
    return level >= kLogUser && level <= kLogTrace && level <= FLogLevel && FFile != nullptr;
  }
  // Writes one line when level does not exceed the log level; never raises.
  // The text's control characters and bytes that are not UTF-8 are written
  // escaped (platform::PrintableText), so a text is always one line.
  void AddToLog(int level, std::string_view text) noexcept;
  // Deletes the folder's ".log" files dated at least the purge period ago,
  // whatever their prefix; never raises.
  void PurgeExpiredLogs() noexcept;
  // Replaces list by the lines of the log file.
  void LoadLogToList(std::vector<std::string>& list);
  // Empties the log file and writes a fresh header.
  void ClearLog();

  const std::string& FileName() const { return FFileName; }
  const std::string& Title() const { return FTitle; }
  int LogLevel() const { return FLogLevel; }
  // A new level takes effect with the next line.
  void SetLogLevel(int level) { FLogLevel = level; }
  int PurgeDays() const { return FPurgeDays; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  platform::TDateTime CurrentTime() const;
  // The date and time a line shows.
  const std::string& StampText(platform::TDateTime value);
  // The stamp of a line written now.
  const std::string& LineStamp();
  void OpenForAppending();
  // Creates a log file of its own in folder, trying firstName, then the
  // names with a number after the prefix.
  void CreateOwnFile(const std::string& folder, const std::string& firstName);
  void TakeFile(std::FILE* file);
  void WriteHeader();

  std::string FFileName;
  std::string FTitle;
  std::unique_ptr<std::FILE, FileCloser> FFile;
  int FLogLevel = 0;
  int FPurgeDays = 0;
  Clock FClock;
  // The last stamp, kept while the second and the settings stay: a run
  // writes many lines a second. No settings means nothing is kept.
  std::shared_ptr<const platform::FormatSettings> stampSettings_;
  std::int64_t stampSecond_ = -1;
  // The system clock's second in which the kept stamp was made.
  std::int64_t stampClockSecond_ = -1;
  std::string stampText_;
};

// Deletes a log file unless a log object (of this or another program) has
// it open: such a file is in use and stays, with the error
// device_or_resource_busy. Answers the error of the removal, none on success.
std::error_code RemoveLogFile(const std::string& path);
bool DeleteLogFile(const std::string& path);

// Logs through log when there is one; does nothing otherwise and never raises.
void WriteToLog(int level, std::string_view text, TLogObject* log) noexcept;
// Whether log is there and keeps lines of level.
inline bool LogKeeps(int level, const TLogObject* log) noexcept {
  return log != nullptr && log->Keeps(level);
}
// A trace line ("Trace: ...") and an error line ("Error: ..."), the same way.
void LogTrace(std::string_view text, TLogObject* log) noexcept;
void LogError(std::string_view text, TLogObject* log) noexcept;

}  // namespace core
