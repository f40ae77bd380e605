#include "core/LogObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/FileUtilities.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

namespace fs = std::filesystem;

namespace core {

namespace {

constexpr const char* kLevelTags[] = {"<U>", "<E>", "<W>", "<T>"};
constexpr std::string_view kNotGenerated =
    ". The program will run normally, but no log file will be generated.";

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The locale's short date and long time, as every line and header shows it.
std::string DateTimeText(platform::TDateTime value, const platform::FormatSettings& settings) {
  return platform::FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, value,
                                  settings);
}

// Whether the stamp may show parts of a second: then no two lines share it.
bool ShowsMilliseconds(const platform::FormatSettings& settings) {
  for (const std::string* format : {&settings.ShortDateFormat, &settings.LongDateFormat,
                                    &settings.ShortTimeFormat, &settings.LongTimeFormat}) {
    if (format->find_first_of("zZ") != std::string::npos) return true;
  }
  return false;
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The date a log's name carries: "mm-dd-yy" between its first "(" and its
// last 17 characters, the year in the century of now, whatever the
// locale's date settings. Nothing when the name carries no readable date.
std::optional<platform::TDateTime> DateInLogName(std::string_view name, platform::TDateTime now) {
  const auto open = name.find('(');
  if (open == std::string_view::npos || name.size() < 17 || open + 1 > name.size() - 17)
    return std::nullopt;
  const std::string_view text = name.substr(open + 1, name.size() - 17 - (open + 1));
  const auto dash1 = text.find('-');
  const auto dash2 = dash1 == std::string_view::npos ? dash1 : text.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  const std::string_view yearText = text.substr(dash2 + 1);
  const auto month = Number(text.substr(0, dash1));
  const auto day = Number(text.substr(dash1 + 1, dash2 - dash1 - 1));
  auto year = Number(yearText);
  if (!month || !day || !year || (yearText.size() != 2 && yearText.size() != 4))
    return std::nullopt;
  if (yearText.size() == 2) {
    int nowYear = 0, nowMonth = 0, nowDay = 0;
    platform::DecodeDate(now, nowYear, nowMonth, nowDay);
    *year += nowYear - nowYear % 100;
  }
  if (!platform::IsValidDate(*year, *month, *day)) return std::nullopt;
  return platform::EncodeDate(*year, *month, *day);
}

}  // namespace

std::string LogFileName(std::string_view prefix, platform::TDateTime openedAt) {
  return Trim(std::string(prefix) + "(" +
              platform::FormatDateTime("mm-dd-yy hh-mm-ss am/pm", openedAt) + ")") +
         ".log";
}

TLogObject::TLogObject(std::string_view prefix, std::string_view folder, int logLevel,
                       int purgeDays, std::string_view title, Clock clock, TLogFileUse use)
    : FTitle(title), FLogLevel(logLevel), FPurgeDays(purgeDays), FClock(std::move(clock)) {
  try {
    const std::string name = LogFileName(prefix, CurrentTime());
    std::error_code error;
    if (!fs::is_directory(std::string(folder), error)) {
      fs::create_directories(std::string(folder), error);
      if (!fs::is_directory(std::string(folder))) {
        throw platform::Exception("Error initializing the log file: The directory \"" +
                                  std::string(folder) +
                                  "\" cannot be created. The program will run normally," +
                                  " but no log file will be generated.");
      }
    }
    // The settings keep folders with a trailing "/"; one is added where it
    // is missing, so that the log never lands beside its folder.
    if (use == TLogFileUse::Own) {
      CreateOwnFile(platform::IncludeTrailingPathDelimiter(folder), name);
    } else {
      FFileName = platform::IncludeTrailingPathDelimiter(folder) + name;
      OpenForAppending();
    }
    WriteHeader();
  } catch (const std::exception& error) {
    throw platform::Exception("Unable to initialize logging (" + std::string(error.what()) + ")" +
                              std::string(kNotGenerated));
  }
  PurgeExpiredLogs();
}

TLogObject::~TLogObject() = default;

platform::TDateTime TLogObject::CurrentTime() const {
  return FClock ? FClock() : platform::Now();
}

const std::string& TLogObject::StampText(platform::TDateTime value) {
  std::shared_ptr<const platform::FormatSettings> settings = platform::SharedFormatSettings();
  // Whole seconds as the formatter counts them: milliseconds rounded first.
  const bool countable = value >= 0 && value < 3.0e6;
  const std::int64_t second =
      countable ? std::llround(value * 86400000.0) / 1000 : std::int64_t{-1};
  if (countable && settings == stampSettings_ && second == stampSecond_) return stampText_;
  stampSettings_.reset();
  stampText_ = DateTimeText(value, *settings);
  if (countable && !ShowsMilliseconds(*settings)) {
    stampSettings_ = std::move(settings);
    stampSecond_ = second;
  }
  return stampText_;
}

void TLogObject::OpenForAppending() {
  // "a": every write goes to the end, so that a second log of the same name
  // (opened in the same second) and this one never overwrite each other.
  TakeFile(std::fopen(FFileName.c_str(), "ae"));
}

void TLogObject::CreateOwnFile(const std::string& folder, const std::string& firstName) {
  // The number goes before the first "(", where the purge does not look for
  // the date.
  const std::size_t open = std::min(firstName.find('('), firstName.size());
  const std::string prefix = firstName.substr(0, open);
  const std::string stamp = firstName.substr(open);
  // The name has one-second steps: runs started in the same second (two
  // schedulers on one database, say) each get a file of their own.
  constexpr int kNames = 1000;
  for (int number = 1; number <= kNames; ++number) {
    std::string name = prefix;
    if (number > 1) name += "-" + std::to_string(number);
    name += stamp;
    const int handle =
        ::open((folder + name).c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      throw platform::Exception(std::error_code(errno, std::generic_category()).message());
    }
    std::FILE* file = ::fdopen(handle, "a");
    if (file == nullptr) ::close(handle);
    FFileName = folder + name;
    TakeFile(file);
    return;
  }
  throw platform::Exception("Every log file name of this second is taken");
}

void TLogObject::TakeFile(std::FILE* file) {
  FFile.reset(file);
  if (!FFile) throw platform::Exception(std::error_code(errno, std::generic_category()).message());
  // A log that is open is in use: another program's purge or delete leaves
  // it alone, as Windows refuses to delete an open file. Two logs that
  // share one file both hold it.
  ::flock(::fileno(FFile.get()), LOCK_SH | LOCK_NB);
}

void TLogObject::WriteHeader() {
  std::string header = "Ostrel Harnet log file\n" + StampText(CurrentTime()) + "\n\n";
  if (!FTitle.empty()) header += FTitle + "\n";
  header += std::string(58, '*') + "\n\n";
  if (std::fputs(header.c_str(), FFile.get()) < 0 || std::fflush(FFile.get()) != 0)
    throw platform::Exception(std::error_code(errno, std::generic_category()).message());
}

const std::string& TLogObject::LineStamp() {
  if (FClock) return StampText(FClock());
  // Within the second of the last stamp the clock need not be turned into
  // a local date-time again: a run writes many lines a second.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec == stampClockSecond_ && stampSettings_ &&
      stampSettings_ == platform::SharedFormatSettings())
    return stampText_;
  const std::string& stamp = StampText(platform::Now());
  stampClockSecond_ = stampSettings_ ? now.tv_sec : -1;
  return stamp;
}

void TLogObject::AddToLog(int level, std::string_view text) noexcept {
  if (!Keeps(level)) return;
  try {
    const std::string& stamp = LineStamp();
    std::string line;
    line.reserve(8 + stamp.size() + text.size());
    line.append(kLevelTags[level]).append(" ").append(stamp).append(" ");
    // Names and other outside text come into the line as they are: with
    // their control characters escaped, one entry stays one line and no
    // name can pass for a line of its own.
    platform::AppendPrintable(line, text);
    line.append("\n");
    // Each line goes out in one write of its own, straight to the file,
    // which stdio holds nothing of (the header is flushed as it is
    // written). A line that cannot be written is dropped: logging never
    // stops a run.
    const int handle = ::fileno(FFile.get());
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t put = ::write(handle, line.data() + done, line.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
  } catch (...) {
  }
}

void TLogObject::PurgeExpiredLogs() noexcept {
  try {
    AddToLog(kLogTrace, "Trace: Purging expired log files");
    if (FPurgeDays < 1) {
      AddToLog(kLogTrace, "Trace: Purge period is not set. No log files were deleted");
      return;
    }
    const std::string folder = platform::ExtractFilePath(FFileName);
    AddToLog(kLogTrace,
             "Trace: The directory the log files are being purged from is \"" + folder + "\"");
    AddToLog(kLogTrace, "Trace: Retrieving log file list....");
    TFileArray files;
    try {
      ListFiles(folder, "*.log", false, files);
      AddToLog(kLogTrace, "Trace: Success");
    } catch (const std::exception& error) {
      AddToLog(kLogError,
               std::string("Error: Retrieving log file list caused an error: ") + error.what());
      return;
    }
    AddToLog(kLogTrace, "Trace: Purging the log files....");
    const std::string ownName = platform::ExtractFileName(FFileName);
    const platform::TDateTime now = CurrentTime();
    for (const TCustFileRec& file : files) {
      if (file.Name == ownName) continue;
      const auto dated = DateInLogName(file.Name, now);
      if (!dated || now - *dated < FPurgeDays) continue;
      const std::string path = file.Path + file.Name;
      AddToLog(kLogTrace, "Trace: Deleting file \"" + path + "\"....");
      std::error_code error = RemoveLogFile(path);
      if (!error && !fs::exists(fs::symlink_status(path))) {
        AddToLog(kLogTrace, "Trace: Success");
      } else {
        if (!error) error = std::make_error_code(std::errc::file_exists);
        AddToLog(kLogError, "Error: Deleting file \"" + path + "\" failed: " + error.message());
      }
    }
    AddToLog(kLogTrace, "Trace: Log file purging complete");
  } catch (const std::exception& error) {
    AddToLog(kLogError,
             std::string("Error: Purging the log files caused an error: ") + error.what());
  } catch (...) {
  }
}

void TLogObject::LoadLogToList(std::vector<std::string>& list) {
  AddToLog(kLogTrace, "Trace: Loading current log file to list");
  AddToLog(kLogTrace, "Trace: Closing log file and loading to list....");
  try {
    FFile.reset();
    std::ifstream in(FFileName, std::ios::binary);
    if (!in)
      throw platform::Exception("Cannot open file \"" + FFileName + "\". " +
                                std::error_code(errno, std::generic_category()).message());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
    }
    OpenForAppending();
    list = std::move(lines);
    AddToLog(kLogTrace, "Trace: Complete");
  } catch (const std::exception& error) {
    const std::string message = error.what();
    if (!FFile) {
      try {
        OpenForAppending();
      } catch (...) {
      }
    }
    AddToLog(kLogError, "Error: Loading the log file to list failed: " + message);
    throw platform::Exception(message);
  }
}

void TLogObject::ClearLog() {
  AddToLog(kLogTrace, "Trace: Clearing the log file....");
  try {
    if (!FFile) OpenForAppending();
    // The file stays open for appending, so after the truncation every
    // write lands at the new end.
    std::error_code error;
    fs::resize_file(FFileName, 0, error);
    if (error) throw platform::Exception(error.message());
    WriteHeader();
  } catch (const std::exception& error) {
    const std::string message = error.what();
    AddToLog(kLogError, "Error: Clearing the log file failed: " + message);
    throw platform::Exception(message);
  }
  AddToLog(kLogTrace, "Trace: complete");
}

void WriteToLog(int level, std::string_view text, TLogObject* log) noexcept {
  if (log) log->AddToLog(level, text);
}

std::error_code RemoveLogFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    // Taken for the moment of the removal, so that no log opens it between
    // the test and the removal.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return std::make_error_code(std::errc::device_or_resource_busy);
    }
  }
  std::error_code error;
  if (::unlink(path.c_str()) != 0) error = std::error_code(errno, std::generic_category());
  if (fd >= 0) ::close(fd);
  return error;
}

bool DeleteLogFile(const std::string& path) {
  return !RemoveLogFile(path);
}

void LogTrace(std::string_view text, TLogObject* log) noexcept {
  WriteToLog(kLogTrace, text, log);
}

void LogError(std::string_view text, TLogObject* log) noexcept {
  WriteToLog(kLogError, text, log);
}

}  // namespace core
