#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/DateTime.h"
#include "watcher/ChangeNotification.h"
#include "watcher/IniFile.h"
#include "watcher/MessageGate.h"

namespace morlith {

inline constexpr const char* kSettingsFileName = "Watcher.jvx";
// The file name or folder of an entry on its way out.
inline constexpr const char* kDeleted = "Deleted";

// The four fields of a protected file's settings value.
struct recVigrelParam {
  std::string Compress;
  std::string Retention;
  std::string RetentionCount;
  std::string Destination;
};

// Splits "Compress|Retention|RetentionCount|Destination"; missing fields
// stay empty, and a fifth field and anything after it are dropped.
recVigrelParam ParseVigrelParam(std::string_view value);

// One protected file of a watched folder and its stamps at its last copy
// (both 0 before the first one).
struct recFiles {
  std::string FileName;
  std::string Destination;
  std::string Retention;
  std::string RetentionCount;
  platform::TDateTime LastDate = 0;
  double LastSize = 0;
  std::string Compress;
};

// Brings a folder's list of protected files in line with the folder's
// section of the settings file: entries of keys that are gone or whose
// value cannot be read are dropped, new keys are added with stamps 0, and
// the values of the others are read again with their stamps kept. The
// lines that SettingsProblems names are not watched and get no entry. A
// destination is the folder it names, its final "/" added when missing.
// Raises EReadStopped, with the list as it was, when stopped says so while
// the file is read.
void ReloadFileList(const std::string& settingsFile, const std::string& folder,
                    std::vector<recFiles>& files, const TStopCheck& stopped = {});

// The lines of the settings file the watcher cannot act on, none of which
// is watched, in file order: those the reader left out, sections that are
// not a full path ending with "/" (their files would be looked for under
// names glued to the folder's, or under the program's current folder),
// keys that are not a bare file name or are "Deleted", and values that are
// not the four fields Compress|Retention|RetentionCount|Destination or
// whose destination is not a full path.
std::vector<TIniFile::TLineProblem> SettingsProblems(const TIniFile& ini);

// The lines of the settings file whose retention cannot be used, in file
// order: a retention other than exactly "Infinite" or "Days", or "Days" with
// a day count that is not a whole number from 0 to kMaxDays. Their files are
// copied, and none of their copies is deleted.
std::vector<TIniFile::TLineProblem> RetentionProblems(const TIniFile& ini);

// The texts the watcher shows.
std::string StartupFailureMessage(const std::string& error);
// The program could not start at all (its lock file cannot be made).
std::string CannotStartMessage(const std::string& line);
// Names each line of the settings file that is left out, then each
// [folder] line with text after its "]" (TIniFile::Dropped), then each folder
// that cannot be watched, then each line whose retention cannot be used,
// with its number and why (the first kMaxReportedLines of each, then how
// many more), and says what becomes of them.
std::string SettingsFileMessage(const std::string& settingsFile,
                                const std::vector<TIniFile::TLineProblem>& problems,
                                const std::vector<TIniFile::TLineProblem>& retention = {},
                                const std::vector<TIniFile::TLineProblem>& folders = {},
                                const std::vector<TIniFile::TLineProblem>& dropped = {});
inline constexpr std::size_t kMaxReportedLines = 20;
// cause: the system's reason, added as a paragraph of its own at the end.
std::string FolderFailureMessage(const std::string& destination, const std::string& filePath,
                                 const std::string& cause);
// causes: why each attempt failed (the ZIP copy's, then the plain copy's),
// each added as a paragraph of its own after the message's "Failed.".
std::string CopyFailureMessage(const std::string& filePath, const std::string& destination,
                               const std::vector<std::string>& causes = {});

// One copy of one file: a ZIP copy (a plain one when zipping fails) or a
// plain copy, then the purge of the file's old copies. Runs on its own
// thread, with its own copy of the entry.
class TCopyThread {
 public:
  TCopyThread(std::string folder, recFiles entry, TMessageGate& messages);
  void Execute();

 private:
  std::string FFolder;
  recFiles FEntry;
  TMessageGate& messages_;
};

// The copy threads in progress. They belong to the watcher, which waits
// for them when it stops.
class TCopyThreads {
 public:
  ~TCopyThreads();
  // Starts a copy on its own thread; false once the set is closed.
  bool Start(std::string folder, recFiles entry, TMessageGate& messages);
  // Starts no more copies and waits for those in progress; whileWaiting,
  // when given, runs on the calling thread while it waits.
  void CloseAndJoin(const std::function<void()>& whileWaiting = {});
  std::uint64_t Started() const { return started_; }
  std::uint64_t Finished() const { return finished_; }

 private:
  struct TRunning {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> running;
  };
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<TRunning> running_;
  std::atomic<std::uint64_t> started_{0};
  std::atomic<std::uint64_t> finished_{0};
};

// What the watcher's threads share: the settings file, the way to show a
// failure, the copies in progress, and counts for observers.
struct TWatcherServices {
  std::string SettingsFile;
  TMessageGate Messages;
  TCopyThreads Copies;
  std::atomic<std::uint64_t> Scans{0};
  std::atomic<std::uint64_t> Reloads{0};
  // Set when the watcher begins to stop; EndRequested, when given, says the
  // program was told to end before it could stop the watcher. Either one
  // leaves a settings file being read.
  std::atomic<bool> StopRequested{false};
  std::function<bool()> EndRequested;
  bool Stopping() const {
    return StopRequested.load(std::memory_order_acquire) || (EndRequested && EndRequested());
  }
};

// A thread that watches one folder and copies its protected files when
// they change. The watch is opened by the constructor, so changes from then
// on are seen; when the folder cannot be watched the thread gives up at
// once.
class TWatcherThread {
 public:
  TWatcherThread(std::string folder, TWatcherServices& services);
  ~TWatcherThread();
  TWatcherThread(const TWatcherThread&) = delete;
  TWatcherThread& operator=(const TWatcherThread&) = delete;

  // Asks the thread to end and wakes it.
  void Terminate();
  // Waits for the thread to end (see TCopyThreads::CloseAndJoin).
  void Join(const std::function<void()>& whileWaiting = {});
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // The thread failed: its folder could not be watched any longer.
  bool GivenUp() const { return givenUp_.load(std::memory_order_acquire); }
  // Why the folder could not be watched when the thread was made; empty
  // when it could.
  const std::string& Failure() const { return failure_; }
  const std::string& Folder() const { return FFolder; }
  // Tells threads apart for observers: every thread gets a new number.
  std::uint64_t Serial() const { return serial_; }

 private:
  void Execute();
  void Scan();

  const std::string FFolder;
  TWatcherServices& services_;
  const std::uint64_t serial_;
  std::string failure_;
  std::vector<recFiles> FFiles;  // the thread's own
  std::unique_ptr<TWakeSignal> wake_;
  std::unique_ptr<TChangeNotification> FChangeHandle;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> givenUp_{false};
  std::thread thread_;
};

class TWatcher;

// The thread that reloads the settings whenever the program's folder changes.
class TIniWatcherThread {
 public:
  // Raises platform::EInOutError when the folder cannot be watched.
  TIniWatcherThread(const std::string& settingsFile, TWatcher& watcher);
  ~TIniWatcherThread();
  TIniWatcherThread(const TIniWatcherThread&) = delete;
  TIniWatcherThread& operator=(const TIniWatcherThread&) = delete;

  void Terminate();
  void Join(const std::function<void()>& whileWaiting = {});
  bool Running() const { return running_.load(std::memory_order_acquire); }

 private:
  void Execute();

  TWatcher& FWatcher;
  const std::string FFolder;
  TWakeSignal wake_;
  TChangeNotification FChangeHandle;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The settings watcher: one folder thread per watched folder that exists,
// and the thread that reloads the settings. It owns every thread it
// starts, copy threads included, and stops and waits for them all when it
// is stopped or destroyed.
class TWatcher {
 public:
  // Reads programFolder/Watcher.jvx, starts the folder threads, then the
  // settings thread. answerPending is how the program answers a message
  // being shown when it stops (see TMessageGate). endRequested, safe from
  // any thread, says the program was told to end: a settings file being
  // read is then left, at start too, and the watcher waits to be stopped.
  // Raises when the settings thread cannot be started.
  explicit TWatcher(const std::filesystem::path& programFolder,
                    std::function<void()> answerPending = {},
                    std::function<bool()> endRequested = {});
  ~TWatcher();
  TWatcher(const TWatcher&) = delete;
  TWatcher& operator=(const TWatcher&) = delete;

  // Brings the folder threads in line with the sections of the settings
  // file, and reports the lines of the file it cannot act on, once for each
  // reload. Safe from any thread; reloads never overlap.
  void Reload();

  // Answers any pending message, stops every thread and waits for them.
  // whileWaiting, when given, runs on the calling thread while it waits:
  // the program's GUI thread handles its events there, so that a thread
  // waiting for a message box is never left waiting for it.
  void Stop(const std::function<void()>& whileWaiting = {});

  struct TFolderState {
    std::string Folder;  // the section, or "Deleted"
    std::uint64_t Serial;
    bool Running;
  };
  // The watched folders as the last reload left them.
  std::vector<TFolderState> Folders() const;

  const std::string& SettingsFile() const { return services_.SettingsFile; }
  bool Loading() const { return FLoading.load(std::memory_order_acquire); }
  std::uint64_t Reloads() const { return services_.Reloads; }
  std::uint64_t ScansDone() const { return services_.Scans; }
  std::uint64_t CopiesStarted() const { return services_.Copies.Started(); }
  std::uint64_t CopiesFinished() const { return services_.Copies.Finished(); }

 private:
  // The folder part of Reload, under its lock; false when stopping. problems:
  // the lines of the settings file it cannot act on; retention: those whose
  // retention it cannot use; folders: the sections whose folder it cannot
  // watch, and why; dropped: the [folder] lines read in part. Raises
  // EReadStopped, with the folders as they were, when stopping while it
  // reads.
  bool ReloadFolders(std::vector<TIniFile::TLineProblem>& problems,
                     std::vector<TIniFile::TLineProblem>& retention,
                     std::vector<TIniFile::TLineProblem>& folders,
                     std::vector<TIniFile::TLineProblem>& dropped);
  struct recWatcherThreads {
    std::string Folder;
    std::unique_ptr<TWatcherThread> Thread;
  };

  TWatcherServices services_;
  std::mutex reloadMutex_;  // one reload at a time, and none once stopping
  bool stopping_ = false;
  std::atomic<bool> FLoading{false};
  mutable std::mutex foldersMutex_;
  std::vector<recWatcherThreads> FFolders;
  std::unique_ptr<TIniWatcherThread> FIniThread;
};

}  // namespace morlith
