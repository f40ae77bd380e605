#include "watcher/WatcherObject.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "watcher/CopyUtilities.h"
#include "watcher/IniFile.h"

namespace morlith {

namespace {

using platform::Quoted;

// Paragraphs of a message are separated by LF CR LF CR.
constexpr const char* kParagraph = "\n\r\n\r";
constexpr const char* kTitle = "Ostrel File Vigrel";

std::atomic<std::uint64_t> gNextSerial{1};

std::vector<std::string> SortedUnique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool Contains(const std::vector<std::string>& sorted, const std::string& name) {
  return std::binary_search(sorted.begin(), sorted.end(), name);
}

struct TFileStamp {
  platform::TDateTime Date;
  double Size;
};

// The last write time and size of a regular file; false when there is
// none. The time keeps the file system's full precision: a rewrite of the
// same size within two seconds is a change too.
bool ReadFileStamp(const std::string& path, TFileStamp& stamp) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp.Date = platform::FromTimeT(info.st_mtim.tv_sec) +
               static_cast<double>(info.st_mtim.tv_nsec) / (86400.0 * 1e9);
  stamp.Size = static_cast<double>(info.st_size);
  return true;
}

// Why a watched folder cannot be watched; empty when it is a folder.
std::string FolderProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

// A field of a line, short whatever the file holds.
std::string ShortField(const std::string& text) {
  constexpr std::size_t kShownCount = 24;
  std::string shown = text.substr(0, kShownCount);
  if (text.size() > kShownCount) shown += "...";
  return platform::Quoted(shown);
}

constexpr const char* kNotFullPath = " is not a full path: it does not start with \"/\"";

// Why a section names no folder that can be watched; empty when it names
// one. A file's path is the section and the file's name joined as they
// stand, and a path that is not a full one would be looked for under
// whatever folder the program was started from.
std::string SectionProblem(const std::string& section) {
  if (!section.starts_with(platform::PathDelim))
    return std::string("the folder") + kNotFullPath + "; none of its files is watched";
  if (!section.ends_with(platform::PathDelim))
    return "the folder does not end with \"/\": none of its files is watched";
  return {};
}

// Why a line of a watched folder is not watched; empty when it is. What the
// settings message says of the lines and what the folder threads watch both
// come from here. A destination that is not a full path has no folder to
// name: the program may be started from anywhere.
std::string LineProblem(const std::string& key, const std::string& value) {
  if (key.find(platform::PathDelim) != std::string::npos) return "a file name holds no \"/\"";
  // The name that marks an entry on its way out.
  if (key == kDeleted) return "the name \"Deleted\" is never watched";
  if (std::count(value.begin(), value.end(), '|') < 3)
    return "not the four fields Compress|Retention|RetentionCount|Destination";
  const std::string destination = ParseVigrelParam(value).Destination;
  if (destination.empty()) return "no destination folder";
  if (!destination.starts_with(platform::PathDelim))
    return "the destination " + ShortField(destination) + kNotFullPath;
  return {};
}

bool DirectoryExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes a folder with its missing parents; the system's reason when it
// cannot, empty once the folder is there.
std::string ForceDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return error.message();
  if (!DirectoryExists(path)) return std::strerror(ENOTDIR);
  return {};
}

// Waits for a thread flag to say it is done, running whileWaiting meanwhile.
void WaitUntilDone(const std::atomic<bool>& running, const std::function<void()>& whileWaiting) {
  if (!whileWaiting) return;
  while (running.load(std::memory_order_acquire)) {
    whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

recVigrelParam ParseVigrelParam(std::string_view value) {
  recVigrelParam result;
  std::string* fields[] = {&result.Compress, &result.Retention, &result.RetentionCount,
                           &result.Destination};
  std::size_t field = 0;
  for (const char c : value) {
    if (c == '|') {
      ++field;
    } else if (field < 4) {
      *fields[field] += c;
    }
  }
  return result;
}

void ReloadFileList(const std::string& settingsFile, const std::string& folder,
                    std::vector<recFiles>& files, const TStopCheck& stopped) {
  const TIniFile ini(settingsFile, stopped);
  std::vector<std::string> keys = ini.ReadSection(folder);
  std::erase_if(keys, [&](const std::string& key) {
    return !LineProblem(key, ini.ReadString(folder, key, "")).empty();
  });
  keys = SortedUnique(std::move(keys));

  // The first entry of each name: a folder of many files is read in time
  // that grows with its files, not with their square.
  std::unordered_map<std::string, std::size_t> entryOf;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!Contains(keys, files[i].FileName)) files[i].FileName = kDeleted;
    entryOf.try_emplace(files[i].FileName, i);
  }
  for (const std::string& key : keys) {
    const auto [at, added] = entryOf.try_emplace(key, files.size());
    if (added) files.push_back(recFiles{});
    recFiles& found = files[at->second];
    const std::string value = ini.ReadString(folder, key, "Error");
    if (value == "Error") {
      found.FileName = kDeleted;
      continue;
    }
    const recVigrelParam param = ParseVigrelParam(value);
    found.FileName = key;
    // The folder named, with or without its final "/": the copy's name is
    // put after it, and would otherwise be glued to the folder's own.
    found.Destination = platform::IncludeTrailingPathDelimiter(param.Destination);
    found.Retention = param.Retention;
    found.RetentionCount = param.RetentionCount;
    found.Compress = param.Compress;
  }
  std::erase_if(files, [](const recFiles& entry) { return entry.FileName == kDeleted; });
}

std::vector<TIniFile::TLineProblem> SettingsProblems(const TIniFile& ini) {
  std::vector<TIniFile::TLineProblem> problems = ini.Problems();
  for (const std::string& section : ini.ReadSections()) {
    if (const std::string why = SectionProblem(section); !why.empty())
      problems.push_back({ini.SectionLine(section), "[" + section + "]", why});
    for (const std::string& key : ini.ReadSection(section)) {
      const std::string value = ini.ReadString(section, key, "");
      if (const std::string why = LineProblem(key, value); !why.empty())
        problems.push_back({ini.LineOf(section, key), key + "=" + value, why});
    }
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  return problems;
}

std::vector<TIniFile::TLineProblem> RetentionProblems(const TIniFile& ini) {
  std::vector<TIniFile::TLineProblem> problems;
  for (const std::string& section : ini.ReadSections()) {
    // The lines of a section that is not a folder are not watched at all.
    if (!SectionProblem(section).empty()) continue;
    for (const std::string& key : ini.ReadSection(section)) {
      const std::string value = ini.ReadString(section, key, "");
      // Lines that are not watched at all are named as such.
      if (!LineProblem(key, value).empty()) continue;
      const recVigrelParam param = ParseVigrelParam(value);
      int days = 0;
      std::string why;
      if (param.Retention != "Infinite" && param.Retention != "Days") {
        why = "the retention " + ShortField(param.Retention) +
              " is neither \"Infinite\" nor \"Days\"";
      } else if (param.Retention == "Days" && !TryParseDays(param.RetentionCount, days)) {
        why = "the day count " + ShortField(param.RetentionCount) +
              " is not a whole number from 0 to " + std::to_string(kMaxDays);
      } else {
        continue;
      }
      problems.push_back({ini.LineOf(section, key), key + "=" + value, why});
    }
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  return problems;
}

namespace {

// One line for each problem, each on a line of its own and short whatever
// the file holds, up to kMaxReportedLines of them.
std::string ProblemLines(const std::vector<TIniFile::TLineProblem>& problems) {
  constexpr std::size_t kShownLength = 80;
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < kMaxReportedLines; ++i) {
    const TIniFile::TLineProblem& problem = problems[i];
    std::string line = platform::PrintableText(problem.text.substr(0, kShownLength));
    if (problem.text.size() > kShownLength) line += "...";
    if (i != 0) text += "\r\n";
    text += "Line " + std::to_string(problem.line) + ": " + line + " (" +
            platform::PrintableText(problem.why) + ")";
  }
  if (problems.size() > kMaxReportedLines)
    text += "\r\nand " + std::to_string(problems.size() - kMaxReportedLines) + " more";
  return text;
}

}  // namespace

std::string SettingsFileMessage(const std::string& settingsFile,
                                const std::vector<TIniFile::TLineProblem>& problems,
                                const std::vector<TIniFile::TLineProblem>& retention,
                                const std::vector<TIniFile::TLineProblem>& folders,
                                const std::vector<TIniFile::TLineProblem>& dropped) {
  std::string text = kTitle;
  auto add = [&](const std::vector<TIniFile::TLineProblem>& lines, const char* what,
                 const char* outcome) {
    if (lines.empty()) return;
    text += kParagraph + ("The settings file " + Quoted(settingsFile)) + " has " + what + ":" +
            kParagraph + ProblemLines(lines) + kParagraph + outcome;
  };
  add(problems, "lines that cannot be understood", "These lines are not watched");
  add(dropped, "[folder] lines with text after the \"]\"",
      "This text is left out; each folder is read as the brackets hold it");
  add(folders, "folders that cannot be watched",
      "The files in these folders are not copied; each folder is tried again whenever the "
      "settings file changes");
  add(retention, "retention settings that cannot be used",
      "The files of these lines are copied, and none of their copies is deleted");
  return text;
}

std::string StartupFailureMessage(const std::string& error) {
  return std::string(kTitle) + kParagraph + "Error initializing the File Vigrel object (" + error +
         ")" + kParagraph + "The File Vigrels will not function properly";
}

std::string CannotStartMessage(const std::string& line) {
  return std::string(kTitle) + kParagraph + line;
}

std::string FolderFailureMessage(const std::string& destination, const std::string& filePath,
                                 const std::string& cause) {
  return std::string(kTitle) + kParagraph + "Creating the folder " + Quoted(destination) +
         kParagraph + "failed during the copying of the file" + kParagraph + Quoted(filePath) +
         kParagraph + cause;
}

std::string CopyFailureMessage(const std::string& filePath, const std::string& destination,
                               const std::vector<std::string>& causes) {
  std::string text = std::string(kTitle) + kParagraph + "Creating a backup copy of the file " +
                     Quoted(filePath) + kParagraph + "To the directory " + Quoted(destination) +
                     kParagraph + "Failed.";
  for (const std::string& cause : causes) text += kParagraph + cause;
  return text;
}

// --- TCopyThread

TCopyThread::TCopyThread(std::string folder, recFiles entry, TMessageGate& messages)
    : FFolder(std::move(folder)), FEntry(std::move(entry)), messages_(messages) {}

void TCopyThread::Execute() {
  const std::string source = FFolder + FEntry.FileName;
  std::vector<std::string> causes;
  auto attempt = [&](std::string (*backup)(std::string_view, std::string_view)) {
    std::string cause;
    try {
      return backup(source, FEntry.Destination);
    } catch (const std::exception& error) {
      cause = error.what();
    } catch (...) {
      cause = "Unknown error";
    }
    // A full disk fails the ZIP copy and the plain copy alike: one cause is
    // said once.
    if (std::find(causes.begin(), causes.end(), cause) == causes.end()) causes.push_back(cause);
    return std::string();
  };
  std::string made;
  if (FEntry.Compress == "True") made = attempt(ZipFileBackup);
  if (made.empty()) made = attempt(CopyFileBackup);
  // Without a new copy the old ones stay, whatever their age: they are all
  // the file has.
  if (made.empty()) {
    messages_.Show(CopyFailureMessage(source, FEntry.Destination, causes));
    return;
  }
  if (FEntry.Retention != "Infinite") PurgeOldBackups(FEntry, platform::ExtractFileName(made));
}

// --- TCopyThreads

TCopyThreads::~TCopyThreads() {
  CloseAndJoin();
}

bool TCopyThreads::Start(std::string folder, recFiles entry, TMessageGate& messages) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // Copies that have ended are joined here, so that the list stays short.
  std::erase_if(running_, [](TRunning& copy) {
    if (copy.running->load(std::memory_order_acquire)) return false;
    copy.thread.join();
    return true;
  });
  auto running = std::make_shared<std::atomic<bool>>(true);
  std::thread thread(
      [this, running, copy = TCopyThread(std::move(folder), std::move(entry), messages)]() mutable {
        try {
          copy.Execute();
        } catch (...) {
          // A copy thread reports only through its message.
        }
        ++finished_;
        running->store(false, std::memory_order_release);
      });
  ++started_;
  running_.push_back({std::move(thread), std::move(running)});
  return true;
}

void TCopyThreads::CloseAndJoin(const std::function<void()>& whileWaiting) {
  std::vector<TRunning> running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running.swap(running_);
  }
  for (TRunning& copy : running) {
    WaitUntilDone(*copy.running, whileWaiting);
    copy.thread.join();
  }
}

// --- TWatcherThread

TWatcherThread::TWatcherThread(std::string folder, TWatcherServices& services)
    : FFolder(std::move(folder)), services_(services), serial_(gNextSerial++) {
  try {
    wake_ = std::make_unique<TWakeSignal>();
    FChangeHandle = std::make_unique<TChangeNotification>(FFolder);
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
  } catch (const std::exception& error) {
    // The next reload that still finds the folder tries again.
    failure_ = error.what();
    running_ = false;
    givenUp_ = true;
  } catch (...) {
    failure_ = "Unknown error";
    running_ = false;
    givenUp_ = true;
  }
}

TWatcherThread::~TWatcherThread() {
  Terminate();
  Join();
}

void TWatcherThread::Terminate() {
  terminated_ = true;
  if (wake_) wake_->Signal();
}

void TWatcherThread::Join(const std::function<void()>& whileWaiting) {
  WaitUntilDone(running_, whileWaiting);
  if (thread_.joinable()) thread_.join();
}

void TWatcherThread::Execute() {
  try {
    while (!terminated_) {
      const TWaitResult result = FChangeHandle->Wait(*wake_);
      if (result == TWaitResult::Gone) {
        givenUp_.store(true, std::memory_order_release);
        break;
      }
      if (result == TWaitResult::Woken || terminated_) break;
      Scan();
    }
  } catch (...) {
    givenUp_.store(true, std::memory_order_release);
  }
  running_.store(false, std::memory_order_release);
}

void TWatcherThread::Scan() {
  try {
    ReloadFileList(services_.SettingsFile, FFolder, FFiles,
                   [this] { return terminated_.load() || services_.Stopping(); });
  } catch (const EReadStopped&) {
    return;
  } catch (...) {
    // The entries read so far stand.
  }
  // Shown once every other file of the folder is on its way: the thread
  // waits while a message is open.
  std::vector<std::string> failures;
  for (recFiles& entry : FFiles) {
    TFileStamp stamp;
    if (!ReadFileStamp(FFolder + entry.FileName, stamp)) continue;
    if (stamp.Date == entry.LastDate && stamp.Size == entry.LastSize) continue;
    if (!DirectoryExists(entry.Destination)) {
      if (const std::string why = ForceDirectories(entry.Destination); !why.empty()) {
        // The stamps stay: the next change tries again.
        failures.push_back(FolderFailureMessage(entry.Destination, FFolder + entry.FileName, why));
        continue;
      }
    }
    if (!services_.Copies.Start(FFolder, entry, services_.Messages)) return;
    entry.LastDate = stamp.Date;
    entry.LastSize = stamp.Size;
  }
  for (const std::string& failure : failures) services_.Messages.Show(failure);
  ++services_.Scans;
}

// --- TIniWatcherThread

TIniWatcherThread::TIniWatcherThread(const std::string& settingsFile, TWatcher& watcher)
    : FWatcher(watcher),
      FFolder(platform::ExtractFilePath(settingsFile)),
      FChangeHandle(FFolder.empty() ? std::string(".") : FFolder) {
  thread_ = std::thread([this] { Execute(); });
}

TIniWatcherThread::~TIniWatcherThread() {
  Terminate();
  Join();
}

void TIniWatcherThread::Terminate() {
  terminated_ = true;
  wake_.Signal();
}

void TIniWatcherThread::Join(const std::function<void()>& whileWaiting) {
  WaitUntilDone(running_, whileWaiting);
  if (thread_.joinable()) thread_.join();
}

void TIniWatcherThread::Execute() {
  try {
    while (!terminated_) {
      if (FChangeHandle.Wait(wake_) != TWaitResult::Changed || terminated_) break;
      FWatcher.Reload();
    }
  } catch (...) {
    // The settings are no longer followed; the folders go on being watched.
  }
  running_.store(false, std::memory_order_release);
}

// --- TWatcher

TWatcher::TWatcher(const std::filesystem::path& programFolder, std::function<void()> answerPending,
                   std::function<bool()> endRequested) {
  services_.SettingsFile = (programFolder / kSettingsFileName).string();
  services_.Messages.OnAnswerPending = std::move(answerPending);
  services_.EndRequested = std::move(endRequested);
  try {
    Reload();
    FIniThread = std::make_unique<TIniWatcherThread>(services_.SettingsFile, *this);
  } catch (...) {
    Stop();
    throw;
  }
}

TWatcher::~TWatcher() {
  Stop();
}

void TWatcher::Reload() {
  std::vector<TIniFile::TLineProblem> problems;
  std::vector<TIniFile::TLineProblem> retention;
  std::vector<TIniFile::TLineProblem> folders;
  std::vector<TIniFile::TLineProblem> dropped;
  try {
    if (!ReloadFolders(problems, retention, folders, dropped)) return;
  } catch (const EReadStopped&) {
    // The program is ending: nothing was changed, and nothing is said.
    return;
  }
  // Shown with no lock held: the user may take their time, and stopping
  // the program must not wait for them.
  if (!problems.empty() || !retention.empty() || !folders.empty() || !dropped.empty()) {
    services_.Messages.Show(
        SettingsFileMessage(services_.SettingsFile, problems, retention, folders, dropped));
  }
  ++services_.Reloads;
}

bool TWatcher::ReloadFolders(std::vector<TIniFile::TLineProblem>& problems,
                             std::vector<TIniFile::TLineProblem>& retention,
                             std::vector<TIniFile::TLineProblem>& folders,
                             std::vector<TIniFile::TLineProblem>& dropped) {
  std::lock_guard reload(reloadMutex_);
  if (stopping_) return false;
  FLoading = true;
  struct TClearLoading {
    std::atomic<bool>& flag;
    ~TClearLoading() { flag = false; }
  } clearLoading{FLoading};

  // Stopping waits for this lock: a large settings file is left as soon as
  // the watcher is asked to stop.
  const TIniFile ini(services_.SettingsFile, [this] { return services_.Stopping(); });
  dropped = ini.Dropped();
  const std::vector<std::string> sections = SortedUnique(ini.ReadSections());
  problems = SettingsProblems(ini);
  retention = RetentionProblems(ini);
  std::lock_guard lock(foldersMutex_);
  // Threads that have ended, given up or asked to stop, are done with.
  std::erase_if(FFolders, [](const recWatcherThreads& folder) {
    if (folder.Thread->Running()) return false;
    folder.Thread->Join();
    return true;
  });
  for (recWatcherThreads& folder : FFolders) {
    if (folder.Folder != kDeleted && !Contains(sections, folder.Folder)) {
      folder.Thread->Terminate();
      folder.Folder = kDeleted;
    }
  }
  for (const std::string& section : sections) {
    // Named among the lines that cannot be understood.
    if (!SectionProblem(section).empty()) continue;
    const std::string line = "[" + section + "]";
    // Looked for again at the next reload.
    if (const std::string why = FolderProblem(section); !why.empty()) {
      folders.push_back({ini.SectionLine(section), line, why});
      continue;
    }
    const bool watched = std::any_of(FFolders.begin(), FFolders.end(), [&](const auto& folder) {
      return folder.Folder == section && folder.Thread->Running();
    });
    if (watched) continue;
    auto thread = std::make_unique<TWatcherThread>(section, services_);
    // A thread that could not watch its folder ends at once; the next
    // reload that still finds the folder tries again.
    if (thread->GivenUp()) folders.push_back({ini.SectionLine(section), line, thread->Failure()});
    FFolders.push_back({section, std::move(thread)});
  }
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  return true;
}

void TWatcher::Stop(const std::function<void()>& whileWaiting) {
  services_.StopRequested.store(true, std::memory_order_release);
  {
    std::lock_guard reload(reloadMutex_);
    stopping_ = true;
  }
  services_.Messages.Close();
  if (FIniThread) {
    FIniThread->Terminate();
    FIniThread->Join(whileWaiting);
  }
  std::vector<recWatcherThreads> folders;
  {
    std::lock_guard lock(foldersMutex_);
    folders.swap(FFolders);
  }
  for (recWatcherThreads& folder : folders) folder.Thread->Terminate();
  for (recWatcherThreads& folder : folders) folder.Thread->Join(whileWaiting);
  services_.Copies.CloseAndJoin(whileWaiting);
}

std::vector<TWatcher::TFolderState> TWatcher::Folders() const {
  std::lock_guard lock(foldersMutex_);
  std::vector<TFolderState> states;
  for (const recWatcherThreads& folder : FFolders)
    states.push_back({folder.Folder, folder.Thread->Serial(), folder.Thread->Running()});
  return states;
}

}  // namespace morlith
