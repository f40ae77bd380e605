// End-to-end runs of the backup engine: a real job database made as set-up
// makes it, a registry store in a temporary folder and a fixture tree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/FileUtilities.h"
#include "core/PendingArchiveNotes.h"
#include "core/PendingArchives.h"
#include "core/RunTurns.h"
#include "core/Scrambler.h"
#include "core/Settings.h"
#include "core/TBackup.h"
#include "core/TestPoints.h"
#include "core/ZipUtilities.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/TemporaryFiles.h"
#include "platform/UiHook.h"
#include "support/FaultInjection.h"
#include "support/PrepareHookScope.h"
#include "support/ScriptedUi.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"
#include "zip/ZipUtils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FolderNames;
using testsupport::HaveProgram;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::SetModified;
using testsupport::ShellQuote;
using testsupport::TestJobDatabase;
using testsupport::WriteFile;

constexpr char kJob[] = "46000.5000000000001";

// An even second, as the two-second file dates of an archive keep it.
constexpr std::time_t kFileTime = 1768039200;  // 2026-01-10

std::string Slash(const fs::path& folder) {
  return folder.string() + "/";
}

std::string CurrentUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// Records the status texts; optionally asks the run to stop at the first
// percentage, that is in the middle of compression.
class RecordingThread : public core::TBackupThreadAncestor {
 public:
  void UpdateStatus(const std::string& text, int percent) override {
    if (text != "Null") {
      texts.push_back(text);
      EXPECT_EQ(percent, 0) << text;
      return;
    }
    ++percentages;
    percents.push_back(percent);
    if (cancelDuringCompression) Terminate();
  }
  std::vector<std::string> texts;
  int percentages = 0;
  std::vector<int> percents;
  bool cancelDuringCompression = false;

 protected:
  void Execute() override {}
};

struct JobRow {
  std::string id = kJob;
  std::string base = "DAILY";
  fs::path dest;
  int schedType = 1;
  int schedCount = 1;
  bool incremental = false;
  platform::TDateTime nextRun = 0;
  std::string maintType = "Manual";
  std::string maintFile;
  std::string maintExecute = "After";
  int maintInterval = -1;
  bool isProtected = false;
  std::string password;
};

struct RunOutcome {
  std::string status;
  std::string archive;
  bool cancelled = false;
  std::vector<std::string> texts;
  bool archived = false;  // what the console's bar shows full
};

class BackupEngineTest : public ::testing::Test {
 protected:
  BackupEngineTest()
      : registry_("HARNET_REGISTRY", (db_.Folder() / "registry.reg").string()),
        // The Run value also writes an autostart entry: keep it in the test's folder.
        config_("XDG_CONFIG_HOME", (db_.Folder() / "config").string()),
        tree_(db_.Folder() / "tree"),
        dest_(db_.Folder() / "dest"),
        logs_(db_.Folder() / "Logging") {
    platform::SetProgramFolder(db_.Folder());
    platform::SetFormatSettings(platform::FormatSettings{});
    fs::create_directories(logs_);
    WriteSettings();
    for (const char* name : {"a.doc", "b.DOC", "c.txt", "d.tmp", "sub/e.doc", "sub/deeper/f.txt"}) {
      MakeFile(name, std::string("contents of ") + name);
    }
  }
  ~BackupEngineTest() override { platform::SetProgramFolder({}); }

  void WriteSettings() {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, true));
    registry.WriteString(core::kRegDataFile, db_.DataFile().string());
    ASSERT_TRUE(registry.OpenKey(core::kRegBackupKey, true));
    registry.WriteString(core::kRegDefaultBackupPath, Slash(dest_));
    ASSERT_TRUE(registry.OpenKey(core::kRegLoggingKey, true));
    registry.WriteString(core::kRegLogFileLocation, Slash(logs_));
    registry.WriteInteger(core::kRegLogLevel, 3);
    registry.WriteInteger(core::kRegBackupPurgeAfter, 30);
    registry.WriteInteger(core::kRegConsolePurgeAfter, 30);
    // Registered already, so that no scheduler is started by a run.
    ASSERT_TRUE(registry.OpenKey(core::kRegRunKey, true));
    registry.WriteString(core::kRegScheduler, (db_.Folder() / "no-such-Pendrick").string());
  }

  fs::path MakeFile(const std::string& relative, const std::string& contents) {
    const fs::path path = tree_ / relative;
    fs::create_directories(path.parent_path());
    WriteFile(path, contents);
    SetModified(path, kFileTime);
    return path;
  }

  // Forgets every job, run and archive, for a case that needs a clean slate.
  void StartOver() {
    db_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History; "
        "DELETE FROM HistoryFiles");
    fs::remove_all(dest_);
  }

  // A job of the fixture's job database, or of another one.
  void AddJob(JobRow job, const TestJobDatabase* db = nullptr) {
    if (job.dest.empty()) job.dest = dest_;
    platform::Connection connection((db != nullptr ? *db : db_).ConnectionString());
    platform::Query insert(
        connection,
        "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, FileName, Path, "
        "RunOnce, SchedType, SchedCount, Incremental, RunSilent, NextRun, LastRun, LastResult, "
        "MaintType, MaintFileNme, MaintExecute, MaintInterval, Protected, Pwd, Enhanced) VALUES "
        "(:pJobId, :pCreated, -1, 'Job', '', :pBase, :pPath, 0, :pType, :pCount, :pIncremental, "
        "0, :pNextRun, NULL, '', :pMaintType, :pMaintFile, :pMaintExecute, :pInterval, "
        ":pProtected, :pPwd, 0)");
    insert.SetString("pJobId", job.id);
    insert.SetDateTime("pCreated", platform::Now());
    insert.SetString("pBase", job.base);
    insert.SetString("pPath", Slash(job.dest));
    insert.SetInteger("pType", job.schedType);
    insert.SetInteger("pCount", job.schedCount);
    insert.SetBoolean("pIncremental", job.incremental);
    if (job.nextRun == 0)
      insert.SetNull("pNextRun");
    else
      insert.SetDateTime("pNextRun", job.nextRun);
    insert.SetString("pMaintType", job.maintType);
    insert.SetString("pMaintFile", job.maintFile);
    insert.SetString("pMaintExecute", job.maintExecute);
    insert.SetInteger("pInterval", job.maintInterval);
    insert.SetBoolean("pProtected", job.isProtected);
    insert.SetBlob("pPwd", core::EncryptText(job.password, core::PasswordKey(), true));
    insert.ExecSQL();
  }
  void SetDataFile(const fs::path& dataFile) {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, true));
    registry.WriteString(core::kRegDataFile, dataFile.string());
  }
  void SetJob(const std::string& assignments) {
    db_.Exec("UPDATE BackupJobs SET " + assignments + " WHERE JobId = '" + kJob + "'");
  }
  void AddFolder(const fs::path& folder, const std::string& include = "",
                 const std::string& exclude = "") {
    db_.AddJobFolder(kJob, Slash(folder), include, exclude);
  }
  void AddSingleFile(const std::string& fileId, const fs::path& path) {
    db_.AddJobFile(fileId, kJob, Slash(path.parent_path()), path.filename().string());
  }

  RunOutcome Run(RecordingThread* thread = nullptr) {
    RecordingThread own;
    if (thread == nullptr) thread = &own;
    core::TBackup backup(kJob, thread);
    // Percentages only ever grow during compression, each value once.
    EXPECT_TRUE(std::is_sorted(thread->percents.begin(), thread->percents.end()));
    EXPECT_EQ(std::adjacent_find(thread->percents.begin(), thread->percents.end()),
              thread->percents.end());
    if (!thread->percents.empty()) {
      EXPECT_LE(thread->percents.back(), 100);
    }
    return {backup.Status(), backup.ArchiveFile(), backup.Cancelled(), thread->texts,
            backup.Archived()};
  }
  // The archived files of every run, as paths below the tree.
  std::multiset<std::string> ArchivedFiles(const std::string& historyId = "") const {
    std::multiset<std::string> names;
    const std::string where = historyId.empty() ? "" : " WHERE HistoryId = '" + historyId + "'";
    for (const auto& row : db_.Rows("SELECT Folder || FileName FROM HistoryFiles" + where))
      names.insert(fs::path(row[0]).lexically_relative(tree_).string());
    return names;
  }
  // Starts count runs of the job at once and gives each run's status.
  std::vector<std::string> RunTogether(int count) {
    std::vector<std::string> statuses(count);
    std::vector<std::thread> runs;
    for (int i = 0; i < count; ++i) {
      runs.emplace_back([&statuses, i] {
        core::TBackup backup(kJob, nullptr);
        statuses[i] = backup.Status();
      });
    }
    for (auto& run : runs) run.join();
    return statuses;
  }

  std::vector<std::vector<std::string>> Histories() const {
    return db_.Rows(
        "SELECT HistoryId, ArchiveFile, Status, LogFile FROM History ORDER BY RunDate, "
        "rowid");
  }
  std::string LatestHistoryId() const {
    return db_.Scalar("SELECT HistoryId FROM History ORDER BY RunDate DESC, rowid DESC LIMIT 1");
  }
  std::string ArchivePath(const std::string& name) const { return (dest_ / name).string(); }

  TestJobDatabase db_;
  testsupport::ScopedEnv registry_;
  testsupport::ScopedEnv config_;
  fs::path tree_;
  fs::path dest_;
  fs::path logs_;
};

// unzip's verdict on an archive (the exit code and what it printed).
testsupport::CommandResult UnzipTest(const std::string& archive, const std::string& password = "") {
  const std::string passwordOption = password.empty() ? "" : "-P " + ShellQuote(password) + " ";
  return RunCommand("unzip -t " + passwordOption + ShellQuote(archive));
}

// Whether unzip, and 7z where it is installed, find the archive sound.
bool UnzipPasses(const std::string& archive, const std::string& password = "") {
  const auto result = UnzipTest(archive, password);
  // Exit code 1 is a warning only: unzip says so for the stored leading "/".
  if ((result.exitCode != 0 && result.exitCode != 1) ||
      result.output.find("No errors detected") == std::string::npos)
    return false;
  if (!HaveProgram("7z")) return true;
  const auto sevenZip = RunCommand("7z t -p" + ShellQuote(password) + " " + ShellQuote(archive));
  return sevenZip.exitCode == 0 && sevenZip.output.find("Everything is Ok") != std::string::npos;
}

// What the suite's runs leave in a folder while they work: temporary files
// and archives waiting for their run to be recorded.
std::set<std::string> SuiteLeftovers(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string leaf = entry.path().filename().string();
    if (platform::IsTemporaryName(leaf) || core::IsPendingArchiveName(leaf)) names.insert(leaf);
  }
  return names;
}

// ---------------------------------------------------------------------------

TEST_F(BackupEngineTest, FullRunWritesAVerifiedArchiveHistoryRowsJobRowAndLog) {
  for (bool isProtected : {false, true}) {
    SCOPED_TRACE(isProtected ? "protected job" : "unprotected job");
    StartOver();
    JobRow job;
    job.isProtected = isProtected;
    job.password = "s3cret pass";
    job.nextRun = platform::Now() - 1;  // yesterday: moves to today or tomorrow
    AddJob(job);
    AddFolder(tree_);

    const platform::TDateTime before = platform::Now();
    const RunOutcome run = Run();
    EXPECT_EQ(run.status, "Success");
    EXPECT_FALSE(run.cancelled);
    const std::string archive = ArchivePath("DAILY0001.vmq");
    EXPECT_EQ(run.archive, archive);
    EXPECT_EQ(run.texts.front(), "Initializing backup....");
    EXPECT_NE(std::find(run.texts.begin(), run.texts.end(), "There are 6 files to archive...."),
              run.texts.end());
    EXPECT_EQ(run.texts.back(), "The backup completed without errors");

    // The archive passes unzip, with the password exactly when protected.
    EXPECT_TRUE(UnzipPasses(archive, isProtected ? job.password : "")) << UnzipTest(archive).output;
    const auto flags = RunCommand(
        "python3 -c " +
        ShellQuote("import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "print(len(z.infolist()), sorted({i.flag_bits & 1 for i in z.infolist()}))\n") +
        " " + ShellQuote(archive));
    EXPECT_EQ(flags.output, isProtected ? "6 [1]\n" : "6 [0]\n");

    // One row per file, with its folder, bare name, size and date.
    const auto files = db_.Rows(
        "SELECT Folder, FileName, FileSize, FileDate, HistoryId FROM HistoryFiles ORDER BY "
        "Folder, FileName");
    ASSERT_EQ(files.size(), 6u);
    const std::string historyId = LatestHistoryId();
    for (const auto& row : files) {
      const fs::path path = fs::path(row[0]) / row[1];
      EXPECT_EQ(row[0], Slash(path.parent_path()));
      EXPECT_DOUBLE_EQ(std::stod(row[2]), static_cast<double>(fs::file_size(path))) << path;
      EXPECT_EQ(row[3], platform::ToIsoText(platform::FromTimeT(kFileTime))) << path;
      EXPECT_EQ(row[4], historyId);
    }

    // The history row and the job row.
    const auto histories = Histories();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0][1], archive);
    EXPECT_EQ(histories[0][2], "Success");
    const std::string logFile = histories[0][3];
    EXPECT_EQ(fs::path(logFile).parent_path(), logs_);
    EXPECT_EQ(core::EncryptText(db_.Scalar("SELECT Pwd FROM History"), core::PasswordKey(), false),
              job.password);
    const auto jobRow = db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs");
    const platform::TDateTime lastRun = platform::FromIsoText(jobRow[0][0]);
    EXPECT_GE(lastRun, before - 2.0 / 86400);
    EXPECT_LE(lastRun, platform::Now() + 2.0 / 86400);
    EXPECT_EQ(jobRow[0][1], "Success");
    const platform::TDateTime nextRun = platform::FromIsoText(jobRow[0][2]);
    EXPECT_GE(nextRun, before - 2.0 / 86400);
    EXPECT_LE(nextRun, before + 1 + 2.0 / 86400);

    // The run log, with its header and the run's last line.
    const std::string log = ReadFile(logFile);
    EXPECT_EQ(log.rfind("Ostrel Harnet log file\n", 0), 0u) << log.substr(0, 200);
    EXPECT_NE(log.find("Ostrel Harnet job execution log file\n" + std::string(58, '*')),
              std::string::npos);
    EXPECT_NE(log.find("Trace: Initializing the backup operation for job ID " + std::string(kJob)),
              std::string::npos);
    EXPECT_NE(log.find("Trace: Completed backup process with the status \"Success\""),
              std::string::npos);
    EXPECT_EQ(log.find(job.password), std::string::npos);
  }

  // The database is a plain SQLite file for the sqlite3 tool.
  if (HaveProgram("sqlite3")) {
    const auto result = RunCommand("sqlite3 " + ShellQuote(db_.DataFile().string()) +
                                   " 'SELECT Status, count(*) FROM History JOIN HistoryFiles "
                                   "USING (HistoryId) GROUP BY Status'");
    EXPECT_EQ(result.output, "Success|6\n");
  }
}

TEST_F(BackupEngineTest, IncludeAndExcludeListsChooseTheArchivedFiles) {
  struct Case {
    const char* include;
    const char* exclude;
    std::multiset<std::string> expected;
  } cases[] = {
      {"", "", {"a.doc", "b.DOC", "c.txt", "d.tmp", "sub/e.doc", "sub/deeper/f.txt"}},
      {"doc", "doc", {"a.doc", "b.DOC", "sub/e.doc"}},
      {"", "tmp, *.TXT", {"a.doc", "b.DOC", "sub/e.doc"}},
      {".txt", "", {"c.txt", "sub/deeper/f.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("include '") + c.include + "', exclude '" + c.exclude + "'");
    db_.Exec("DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM HistoryFiles");
    AddJob({});
    AddFolder(tree_, c.include, c.exclude);
    EXPECT_EQ(Run().status, "Success");
    EXPECT_EQ(ArchivedFiles(), c.expected);
  }
}

// The selection describes each file as it lists it; the writer then only
// opens it and asks the open file what it holds, for full and incremental
// runs alike.
TEST_F(BackupEngineTest, AWholeRunLooksUpEachFileByItsNameOnce) {
  AddJob({});
  AddSingleFile("F1", tree_ / "a.doc");
  AddFolder(tree_ / "sub");
  for (const bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "full");
    if (incremental) {
      db_.Exec("UPDATE BackupJobs SET Incremental = 1");
      std::ofstream(tree_ / "sub/e.doc", std::ios::app) << "changed";
    }
    std::map<std::string, int> looks;
    {
      testsupport::StatCounter counter(tree_);
      ASSERT_EQ(Run().status, "Success");
      looks = counter.Counts();
    }
    const std::multiset<std::string> archived = ArchivedFiles(LatestHistoryId());
    ASSERT_EQ(archived.size(), incremental ? 1u : 3u);
    for (const std::string& name : archived) EXPECT_EQ(looks[(tree_ / name).string()], 1) << name;
  }
}

TEST_F(BackupEngineTest, IncrementalRunsArchiveOnlyWhatChanged) {
  JobRow job;
  job.incremental = true;
  AddJob(job);
  AddFolder(tree_);
  ASSERT_EQ(Run().status, "Success");
  ASSERT_EQ(ArchivedFiles().size(), 6u);

  // Nothing changed: no archive at all.
  RunOutcome run = Run();
  EXPECT_EQ(run.status, "No files to archive");
  EXPECT_EQ(run.archive, "None");
  EXPECT_EQ(db_.Scalar("SELECT ArchiveFile FROM History WHERE Status = 'No files to archive'"),
            "None");
  EXPECT_FALSE(fs::exists(ArchivePath("DAILY0002.vmq")));

  // A modification time that moved by less than a second is no change.
  SetModified(tree_ / "a.doc", kFileTime, 600'000'000);
  EXPECT_EQ(Run().status, "No files to archive");

  struct Change {
    const char* what;
    std::function<void()> apply;
    const char* file;
  } changes[] = {
      {"date two seconds on", [&] { SetModified(tree_ / "c.txt", kFileTime + 2); }, "c.txt"},
      {"size only",
       [&] {
         WriteFile(tree_ / "sub/e.doc", "longer contents of sub/e.doc");
         SetModified(tree_ / "sub/e.doc", kFileTime);
       },
       "sub/e.doc"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    run = Run();
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(ArchivedFiles(LatestHistoryId()), std::multiset<std::string>{change.file});
    EXPECT_TRUE(UnzipPasses(run.archive));
  }
}

// A file changed again within the two seconds of the date it had when the
// run read it keeps its date and size: the next incremental run must still
// take it.
TEST_F(BackupEngineTest, AFileChangedAgainUnderTheSameDateIsTakenByTheNextIncrementalRun) {
  JobRow job;
  job.incremental = true;
  AddJob(job);
  AddFolder(tree_);
  // An even second just ahead: the run reads the file inside its date.
  const std::time_t now = std::time(nullptr) / 2 * 2 + 2;
  SetModified(tree_ / "a.doc", now);
  ASSERT_EQ(Run().status, "Success");

  WriteFile(tree_ / "a.doc", "CONTENTS OF A.DOC");  // the same size
  SetModified(tree_ / "a.doc", now, 900'000'000);
  RunOutcome run = Run();
  ASSERT_EQ(run.status, "Success");
  // Files whose dates lie well before the run were recorded as they are.
  EXPECT_EQ(ArchivedFiles(LatestHistoryId()), std::multiset<std::string>{"a.doc"});
  EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(run.archive) + " '*/a.doc'").output,
            "CONTENTS OF A.DOC");
}

// The writer's workers read a file as soon as the selection chooses it,
// long before compression starts. A file changed right after that reading,
// within the same date and with the same size, must still be taken by the
// next incremental run: the archive holds it as it was read.
TEST_F(BackupEngineTest, AFileChangedRightAfterItWasReadAheadIsTakenByTheNextIncrementalRun) {
  JobRow job;
  job.incremental = true;
  AddJob(job);
  AddFolder(tree_);
  // An even second just ahead: the file is read within its date.
  const std::time_t date = std::time(nullptr) / 2 * 2 + 2;
  SetModified(tree_ / "a.doc", date);

  std::atomic<bool> changed = false;
  const testsupport::PrepareHookScope hook([&](const std::string& name, bool done) {
    if (!done || name != (tree_ / "a.doc").string() || changed) return;
    WriteFile(tree_ / "a.doc", "CONTENTS OF A.DOC");  // the same size, the same date
    SetModified(tree_ / "a.doc", date, 900'000'000);
    changed = true;
  });
  // Compression starts only once the file's date lies well in the past.
  class WaitingThread : public RecordingThread {
   public:
    WaitingThread(const std::atomic<bool>& changed, std::time_t until)
        : changed_(changed), until_(until) {}
    void UpdateStatus(const std::string& text, int percent) override {
      if (text.starts_with("There are ")) {
        for (int i = 0; i < 600 && !changed_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (std::time(nullptr) <= until_)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      RecordingThread::UpdateStatus(text, percent);
    }

   private:
    const std::atomic<bool>& changed_;
    std::time_t until_;
  } thread(changed, date + 3);
  {
    core::TBackup backup(kJob, &thread, 4);
    ASSERT_TRUE(changed) << "the workers did not read the file ahead";
    ASSERT_EQ(backup.Status(), "Success");
    EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(backup.ArchiveFile()) + " '*/a.doc'").output,
              "contents of a.doc");
  }

  const RunOutcome run = Run();
  ASSERT_EQ(run.status, "Success");
  EXPECT_EQ(ArchivedFiles(LatestHistoryId()), std::multiset<std::string>{"a.doc"});
  EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(run.archive) + " '*/a.doc'").output,
            "CONTENTS OF A.DOC");
}

// Items of a job folder that are no files to back up are left out, each
// named in the run's log with why; leaving them out is no failure of the run.
TEST_F(BackupEngineTest, ItemsThatAreNoFilesAreNamedInTheLogWithoutCounting) {
  const fs::path odd = tree_ / "odd";
  fs::create_directories(odd);
  ASSERT_EQ(::mkfifo((odd / "pipe").c_str(), 0600), 0);
  fs::create_symlink(odd / "nowhere", odd / "dangling");
  fs::create_symlink(odd / "loop", odd / "loop");
  fs::create_directory_symlink(tree_ / "sub", odd / "to folder");
  fs::create_symlink("/dev/null", odd / "to device");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (odd / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(sock);

  AddJob({});
  AddFolder(tree_);
  const RunOutcome run = Run();
  EXPECT_EQ(run.status, "Success");
  EXPECT_EQ(ArchivedFiles().size(), 6u);
  EXPECT_TRUE(UnzipPasses(run.archive));

  const std::string log = ReadFile(Histories()[0][3]);
  const std::pair<const char*, const char*> skipped[] = {
      {"pipe", "it is a named pipe (FIFO)"},
      {"dangling", "it is a symbolic link whose target does not exist"},
      {"loop",
       "it is a symbolic link that leads round in a loop (Too many levels of symbolic links)"},
      {"to folder", "it is a symbolic link to a folder, which is not followed"},
      {"to device", "it is a symbolic link to a device"},
      {"socket", "it is a socket"},
  };
  for (const auto& [name, reason] : skipped) {
    SCOPED_TRACE(name);
    const std::size_t at = log.find(" Warning: Skipping \"" + (odd / name).string() +
                                    "\": " + reason + ". It will not be included in the backup\n");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.compare(log.rfind('\n', at) + 1, 4, "<W> "), 0);  // a warning line
  }
  EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
}

TEST_F(BackupEngineTest, UnusualNamesAreArchivedAndVerifiedAsTheyStand) {
  fs::remove_all(tree_);
  const std::multiset<std::string> names = {
      "with blanks.txt", "r\u00e9sum\u00e9.doc", "\u65e5\u672c\u8a9e.txt", "what?.txt",
      "star*.txt",       "[brackets].txt",       "sub dir/x.y.z",          ".hidden"};
  for (const std::string& name : names) MakeFile(name, "contents of " + name);
  AddJob({});
  AddFolder(tree_);
  const RunOutcome run = Run();
  EXPECT_EQ(run.status, "Success");
  EXPECT_EQ(ArchivedFiles(), names);
  EXPECT_TRUE(UnzipPasses(run.archive)) << UnzipTest(run.archive).output;
}

TEST_F(BackupEngineTest, DeleteMaintenanceRemovesOlderHistoriesBeforeOrAfter) {
  AddJob({});
  AddFolder(tree_);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Run().status, "Success");
  auto histories = Histories();
  ASSERT_EQ(histories.size(), 2u);
  // The first run ten days ago, the second one day ago.
  db_.Exec(
      "UPDATE History SET RunDate = datetime('now', 'localtime', '-10 days') WHERE "
      "HistoryId = '" +
      histories[0][0] + "'");
  db_.Exec(
      "UPDATE History SET RunDate = datetime('now', 'localtime', '-1 days') WHERE "
      "HistoryId = '" +
      histories[1][0] + "'");

  // "Before" with five days: only the ten-day-old run goes, before the new archive.
  SetJob("MaintType = 'Delete', MaintExecute = 'Before', MaintInterval = 5");
  RunOutcome run = Run();
  EXPECT_EQ(run.status, "Success");
  EXPECT_EQ(run.archive, ArchivePath("DAILY0003.vmq"));
  EXPECT_FALSE(fs::exists(histories[0][1]));
  EXPECT_TRUE(fs::exists(histories[1][1]));
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM History WHERE HistoryId = '" + histories[0][0] + "'"),
            "0");
  EXPECT_EQ(
      db_.Scalar("SELECT count(*) FROM HistoryFiles WHERE HistoryId = '" + histories[0][0] + "'"),
      "0");

  // "After" with -1: every earlier run goes once the new archive is verified.
  SetJob("MaintExecute = 'After', MaintInterval = -1");
  run = Run();
  EXPECT_EQ(run.status, "Success");
  histories = Histories();
  ASSERT_EQ(histories.size(), 1u);
  EXPECT_EQ(histories[0][1], ArchivePath("DAILY0004.vmq"));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dest_)) left.insert(entry.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"DAILY0004.vmq"});
  EXPECT_EQ(ArchivedFiles().size(), 6u);
  EXPECT_TRUE(UnzipPasses(run.archive));
}

// An incremental archive holds only what changed, so deleting the older
// archives may only take those whose every file the new run covers.
TEST_F(BackupEngineTest, IncrementalDeletionKeepsArchivesHoldingTheOnlyCopyOfAFile) {
  JobRow job;
  job.incremental = true;
  job.maintType = "Delete";
  AddJob(job);
  AddFolder(tree_);
  ASSERT_EQ(Run().status, "Success");
  const std::string first = ArchivePath("DAILY0001.vmq");

  SetModified(tree_ / "c.txt", kFileTime + 2);
  RunOutcome run = Run();
  ASSERT_EQ(run.status, "Success");
  EXPECT_EQ(ArchivedFiles(LatestHistoryId()), std::multiset<std::string>{"c.txt"});
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(Histories().size(), 2u);
  EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(first) + " '*/a.doc'").output, "contents of a.doc");

  // Every file changed: the new archive covers both older ones.
  for (const auto& entry : fs::recursive_directory_iterator(tree_))
    if (entry.is_regular_file()) SetModified(entry.path(), kFileTime + 4);
  run = Run();
  ASSERT_EQ(run.status, "Success");
  auto histories = Histories();
  ASSERT_EQ(histories.size(), 1u);
  EXPECT_EQ(histories[0][1], ArchivePath("DAILY0003.vmq"));
  EXPECT_FALSE(fs::exists(first));

  // Before compressing, only what the run selected counts as covered.
  SetJob("MaintExecute = 'Before'");
  SetModified(tree_ / "c.txt", kFileTime + 6);
  run = Run();
  ASSERT_EQ(run.status, "Success");
  EXPECT_EQ(Histories().size(), 2u);
  EXPECT_TRUE(UnzipPasses(ArchivePath("DAILY0003.vmq")));
  EXPECT_EQ(ArchivedFiles().size(), 7u);
}

// A job folder that cannot be listed (its disk not mounted, say) leaves its
// files out of the new archive: no older archive may be deleted then.
TEST_F(BackupEngineTest, AFolderThatIsGoneIsAnErrorAndDeletesNoOlderArchive) {
  AddJob({});
  const fs::path other = db_.Folder() / "other";
  fs::create_directories(other);
  WriteFile(other / "only.txt", "the only copy");
  AddFolder(tree_);
  AddFolder(other);
  SetJob("MaintType = 'Delete', MaintInterval = -1");
  ASSERT_EQ(Run().status, "Success");
  const fs::path moved = db_.Folder() / "moved";
  fs::rename(other, moved);

  for (const char* when : {"After", "Before"}) {
    SCOPED_TRACE(when);
    SetJob(std::string("MaintExecute = '") + when + "'");
    const RunOutcome run = Run();
    EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
    EXPECT_TRUE(UnzipPasses(run.archive));
    EXPECT_TRUE(fs::exists(ArchivePath("DAILY0001.vmq")));
  }
  EXPECT_EQ(Histories().size(), 3u);
  EXPECT_EQ(
      RunCommand("unzip -p " + ShellQuote(ArchivePath("DAILY0001.vmq")) + " '*/only.txt'").output,
      "the only copy");

  // Back in place, the run is whole again and the older runs go.
  fs::rename(moved, other);
  SetJob("MaintExecute = 'After'");
  ASSERT_EQ(Run().status, "Success");
  EXPECT_EQ(Histories().size(), 1u);
}

// The numbers go on from the highest archive present, so archives deleted by
// hand give their numbers out again while their histories remain.
TEST_F(BackupEngineTest, DeletingOlderRunsKeepsTheArchiveThisRunWroteUnderAFreedNumber) {
  AddJob({});
  AddFolder(tree_);
  SetJob("MaintType = 'Delete', MaintExecute = 'Before', MaintInterval = -1");
  ASSERT_EQ(Run().status, "Success");

  for (const char* when : {"Before", "After"}) {
    SCOPED_TRACE(when);
    const auto older = Histories();
    ASSERT_EQ(older.size(), 1u);
    fs::remove(older[0][1]);
    SetJob(std::string("MaintExecute = '") + when + "'");
    const RunOutcome run = Run();
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.archive, ArchivePath("DAILY0001.vmq"));
    EXPECT_TRUE(UnzipPasses(run.archive));
    const auto histories = Histories();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0][1], run.archive);
    EXPECT_EQ(ArchivedFiles().size(), 6u);
  }
}

TEST_F(BackupEngineTest, ManualAndNoneDeleteNothing) {
  AddJob({});
  // A run with nothing to archive records "None", which names no file.
  ASSERT_EQ(Run().status, "No files to archive");
  const fs::path cwd = fs::current_path();
  fs::current_path(dest_.parent_path());
  WriteFile("None", "not an archive");
  AddFolder(tree_);
  ASSERT_EQ(Run().status, "Success");  // "Manual": keeps the empty run's history
  EXPECT_EQ(Histories().size(), 2u);
  SetJob("MaintType = 'Delete', MaintExecute = 'Before', MaintInterval = -1");
  ASSERT_EQ(Run().status, "Success");
  EXPECT_EQ(Histories().size(), 1u);
  EXPECT_TRUE(fs::exists("None"));
  fs::current_path(cwd);
}

TEST_F(BackupEngineTest, ReuseUpdatesOneFixedArchiveThatOutlivesOneOfItsHistories) {
  JobRow job;
  job.maintType = "Reuse";
  job.maintFile = "WEEKLY";
  AddJob(job);
  AddFolder(tree_);
  const fs::path single = MakeFile("single.txt", "a single file");
  AddSingleFile("S1", single);
  ASSERT_EQ(Run().status, "Success");

  // The single file turns into a folder: it exists but cannot be archived, and
  // the entry left from the first run does not count for this one.
  fs::remove(single);
  fs::create_directory(single);
  MakeFile("c.txt", "changed contents");
  RunOutcome run = Run();
  EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
  EXPECT_EQ(run.archive, ArchivePath("WEEKLY.vmq"));
  EXPECT_EQ(ArchivedFiles(LatestHistoryId()).count("single.txt"), 0u);
  EXPECT_EQ(ArchivedFiles(LatestHistoryId()).size(), 6u);

  const auto histories = Histories();
  ASSERT_EQ(histories.size(), 2u);
  EXPECT_EQ(histories[0][1], run.archive);
  EXPECT_EQ(histories[1][1], run.archive);
  EXPECT_TRUE(UnzipPasses(run.archive));
  const auto listing = RunCommand("unzip -p " + ShellQuote(run.archive) + " " +
                                  ShellQuote((tree_ / "c.txt").string()));
  EXPECT_EQ(listing.output, "changed contents");

  {
    platform::Connection connection(db_.ConnectionString());
    core::RemoveHistory(histories[0][0], connection, nullptr);
  }
  EXPECT_TRUE(fs::exists(run.archive));
  EXPECT_EQ(Histories().size(), 1u);
}

TEST_F(BackupEngineTest, StatusTextsForDestinationsAndFilesThatFail) {
  const fs::path unplugged =
      fs::path("/media") / CurrentUser() / ("HarnetTestDisk" + std::to_string(::getpid())) / "bk";
  const fs::path blocked = tree_ / "c.txt" / "backups";  // below a regular file
  struct Case {
    const char* what;
    fs::path dest;
    bool deleteFile;
    const char* status;
    bool archived;
  } cases[] = {
      {"destination that cannot be created", blocked, false, "1 Error(s) 0 Warning(s)", false},
      {"destination on an unplugged disk", unplugged, false, "1 Error(s) 0 Warning(s)", false},
      {"a listed file deleted", fs::path(), true, "0 Error(s) 1 Warning(s)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFiles; DELETE FROM History; "
        "DELETE FROM HistoryFiles");
    JobRow job;
    job.dest = c.dest;
    AddJob(job);
    AddSingleFile("F1", tree_ / "a.doc");
    AddSingleFile("F2", tree_ / (c.deleteFile ? "gone.doc" : "b.DOC"));
    const RunOutcome run = Run();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(db_.Scalar("SELECT Status FROM History"), c.status);
    EXPECT_EQ(db_.Scalar("SELECT LastResult FROM BackupJobs"), c.status);
    EXPECT_EQ(db_.Scalar("SELECT ArchiveFile FROM History"),
              c.archived ? ArchivePath("DAILY0001.vmq") : "None");
    EXPECT_EQ(ArchivedFiles().size(), c.archived ? 1u : 0u);
  }
  EXPECT_FALSE(fs::exists(unplugged.parent_path()));
}

TEST_F(BackupEngineTest, AnUnreadableFileIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  AddJob({});
  AddFolder(tree_);
  fs::permissions(tree_ / "c.txt", fs::perms::none);
  const RunOutcome run = Run();
  fs::permissions(tree_ / "c.txt", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
  EXPECT_EQ(ArchivedFiles().count("c.txt"), 0u);
  EXPECT_EQ(ArchivedFiles().size(), 5u);
}

TEST_F(BackupEngineTest, NextRunFollowsTheScheduleAndABadScheduleWaitsOneDay) {
  const double second = 1.0 / 86400;
  // Offsets from the moment of the run: each case is timed on its own, and
  // the next run must lie between what a run at its start and one at its
  // end would give, so that a slow machine does not fail the test.
  struct Case {
    const char* what;
    double stored;
    int type, count;
    double expected;
    bool warned;
  } cases[] = {
      {"hours: two hours ago, every 3", -2.0 / 24, 0, 3, 1.0 / 24, false},
      {"a week ahead stays", 7, 2, 1, 7, false},
      {"count 0", -3, 1, 0, 1, true},
      {"type 7", -3, 7, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db_.Exec("DELETE FROM BackupJobs; DELETE FROM History");
    const platform::TDateTime before = platform::Now();
    JobRow job;
    job.nextRun = before + c.stored;
    job.schedType = c.type;
    job.schedCount = c.count;
    AddJob(job);  // no files: the quickest run
    const RunOutcome run = Run();
    const platform::TDateTime after = platform::Now();
    EXPECT_EQ(run.status, "No files to archive");
    const platform::TDateTime next =
        platform::FromIsoText(db_.Scalar("SELECT NextRun FROM BackupJobs"));
    EXPECT_GE(next, before + c.expected - second);
    EXPECT_LE(next, after + c.expected + second);
    const std::string log = ReadFile(db_.Scalar("SELECT LogFile FROM History"));
    EXPECT_EQ(
        log.find("is not valid. The next run is set to one day from now") != std::string::npos,
        c.warned);
  }
}

TEST_F(BackupEngineTest, CancelDuringCompressionLeavesNoRowsAndOlderArchivesIntact) {
  MakeFile("big.bin", RandomBytes(3 << 20, 7));
  for (const char* maintenance : {"Manual", "Delete"}) {
    SCOPED_TRACE(maintenance);
    StartOver();
    JobRow job;
    job.maintType = maintenance;
    AddJob(job);
    AddFolder(tree_);
    ASSERT_EQ(Run().status, "Success");
    const auto jobBefore = db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs");

    RecordingThread thread;
    thread.cancelDuringCompression = true;
    const RunOutcome run = Run(&thread);
    EXPECT_TRUE(run.cancelled);
    EXPECT_GT(thread.percentages, 0);
    EXPECT_EQ(Histories().size(), 1u);
    EXPECT_EQ(ArchivedFiles().size(), 7u);
    EXPECT_EQ(db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs"), jobBefore);
    EXPECT_TRUE(UnzipPasses(ArchivePath("DAILY0001.vmq")));
    // The name the stopped run reserved is given back, not left empty.
    EXPECT_FALSE(fs::exists(ArchivePath("DAILY0002.vmq")));
  }
}

// As the console cancels: the run goes on a worker thread, and the user's
// request comes from another thread while compression runs.
class WorkerRun : public core::TBackupThreadAncestor {
 public:
  ~WorkerRun() override { WaitFor(); }
  void UpdateStatus(const std::string& text, int) override {
    if (text != "Null" || compressing.exchange(true)) return;
    // Hold the run inside compression until the request has been made.
    for (int i = 0; i < 1000 && !Terminated(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::atomic<bool> compressing{false};
  bool cancelled = false;
  std::string status;

 protected:
  void Execute() override {
    core::TBackup backup(kJob, this);
    cancelled = backup.Cancelled();
    status = backup.Status();
  }
};

TEST_F(BackupEngineTest, CancelFromAnotherThreadStopsTheWorkersRun) {
  MakeFile("big.bin", RandomBytes(2 << 20, 5));
  AddJob({});
  AddFolder(tree_);
  WorkerRun worker;
  worker.Start();
  for (int i = 0; i < 3000 && !worker.compressing; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(worker.compressing);
  worker.Terminate();
  worker.WaitFor();
  EXPECT_TRUE(worker.cancelled);
  EXPECT_EQ(worker.status, "Incomplete");
  EXPECT_TRUE(Histories().empty());
  EXPECT_FALSE(fs::exists(ArchivePath("DAILY0001.vmq")));
}

TEST_F(BackupEngineTest, CancelBeforeTheRunStartsDoesNothing) {
  AddJob({});
  AddFolder(tree_);
  RecordingThread thread;
  thread.Terminate();
  const RunOutcome run = Run(&thread);
  EXPECT_TRUE(run.cancelled);
  EXPECT_TRUE(run.texts.empty());
  EXPECT_TRUE(Histories().empty());
  EXPECT_FALSE(fs::exists(dest_));
}

// A user who could be asked for the database is never asked by a run: the
// run works unattended and ends without a trace. (The scripted user has no
// answers: any prompt fails the test.)
TEST_F(BackupEngineTest, SettingsThatCannotLoadEndTheRunWithoutAskingAnyone) {
  AddJob({});
  AddFolder(tree_);
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, false));
    registry.WriteString(core::kRegDataFile, (db_.Folder() / "Data" / "gone.db").string());
  }
  testsupport::ScriptedUiScope user;
  const RunOutcome run = Run();
  EXPECT_TRUE(user->Prompts().empty());
  EXPECT_EQ(run.status, "Incomplete");
  EXPECT_EQ(run.texts, std::vector<std::string>{"Initializing backup...."});
  EXPECT_TRUE(Histories().empty());
  EXPECT_TRUE(fs::is_empty(logs_));
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(BackupEngineTest, ARunThatCannotReadItsJobWritesNoRows) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* text;
    const char* line;
  } cases[] = {
      {"no such job", [] {}, "Retrieving the job information failed. The backup will not run",
       "Error: Retrieving the job information caused an error: No record found for the job"},
      {"a data file that is no database",
       [&] {
         fs::rename(db_.DataFile(), db_.Folder() / "kept.db");
         WriteFile(db_.DataFile(), std::string(4096, 'x'));
       },
       "Connecting to the database failed. The backup will not run",
       "Error: Connecting to the Harnet database caused an error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(logs_);
    fs::create_directories(logs_);
    c.spoil();
    const RunOutcome run = Run();
    EXPECT_EQ(run.status, "Incomplete");
    EXPECT_EQ(run.texts, (std::vector<std::string>{"Initializing backup....", c.text}));
    ASSERT_EQ(std::distance(fs::directory_iterator(logs_), fs::directory_iterator()), 1);
    const std::string log = ReadFile(fs::directory_iterator(logs_)->path());
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("Trace: Completed backup process with the status \"Incomplete\""),
              std::string::npos);
  }
  fs::rename(db_.Folder() / "kept.db", db_.DataFile());
  EXPECT_TRUE(Histories().empty());
}

// A run by hand runs its job whatever the schedule says. A scheduled run,
// once it has its turn, runs only a job that the scheduler's poll would
// still find due; otherwise it ends without rows, leaves the job's row as it
// was, and deletes the log it opened, since nothing ran.
TEST_F(BackupEngineTest, AScheduledRunRunsItsJobOnlyWhileItIsDue) {
  const platform::TDateTime now = platform::Now();
  const platform::TDateTime hour = 1.0 / 24;
  const struct {
    const char* what;
    core::TRunKind kind;
    bool there;
    bool active;
    platform::TDateTime nextRun;  // 0: none
    bool runs;
  } cases[] = {
      {"by hand, inactive, due tomorrow", core::TRunKind::ByHand, true, false, now + 24 * hour,
       true},
      {"scheduled, due", core::TRunKind::Scheduled, true, true, now - hour, true},
      {"scheduled, inactive", core::TRunKind::Scheduled, true, false, now - hour, false},
      {"scheduled, due tomorrow", core::TRunKind::Scheduled, true, true, now + 24 * hour, false},
      {"scheduled, without a next run", core::TRunKind::Scheduled, true, true, 0, false},
      {"scheduled, deleted", core::TRunKind::Scheduled, false, true, now - hour, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartOver();
    fs::remove_all(logs_);
    fs::create_directories(logs_);
    if (c.there) {
      JobRow job;
      job.nextRun = c.nextRun;
      AddJob(job);
      AddFolder(tree_);
      if (!c.active) SetJob("Active = 0");
    }
    const auto jobRow = db_.Rows("SELECT * FROM BackupJobs");
    RecordingThread thread;
    core::TBackup backup(kJob, &thread, c.kind);
    if (c.runs) {
      EXPECT_EQ(backup.Status(), "Success");
      EXPECT_EQ(Histories().size(), 1u);
      EXPECT_EQ(FolderNames(logs_).size(), 1u);
      continue;
    }
    EXPECT_TRUE(backup.NoLongerDue());
    EXPECT_EQ(backup.Status(), "Incomplete");
    EXPECT_EQ(thread.texts,
              (std::vector<std::string>{"Initializing backup....", core::kNoLongerDueStatus}));
    EXPECT_TRUE(Histories().empty());
    EXPECT_EQ(db_.Rows("SELECT * FROM BackupJobs"), jobRow);
    EXPECT_TRUE(!fs::exists(dest_) || fs::is_empty(dest_));
    EXPECT_EQ(FolderNames(logs_), std::vector<std::string>{});
  }
}

TEST_F(BackupEngineTest, TwoRunsOfOneJobAtOnceWriteTwoNumberedArchives) {
  MakeFile("big.bin", RandomBytes(1 << 20, 3));
  AddJob({});
  AddFolder(tree_);
  const std::vector<std::string> statuses = RunTogether(2);
  EXPECT_EQ(statuses[0], "Success");
  EXPECT_EQ(statuses[1], "Success");
  std::set<std::string> archives;
  for (const auto& row : Histories()) archives.insert(row[1]);
  EXPECT_EQ(archives,
            (std::set<std::string>{ArchivePath("DAILY0001.vmq"), ArchivePath("DAILY0002.vmq")}));
  for (const std::string& archive : archives) EXPECT_TRUE(UnzipPasses(archive)) << archive;
  EXPECT_EQ(ArchivedFiles().size(), 14u);
}

// Runs take turns under locks on a file beside the database, made as the
// database is (here for its owner only), which holds nothing. Where it
// cannot be locked, a run goes on and says why its runs may overlap.
TEST_F(BackupEngineTest, RunsTakeTurnsOnAFileBesideTheDatabaseOrSayWhyNot) {
  AddJob({});
  AddFolder(tree_);
  fs::permissions(db_.DataFile(), fs::perms::owner_read | fs::perms::owner_write);
  const fs::path lockFile = db_.DataFile().string() + ".run-lock";
  ASSERT_EQ(Run().status, "Success");
  struct stat info {};
  ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  fs::remove(lockFile);
  fs::create_directory(lockFile);
  EXPECT_EQ(Run().status, "Success");
  const std::string log = ReadFile(Histories().back()[3]);
  for (const char* whose : {"The runs of this job", "The runs that write this archive"})
    EXPECT_NE(log.find(std::string("Warning: ") + whose +
                       " cannot take turns, and may overlap: the lock file \"" + lockFile.string() +
                       "\" could not be made (Is a directory)"),
              std::string::npos)
        << log;
}

// Programs may name one database through a link (a settings store of their
// own, a folder linked elsewhere): they must still wait for each other.
TEST_F(BackupEngineTest, ATurnTakenThroughALinkToTheDatabaseIsTheSameTurn) {
  const fs::path elsewhere = db_.Folder() / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path link = elsewhere / "Harnet.db";
  fs::create_symlink(db_.DataFile(), link);
  using core::TRunTurn;
  for (const TRunTurn::TOf of : {TRunTurn::TOf::Job, TRunTurn::TOf::Archive}) {
    std::optional<TRunTurn> held = TRunTurn::TryTake(db_.DataFile().string(), of, "J1");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Unlocked(), "");
    EXPECT_FALSE(TRunTurn::TryTake(link.string(), of, "J1"));
    held.reset();
    std::optional<TRunTurn> throughLink = TRunTurn::TryTake(link.string(), of, "J1");
    ASSERT_TRUE(throughLink);
    EXPECT_FALSE(TRunTurn::TryTake(db_.DataFile().string(), of, "J1"));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "Harnet.db.run-lock")));
  EXPECT_TRUE(fs::exists(db_.DataFile().string() + ".run-lock"));
}

// The command-line tool, and what a compression that fails half-way leaves:
// the run's child process may not write files beyond 2 MB, and the archive
// of a 3 MB file of random bytes cannot stay below that.
TEST_F(BackupEngineTest, RunjobPrintsTheRunAndAFailedCompressionDeletesNothing) {
  const std::string runjob = ShellQuote((testsupport::BinaryDir() / "bin" / "runjob").string());
  const std::string environment =
      "HARNET_REGISTRY=" + ShellQuote((db_.Folder() / "registry.reg").string()) +
      " XDG_CONFIG_HOME=" + ShellQuote((db_.Folder() / "config").string());
  for (const char* maintenance : {"Delete", "Reuse"}) {
    SCOPED_TRACE(maintenance);
    StartOver();
    fs::remove(tree_ / "big.bin");
    JobRow job;
    job.maintType = maintenance;
    job.maintFile = "WEEKLY";
    AddJob(job);
    AddFolder(tree_);

    auto result = RunCommand(environment + " " + runjob + " " + kJob);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Initializing backup....\nLoading the file list....\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("The backup completed without errors\nStatus: Success\n"),
              std::string::npos)
        << result.output;

    // Sorted after files that the writer has stored when the limit stops it.
    MakeFile("big.bin", RandomBytes(3 << 20, 11));
    result = RunCommand("bash -c " + ShellQuote("ulimit -f 2048; trap '' XFSZ; " + environment +
                                                " exec " + runjob + " " + kJob));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Status: "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Status: Success"), std::string::npos) << result.output;

    const auto histories = Histories();
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_NE(histories[1][2].find("Error(s)"), std::string::npos);
    EXPECT_NE(histories[1][2].rfind("0 Error(s)", 0), 0u) << histories[1][2];
    // Nothing of the failed run reached the disk, also not under a reused
    // archive's older entries of the same names.
    EXPECT_EQ(ArchivedFiles(histories[1][0]).size(), 0u);
    // The first run's archive and history are still there.
    EXPECT_TRUE(UnzipPasses(histories[0][1]));
    EXPECT_EQ(ArchivedFiles(histories[0][0]).size(), 6u);
    // The failed run made no archive, and its history names none of its
    // own: no file left under a name of its own, no name of another run's
    // archive, except a reused one, which stands as the first run left it.
    EXPECT_EQ(histories[1][1], maintenance == std::string("Reuse") ? histories[0][1] : "None");
    EXPECT_FALSE(fs::exists(ArchivePath("DAILY0002.vmq")));
    EXPECT_TRUE(SuiteLeftovers(dest_).empty());
  }
}

// ---------------------------------------------------------------------------
// What the records say after failures, cancels and crashes.

class RecordsTest : public BackupEngineTest {
 protected:
  std::string Environment() const {
    return "HARNET_REGISTRY=" + ShellQuote((db_.Folder() / "registry.reg").string()) +
           " XDG_CONFIG_HOME=" + ShellQuote((db_.Folder() / "config").string());
  }
  // runjob with its arguments, killed at a test point when one is given,
  // with named temporary files when asked.
  // A pause (POINT:MS) lets other runs overtake it.
  testsupport::CommandResult RunTool(const std::string& arguments, const std::string& killAt = "",
                                     bool namedTemporaryFiles = false,
                                     const std::string& pauseAt = "",
                                     const fs::path& resumeFile = {}) const {
    const std::string runjob = ShellQuote((testsupport::BinaryDir() / "bin" / "runjob").string());
    const std::string kill = killAt.empty() ? "" : " HARNET_TEST_KILL_AT=" + ShellQuote(killAt);
    const std::string pause = pauseAt.empty() ? "" : " HARNET_TEST_PAUSE_AT=" + ShellQuote(pauseAt);
    const std::string resume =
        resumeFile.empty() ? "" : " HARNET_TEST_RESUME_FILE=" + ShellQuote(resumeFile.string());
    const std::string named = namedTemporaryFiles ? " HARNET_TEST_NAMED_TEMPORARY_FILES=1" : "";
    return RunCommand(Environment() + kill + pause + resume + named + " " + runjob + " " +
                      arguments);
  }

  // No two histories name one archive.
  void ExpectEachArchiveNamedOnce() const {
    std::multiset<std::string> named;
    for (const auto& history : Histories())
      if (history[1] != "None") named.insert(history[1]);
    for (const std::string& archive : named) EXPECT_EQ(named.count(archive), 1u) << archive;
  }

  // Waits until the logs show that a run besides the one at work in this
  // process has chosen its archive's name, or waits for its turn.
  void AwaitSecondRun() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int named = 0;
      for (const auto& entry : fs::directory_iterator(logs_)) {
        const std::string log = ReadFile(entry.path());
        if (log.find("Trace: Waiting for another run") != std::string::npos) return;
        if (log.find("Trace: The archive file name is") != std::string::npos) ++named;
      }
      if (named >= 2) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The records and the files agree: the database is sound, every file row
  // has its history, every archive a history names is there and sound, and
  // every archive of the job in the destination is named by a history. Once a run has
  // settled what a killed one left, nothing of the suite's work is left
  // over either.
  void ExpectConsistent(bool settled = true) {
    EXPECT_EQ(db_.Scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId NOT IN "
                         "(SELECT HistoryId FROM History)"),
              "0");
    std::set<std::string> named;
    for (const auto& history : Histories()) {
      if (history[1] == "None") continue;
      named.insert(history[1]);
      EXPECT_TRUE(fs::exists(history[1])) << history[1];
      if (fs::exists(history[1])) {
        EXPECT_TRUE(UnzipPasses(history[1])) << history[1];
      }
    }
    if (!fs::exists(dest_)) return;
    for (const auto& entry : fs::directory_iterator(dest_)) {
      if (core::NumberOfArchive(entry.path().string(), "DAILY") == 0 ||
          core::IsPendingArchiveName(entry.path().filename().string()))
        continue;
      EXPECT_TRUE(named.contains(entry.path().string())) << entry.path() << " has no history";
      EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
    }
    if (settled) {
      EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
      // Nor does the database still note a pending archive of its runs.
      EXPECT_EQ(db_.Rows("SELECT PendingFile FROM PendingArchives"),
                std::vector<std::vector<std::string>>{});
    }
  }
};

// What a run of the fixture's job said, and what it left.
struct UnrecordedRun {
  RunOutcome run;
  std::string log;  // of this run
};

// Runs a test point's action in this process while the engine runs.
std::function<void(std::string_view)>& TestPointAction() {
  static std::function<void(std::string_view)> action;
  return action;
}
void CallTestPointAction(std::string_view point) {
  if (TestPointAction()) TestPointAction()(point);
}

// Lets TestPointAction act for one test, and takes the hook and the action
// away when the test ends, also when a check fails half-way.
class TestPointScope {
 public:
  TestPointScope() { core::SetTestPointHook(CallTestPointAction); }
  ~TestPointScope() {
    core::SetTestPointHook(nullptr);
    TestPointAction() = nullptr;
  }
  TestPointScope(const TestPointScope&) = delete;
  TestPointScope& operator=(const TestPointScope&) = delete;
};

// A small file system mounted for the test (only root may); unmounted when
// the object goes.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    mounted_ =
        RunCommand("mount -t tmpfs -o size=1m tmpfs " + ShellQuote(folder_.string())).exitCode == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) RunCommand("umount -l " + ShellQuote(folder_.string()));
  }
  bool Mounted() const { return mounted_; }
  // Fills it up to leave about this many bytes.
  void Fill(std::uintmax_t leave) const {
    const fs::path filler = folder_ / "filler";
    RunCommand("dd if=/dev/zero of=" + ShellQuote(filler.string()) + " bs=1024 count=100000");
    fs::resize_file(filler, fs::file_size(filler) - leave);
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// A destination too small for the archive: the run fails, leaves nothing in
// the destination, and its history names no archive, so that no later run's
// archive of the same name is ever taken for it.
TEST_F(RecordsTest, ARunOnAFullDestinationRecordsNoArchive) {
  const SmallFileSystem small(dest_);
  if (!small.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  MakeFile("big.bin", RandomBytes(3 << 20, 29));
  for (const char* maintenance : {"Manual", "Reuse"}) {
    SCOPED_TRACE(maintenance);
    db_.Exec("DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History");
    JobRow job;
    job.maintType = maintenance;
    job.maintFile = "WEEKLY";
    AddJob(job);
    AddFolder(tree_);
    const RunOutcome run = Run();
    EXPECT_EQ(run.status.rfind("0 Error(s)", 0), std::string::npos) << run.status;
    EXPECT_EQ(run.archive, "None");
    const auto histories = Histories();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0][1], "None");
    EXPECT_TRUE(fs::is_empty(dest_)) << testsupport::FolderNames(dest_).front();
  }
}

// A destination that fills up while an archive is written: the log names
// the system's reason after the writer's own words, for a new archive and for
// the update of a reused one. The reused archive stands as it was, and the
// failed run's history names it, as the older run's does.
TEST_F(RecordsTest, AFullDestinationSaysWhyAndLeavesAReusedArchiveAsItWas) {
  const SmallFileSystem small(dest_);
  if (!small.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  for (const char* maintenance : {"Manual", "Reuse"}) {
    SCOPED_TRACE(maintenance);
    db_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History; "
        "DELETE FROM HistoryFiles");
    for (const auto& entry : fs::directory_iterator(dest_)) fs::remove_all(entry.path());
    fs::remove(tree_ / "big.bin");
    JobRow job;
    job.maintType = maintenance;
    job.maintFile = "WEEKLY";
    AddJob(job);
    AddFolder(tree_);
    const RunOutcome first = Run();
    ASSERT_EQ(first.status, "Success");
    const std::string before = ReadFile(first.archive);

    MakeFile("big.bin", RandomBytes(3 << 20, 31));
    const RunOutcome failed = Run();
    EXPECT_EQ(failed.status.rfind("0 Error(s)", 0), std::string::npos) << failed.status;
    const auto histories = Histories();
    ASSERT_EQ(histories.size(), 2u);
    const std::string log = ReadFile(histories[1][3]);
    EXPECT_NE(log.find("Error: Not enough room to write archive (write: No space left on device)"),
              std::string::npos)
        << log;
    EXPECT_EQ(histories[1][1], maintenance == std::string("Reuse") ? first.archive : "None");
    EXPECT_EQ(ArchivedFiles(histories[1][0]).size(), 0u);
    EXPECT_EQ(ReadFile(first.archive), before);
    ExpectConsistent();
  }
}

// Records that cannot be written, for each of the reasons a database has:
// another program holds its write lock past the busy timeout (from the start
// of the run, or from the moment the records are written), it is read-only,
// or its file system is full. No archive is left without its history, the
// run's result is an error that says why, and no status ever said "without
// errors". Once the database is writable again, the next run records itself
// whole.
TEST_F(RecordsTest, RecordsThatCannotBeWrittenLeaveNoArchiveAndSayWhy) {
  AddJob({});
  AddFolder(tree_);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.DataFile().c_str(), &other), SQLITE_OK);
  const auto lock = [other] {
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  };
  const auto unlock = [other] { sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr); };
  TestPointScope testPoints;
  const auto runLogged = [&] {
    fs::remove_all(logs_);
    fs::create_directories(logs_);
    UnrecordedRun result{Run(), ""};
    for (const auto& entry : fs::directory_iterator(logs_)) result.log += ReadFile(entry.path());
    return result;
  };
  const auto expectNothingLeft = [&](const UnrecordedRun& result) {
    for (const std::string& text : result.run.texts)
      EXPECT_EQ(text.find("without errors"), std::string::npos) << text;
    EXPECT_TRUE(Histories().empty());
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles"), "0");
    EXPECT_TRUE(!fs::exists(dest_) || fs::is_empty(dest_)) << "the destination holds files";
  };

  {
    SCOPED_TRACE("locked from the start");
    lock();
    const UnrecordedRun result = runLogged();
    unlock();
    expectNothingLeft(result);
    EXPECT_EQ(result.run.status, "Incomplete");
    EXPECT_EQ(result.run.texts.back(),
              "Writing to the database failed (database is locked). The backup will not run");
    EXPECT_NE(result.log.find("<E> "), std::string::npos);
    EXPECT_NE(result.log.find("Error: Writing to the Harnet database caused an error: database "
                              "is locked"),
              std::string::npos)
        << result.log;
  }
  {
    SCOPED_TRACE("locked when the records are written");
    TestPointAction() = [&](std::string_view point) {
      if (point == "writing-records") lock();
    };
    const UnrecordedRun result = runLogged();
    TestPointAction() = nullptr;
    unlock();
    expectNothingLeft(result);
    EXPECT_EQ(result.run.status, "1 Error(s) 0 Warning(s)");
    EXPECT_EQ(result.run.texts.back(),
              "The backup failed: its records could not be written to the database (database is "
              "locked)");
    EXPECT_NE(result.log.find("Error: Creating the History record failed (database is locked). "
                              "The backup will not appear in the main Console. Its archive \"" +
                              ArchivePath("DAILY0001.vmq") + "\" was deleted"),
              std::string::npos)
        << result.log;
  }
  sqlite3_close(other);

  // A database file that cannot be written (immutable, which binds root
  // too), and one on a full file system of its own.
  const auto expectFailedWithoutArchive = [&](const UnrecordedRun& result) {
    EXPECT_NE(result.run.status, "Success");
    for (const std::string& text : result.run.texts)
      EXPECT_EQ(text.find("without errors"), std::string::npos) << text;
    EXPECT_NE(result.log.find("<E> "), std::string::npos) << result.log;
    EXPECT_TRUE(!fs::exists(dest_) || fs::is_empty(dest_)) << "the destination holds files";
  };
  if (RunCommand("chattr +i " + ShellQuote(db_.DataFile().string())).exitCode == 0) {
    SCOPED_TRACE("read-only");
    const UnrecordedRun result = runLogged();
    RunCommand("chattr -i " + ShellQuote(db_.DataFile().string()));
    expectFailedWithoutArchive(result);
    EXPECT_TRUE(Histories().empty());
    EXPECT_EQ(result.run.texts.back(),
              "Writing to the database failed (attempt to write a readonly database). The "
              "backup will not run");
  }
  // With the database free again the next run records itself whole.
  EXPECT_EQ(Run().status, "Success");
  EXPECT_EQ(Histories().size(), 1u);
  EXPECT_EQ(ArchivedFiles().size(), 6u);
  ExpectConsistent();
  db_.Exec("DELETE FROM History; DELETE FROM HistoryFiles");
  fs::remove_all(dest_);

  {
    SCOPED_TRACE("full");
    const SmallFileSystem small(db_.Folder() / "small");
    if (!small.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path dataFile = db_.Folder() / "small" / "Harnet.db";
    fs::copy_file(db_.DataFile(), dataFile);
    SetDataFile(dataFile);
    // Rows for six hundred files need far more than the room left.
    for (int i = 0; i < 600; ++i)
      MakeFile("many/a-file-with-a-rather-long-name-number-" + std::to_string(i) + ".txt", "x");
    small.Fill(100 * 1024);
    const UnrecordedRun result = runLogged();
    SetDataFile(db_.DataFile());
    fs::remove_all(tree_ / "many");
    expectFailedWithoutArchive(result);
    EXPECT_EQ(result.run.texts.back(),
              "The backup failed: its records could not be written to the database (database or "
              "disk is full)");
    const auto rows =
        RunCommand("sqlite3 " + ShellQuote("file:" + dataFile.string() + "?immutable=1") +
                   " 'SELECT COUNT(*) FROM History; SELECT COUNT(*) FROM HistoryFiles'");
    EXPECT_EQ(rows.output, "0\n0\n");
  }
}

// A run killed at each of the engine's test points, then the next run:
// records and files agree, every archive in the destination is named by a
// history and sound, none is empty, and nothing of the killed run is left.
// The killed run makes its temporary files unnamed, or named as where the
// file system cannot do without names.
TEST_F(RecordsTest, ARunKilledInAnyPhaseLeavesConsistentRecords) {
  MakeFile("big.bin", RandomBytes(1 << 20, 13));
  const std::vector<std::string> points = {"compressing:2",
                                           "archive-noted",
                                           "writing-records",
                                           "history-files-written",
                                           "run-records-before-commit",
                                           "records-written",
                                           "history-rows-half-deleted",
                                           "history-rows-deleted"};
  for (const bool named : {false, true}) {
    for (const std::string& point : points) {
      SCOPED_TRACE(point + (named ? ", named temporary files" : ""));
      StartOver();
      JobRow job;
      job.maintType = "Delete";  // older archives go after each run
      AddJob(job);
      AddFolder(tree_);
      ASSERT_EQ(Run().status, "Success");

      const auto result = RunTool(kJob, point, named);
      EXPECT_EQ(result.output.find("Status:"), std::string::npos) << result.output;
      const auto histories = Histories();
      ASSERT_FALSE(histories.empty());
      if (point == "records-written" || point.starts_with("history-rows")) {
        // Killed once the new run was recorded.
        EXPECT_EQ(histories.back()[1], ArchivePath("DAILY0002.vmq"));
      } else {
        EXPECT_EQ(histories.size(), 1u);
        EXPECT_EQ(histories[0][1], ArchivePath("DAILY0001.vmq"));
        ExpectConsistent(false);
      }

      const RunOutcome next = Run();
      EXPECT_EQ(next.status, "Success");
      ExpectConsistent();
      // The recorded run's archive is in its place; the next number follows
      // the highest one that any run took.
      if (point == "records-written") {
        EXPECT_NE(ReadFile(Histories().back()[3])
                      .find("Trace: Put the archive \"" + ArchivePath("DAILY0002.vmq") +
                            "\" of an interrupted run in its place"),
                  std::string::npos);
        EXPECT_EQ(next.archive, ArchivePath("DAILY0003.vmq"));
      }
    }
  }
}

// The destination holds the user's own files beside the archives, some of
// them named like the writer's temporary files once were, and what killed
// runs of the suite left. Ten runs later, among them runs after killed ones,
// every file of the user is there as it was, and the suite's leftovers are
// gone, except the file of a writer that is still at work and a pending
// archive that another job database's run left, which stays as it was.
TEST_F(RecordsTest, UserFilesInTheDestinationSurviveTenRunsAndLeftoversGo) {
  MakeFile("big.bin", RandomBytes(1 << 20, 23));
  JobRow job;
  job.maintType = "Delete";
  AddJob(job);
  AddFolder(tree_);
  fs::create_directories(dest_);
  const std::vector<std::string> users = {
      "WRB2024Q1",         "WRB-1.pdf",     "WRBanners",     "WRBabc123",
      "DAILY0001.vmq.txt", ".harnet-notes", "daily0007.vmq", ".harnet-ABCDEFGHIJ.part.bak"};
  for (const std::string& name : users) WriteFile(dest_ / name, "the user's " + name);
  // What killed runs left: a writer's temporary file, and an archive that
  // waited for a record that never came, which its database noted.
  WriteFile(dest_ / ".harnet-Zz9Yy8Xx7W.part", "stale");
  WriteFile(dest_ / ".harnet-DAILY0003.vmq.part", "stale");
  db_.Exec("INSERT INTO PendingArchives (PendingFile, JobId, HistoryId, FileIdentity) VALUES ('" +
           ArchivePath(".harnet-DAILY0003.vmq.part") + "', '" + kJob + "', '46000.1', '" +
           core::FileIdentityAt(ArchivePath(".harnet-DAILY0003.vmq.part")).value() + "')");
  const std::set<std::string> stale = SuiteLeftovers(dest_);
  // A writer at work in the same folder, and what another database's run
  // left there.
  platform::SetUnnamedTemporaryFiles(false);
  const platform::TPendingFile live(Slash(dest_), 0600);
  platform::SetUnnamedTemporaryFiles(true);
  const std::string theirs = ".harnet-DAILY0005.vmq.part";
  WriteFile(dest_ / theirs, "another database's");
  std::set<std::string> liveName = SuiteLeftovers(dest_);
  for (const std::string& name : stale) liveName.erase(name);
  ASSERT_EQ(liveName.size(), 2u);

  // Runs killed where they leave the most behind: named temporary files.
  const char* kills[] = {"compressing:2", "writing-records", "run-records-before-commit",
                         "records-written", "history-rows-deleted"};
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    if (run % 2 == 1) {
      RunTool(kJob, kills[run / 2], true);
    } else {
      EXPECT_EQ(Run().status, "Success");
      EXPECT_EQ(SuiteLeftovers(dest_), liveName);
      ExpectConsistent(false);
    }
    for (const std::string& name : users)
      EXPECT_EQ(ReadFile(dest_ / name), "the user's " + name) << name;
    EXPECT_EQ(ReadFile(dest_ / theirs), "another database's");
  }
}

// Removing a history killed between its statements or between its rows and
// its files: never a row without its file.
TEST_F(RecordsTest, RemovingAHistoryKilledHalfWayLeavesConsistentRecords) {
  for (const char* point : {"history-rows-half-deleted", "history-rows-deleted"}) {
    SCOPED_TRACE(point);
    StartOver();
    AddJob({});
    AddFolder(tree_);
    ASSERT_EQ(Run().status, "Success");
    ASSERT_EQ(Run().status, "Success");
    const std::string first = Histories()[0][0];
    RunTool("--remove-history " + ShellQuote(first), point);
    const bool rowsGone = std::string(point) == "history-rows-deleted";
    // Killed before the rows went: the history and its archive are whole.
    // After: the archive waits under its pending name, and no row names it.
    ExpectConsistent(!rowsGone);
    EXPECT_EQ(Histories().size(), rowsGone ? 1u : 2u);
    EXPECT_EQ(fs::exists(ArchivePath(".harnet-DAILY0001.vmq.part")), rowsGone);
    // Done again, the removal finishes; the next run of the job deletes
    // what the killed removal left.
    EXPECT_EQ(RunTool("--remove-history " + ShellQuote(first)).exitCode, 0);
    EXPECT_EQ(Histories().size(), 1u);
    EXPECT_FALSE(fs::exists(ArchivePath("DAILY0001.vmq")));
    EXPECT_EQ(Run().status, "Success");
    EXPECT_EQ(Histories().size(), 2u);
    ExpectConsistent();
  }
}

// A run killed once its records were written, before its archive took its
// name: its history names an archive that waits under its pending name.
// Restoring a file of that run puts the archive in place first, as the
// records say, and the file comes back. A pending archive that no history
// names any more (its removal was killed) is not brought back by a restore
// from an older view of the history.
TEST_F(RecordsTest, RestoringARunKilledBeforeItsArchiveTookItsNameFindsTheArchive) {
  AddJob({});
  AddFolder(tree_);
  ASSERT_EQ(Run().status, "Success");
  RunTool(kJob, "records-written");
  const std::string archive = ArchivePath("DAILY0002.vmq");
  ASSERT_EQ(Histories().back()[1], archive);
  ASSERT_FALSE(fs::exists(archive));
  const fs::path out = db_.Folder() / "out";
  fs::create_directories(out);
  const auto restore = [&](const std::string& from) {
    zip::TZarvo zip;
    core::RestoreFileFromArchive("", (tree_ / "sub/e.doc").string(), Slash(out), nullptr, zip, from,
                                 true, false);
  };

  ASSERT_NO_THROW(restore(archive));
  EXPECT_EQ(ReadFile(out / "e.doc"), "contents of sub/e.doc");
  EXPECT_TRUE(UnzipPasses(archive));
  ExpectConsistent();

  RunTool("--remove-history " + ShellQuote(Histories().back()[0]), "history-rows-deleted");
  ASSERT_EQ(Histories().size(), 1u);
  EXPECT_THROW(restore(archive), platform::Exception);
  EXPECT_FALSE(fs::exists(core::PendingArchiveName(archive)));
  ExpectConsistent();
}

// Three runs of a job with a reused archive, started together before it has
// one, again and again: every run succeeds with its archive in place and
// sound, and nothing of the suite's stays hidden, also after one more run.
TEST_F(RecordsTest, OverlappingFirstRunsOfAReusedArchiveLeaveNothingHidden) {
  MakeFile("big.bin", RandomBytes(1 << 20, 41));
  const std::string archive = ArchivePath("REUSED.vmq");
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    StartOver();
    JobRow job;
    job.maintType = "Reuse";
    job.maintFile = "REUSED";
    AddJob(job);
    AddFolder(tree_);
    for (const std::string& status : RunTogether(3)) EXPECT_EQ(status, "Success");
    const auto histories = Histories();
    EXPECT_EQ(histories.size(), 3u);
    for (const auto& history : histories) {
      EXPECT_EQ(history[1], archive);
    }
    EXPECT_TRUE(UnzipPasses(archive));
    EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
    EXPECT_EQ(Run().status, "Success");
    ExpectConsistent();
  }
}

// Two runs of a numbered job that overlap: the second starts once the first
// has chosen its archive's name, is slow to finish its archive, and is
// killed before its records are written or right after. Afterwards, and
// after one more run, no two histories name one archive, every archive is
// named by one history, and nothing of the suite's stays hidden.
TEST_F(RecordsTest, AKilledRunOverlappingAnotherOfItsJobTakesNoArchiveOfThatRun) {
  MakeFile("big.bin", RandomBytes(1 << 20, 47));
  TestPointScope testPoints;
  for (const std::string killAt : {"writing-records", "records-written"}) {
    SCOPED_TRACE(killAt);
    StartOver();
    // Only the logs of these runs tell how far they are.
    for (const auto& entry : fs::directory_iterator(logs_)) fs::remove(entry.path());
    AddJob({});
    AddFolder(tree_);
    std::once_flag started;
    std::thread second;
    TestPointAction() = [&](std::string_view point) {
      if (point != "compressing") return;
      std::call_once(started, [&] {
        second = std::thread([&] { RunTool(kJob, killAt, false, "compressing:3000"); });
        AwaitSecondRun();
      });
    };
    EXPECT_EQ(Run().status, "Success");
    TestPointAction() = nullptr;
    ASSERT_TRUE(second.joinable());
    second.join();
    ExpectEachArchiveNamedOnce();
    // Recorded before it was killed, its archive waits to be put in place.
    if (killAt != "records-written") ExpectConsistent(false);

    EXPECT_EQ(Run().status, "Success");
    ExpectEachArchiveNamedOnce();
    ExpectConsistent();
  }
}

// Two runs of a job that deletes every older archive after its run, started
// together; the first to be recorded pauses before its archive takes its
// name. The job keeps the newest run's history, and the archive left is
// the one it names.
TEST_F(RecordsTest, OverlappingRunsThatDeleteOlderArchivesKeepTheNewestRun) {
  MakeFile("big.bin", RandomBytes(1 << 20, 53));
  TestPointScope testPoints;
  JobRow job;
  job.maintType = "Delete";
  AddJob(job);
  AddFolder(tree_);
  std::atomic<bool> paused{false};
  TestPointAction() = [&](std::string_view point) {
    if (point == "records-written" && !paused.exchange(true))
      std::this_thread::sleep_for(std::chrono::seconds(3));
  };
  for (const std::string& status : RunTogether(2)) EXPECT_EQ(status, "Success");
  TestPointAction() = nullptr;
  const auto histories = Histories();
  ASSERT_EQ(histories.size(), 1u);
  EXPECT_EQ(histories[0][1], ArchivePath("DAILY0002.vmq"));
  EXPECT_TRUE(fs::exists(histories[0][3]));
  ExpectConsistent();
}

// A run that finds another run of its job at work says that it waits for
// it, and a cancel ends the wait: the run writes nothing. The run it waited
// for goes on undisturbed.
TEST_F(RecordsTest, ARunThatWaitsForAnotherRunOfItsJobSaysSoAndCanBeCancelled) {
  MakeFile("big.bin", RandomBytes(1 << 20, 59));
  TestPointScope testPoints;
  AddJob({});
  AddFolder(tree_);

  // Cancelled as soon as it says that it waits.
  class WaitingThread : public RecordingThread {
   public:
    void UpdateStatus(const std::string& text, int percent) override {
      RecordingThread::UpdateStatus(text, percent);
      if (!text.starts_with("Waiting")) return;
      Terminate();
      saidWaiting = true;
    }
    std::atomic<bool> saidWaiting{false};
  };
  std::atomic<bool> started{false};
  std::thread second;
  WaitingThread waiting;
  RunOutcome waited;
  std::atomic<bool> ended{false};
  TestPointAction() = [&](std::string_view point) {
    if (point != "compressing" || started.exchange(true)) return;
    second = std::thread([&] {
      waited = Run(&waiting);
      ended = true;
    });
    for (int i = 0; i < 1000 && !waiting.saidWaiting && !ended; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  const RunOutcome first = Run();
  TestPointAction() = nullptr;
  ASSERT_TRUE(second.joinable());
  second.join();

  EXPECT_EQ(first.status, "Success");
  EXPECT_TRUE(waited.cancelled);
  EXPECT_EQ(waited.texts,
            (std::vector<std::string>{"Initializing backup....",
                                      "Waiting for another run of this job to end...."}));
  const auto histories = Histories();
  ASSERT_EQ(histories.size(), 1u);
  EXPECT_EQ(histories[0][1], first.archive);
  ExpectConsistent();
}

// A job deleted while its run compresses, where the run's turn cannot keep
// the deletion out (a file system without locks, or another program): the
// run records nothing, since no job would show that history and nothing
// could ever delete it, and leaves no archive that no history names. It
// says why and is no success. A reused archive stays as it stood.
TEST_F(RecordsTest, ARunWhoseJobIsDeletedWhileItRunsRecordsNothing) {
  const struct {
    const char* maintenance;
    const char* archive;  // of the run before
    const char* deleted;  // what the run's log says it deleted
    const char* made;     // the archive it made, in the destination
  } cases[] = {
      {"Manual", "DAILY0001.vmq", "Its archive \"", "DAILY0002.vmq"},
      {"Reuse", "REUSED.vmq", "Its update of the archive \"", "REUSED.vmq"},
  };
  TestPointScope testPoints;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maintenance);
    StartOver();
    JobRow job;
    job.maintType = c.maintenance;
    job.maintFile = "REUSED";
    AddJob(job);
    AddFolder(tree_);
    ASSERT_EQ(Run().status, "Success");
    const std::string archive = ArchivePath(c.archive);
    const std::string before = ReadFile(archive);
    MakeFile("a.doc", "contents of a.doc, changed");
    for (const auto& entry : fs::directory_iterator(logs_)) fs::remove(entry.path());

    // Deleted as the console deletes a job whose archives the user keeps.
    std::once_flag deleted;
    TestPointAction() = [&](std::string_view point) {
      if (point != "compressing") return;
      std::call_once(deleted, [&] {
        db_.Exec(
            "DELETE FROM HistoryFiles; DELETE FROM History; DELETE FROM JobFolders; "
            "DELETE FROM BackupJobs");
      });
    };
    const RunOutcome run = Run();
    TestPointAction() = nullptr;
    EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
    for (const std::string& text : run.texts)
      EXPECT_EQ(text.find("without errors"), std::string::npos) << text;
    EXPECT_TRUE(Histories().empty());
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles"), "0");
    EXPECT_EQ(FolderNames(dest_), std::vector<std::string>{c.archive});
    EXPECT_EQ(ReadFile(archive), before);
    std::string log;
    for (const auto& entry : fs::directory_iterator(logs_)) log += ReadFile(entry.path());
    EXPECT_NE(log.find(std::string("Error: Creating the History record failed (the job ") + kJob +
                       " no longer exists). The backup will not appear in the main Console. " +
                       c.deleted + ArchivePath(c.made) + "\" was deleted"),
              std::string::npos)
        << log;
  }
}

// A run of a job with a reused archive, killed at each point where a run
// can die, after a run that archived other contents of one file: the
// archive holds what the newest recorded run describes. A run killed once
// it was recorded leaves the archive's successor, which a restore puts in
// place before it reads; the next run settles whatever is left.
TEST_F(RecordsTest, AKilledRunLeavesAReusedArchiveAsItsNewestRecordedRunDescribes) {
  MakeFile("big.bin", RandomBytes(1 << 20, 43));
  const std::string archive = ArchivePath("WEEKLY.vmq");
  const fs::path changing = tree_ / "c.txt";
  const std::string killedContents = "c.txt as the run that is killed finds it";
  const auto expectNewestRunHeld = [&] {
    const std::string recorded =
        db_.Scalar("SELECT FileSize FROM HistoryFiles WHERE FileName = 'c.txt' AND HistoryId = '" +
                   LatestHistoryId() + "'");
    const auto held =
        RunCommand("unzip -p " + ShellQuote(archive) + " " + ShellQuote(changing.string()));
    EXPECT_EQ(std::stod(recorded), static_cast<double>(held.output.size())) << held.output;
  };
  const std::vector<std::string> points = {"compressing:2",
                                           "writer-set-up",
                                           "writing-records",
                                           "history-files-written",
                                           "run-records-before-commit",
                                           "records-written"};
  for (const bool named : {false, true}) {
    for (const std::string& point : points) {
      SCOPED_TRACE(point + (named ? ", named temporary files" : ""));
      StartOver();
      JobRow job;
      job.maintType = "Reuse";
      job.maintFile = "WEEKLY";
      AddJob(job);
      AddFolder(tree_);
      MakeFile("c.txt", "short");
      ASSERT_EQ(Run().status, "Success");
      MakeFile("c.txt", killedContents);

      const auto result = RunTool(kJob, point, named);
      EXPECT_EQ(result.output.find("Status:"), std::string::npos) << result.output;
      const bool recorded = point == "records-written";
      EXPECT_EQ(Histories().size(), recorded ? 2u : 1u);
      if (recorded) {
        const fs::path out = db_.Folder() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        zip::TZarvo zip;
        ASSERT_NO_THROW(core::RestoreFileFromArchive("", changing.string(), Slash(out), nullptr,
                                                     zip, archive, true, false));
        EXPECT_EQ(ReadFile(out / "c.txt"), killedContents);
      }
      expectNewestRunHeld();
      ExpectConsistent(false);

      EXPECT_EQ(Run().status, "Success");
      expectNewestRunHeld();
      ExpectConsistent();
    }
  }
}

// Whether the archive holds every file that the run's history lists.
bool HoldsEveryFileOf(const std::string& archive,
                      const std::vector<std::vector<std::string>>& files) {
  const auto listing = RunCommand("unzip -Z1 " + ShellQuote(archive));
  std::set<std::string> entries;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);)
    entries.insert(line.starts_with("/") ? line : "/" + line);
  for (const auto& file : files) {
    if (!entries.contains(file[0])) {
      ADD_FAILURE() << archive << " lacks " << file[0];
      return false;
    }
  }
  return true;
}

// The rename that puts a recorded run's archive in place is refused, as an
// immutable archive or one that another client holds open on a network
// share refuses it. The run is no success, in its history and in its job,
// nor does it count as archived (the console's bar stays short of full),
// and its archive waits under its pending name. While the refusal lasts, a
// run of a reused archive builds nothing on the archive that the waiting
// update replaces: it fails and says why. Once the rename goes through,
// every file that a successful history lists is in its archive, and
// nothing of the suite's is left over.
TEST_F(RecordsTest, AnArchiveThatCannotTakeItsPlaceIsNoSuccessAndNothingBuildsOnWhatItReplaces) {
  struct Case {
    const char* maintenance;
    int error;
  };
  for (const Case& test : {Case{"Reuse", EPERM}, Case{"Reuse", EBUSY}, Case{"Manual", EACCES}}) {
    SCOPED_TRACE(std::string(test.maintenance) + ", " + std::strerror(test.error));
    StartOver();
    JobRow job;
    job.maintType = test.maintenance;
    job.maintFile = "WEEKLY";
    AddJob(job);
    AddFolder(tree_);
    const bool reuse = job.maintType == "Reuse";
    const std::string archive = ArchivePath(reuse ? "WEEKLY.vmq" : "DAILY0002.vmq");
    if (reuse) {
      ASSERT_EQ(Run().status, "Success");
    }
    const std::string before = reuse ? ReadFile(archive) : std::string();

    MakeFile("new1.txt", "first new file");
    {
      const testsupport::RenameFault refused(archive, test.error);
      if (!reuse) {
        ASSERT_EQ(Run().status, "Success");  // DAILY0001.vmq
      }
      const RunOutcome run = Run();
      EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
      EXPECT_FALSE(run.archived);
      ASSERT_FALSE(run.texts.empty());
      EXPECT_EQ(run.texts.back(), "The backup completed with errors: 1 Error(s) 0 Warning(s)");
      EXPECT_EQ(Histories().back()[2], "1 Error(s) 0 Warning(s)");
      EXPECT_EQ(db_.Scalar("SELECT LastResult FROM BackupJobs"), "1 Error(s) 0 Warning(s)");
      EXPECT_EQ(SuiteLeftovers(dest_).size(), 1u);
      if (reuse) {
        EXPECT_EQ(ReadFile(archive), before);
      }
      EXPECT_NE(ReadFile(Histories().back()[3]).find(std::strerror(test.error)), std::string::npos);

      MakeFile("new2.txt", "second new file");
      const RunOutcome next = Run();
      const std::string log = ReadFile(Histories().back()[3]);
      if (reuse) {
        EXPECT_EQ(next.status, "1 Error(s) 0 Warning(s)");
        EXPECT_EQ(next.archive, "None");
        EXPECT_NE(log.find("Error: The archive \"" + archive + "\" was not updated: the update"),
                  std::string::npos)
            << log;
        EXPECT_EQ(ReadFile(archive), before);
      } else {
        // A new archive builds on none: only the recorded one still waits.
        EXPECT_EQ(next.status, "Success");
        EXPECT_NE(log.find("Warning: The archive \"" + core::PendingArchiveName(archive) +
                           "\" of an interrupted run was kept: it could not take its name"),
                  std::string::npos)
            << log;
      }
      EXPECT_EQ(SuiteLeftovers(dest_).size(), 1u);
    }

    MakeFile("new3.txt", "third new file");
    const RunOutcome placed = Run();
    EXPECT_EQ(placed.status, "Success");
    EXPECT_TRUE(placed.archived);
    for (const auto& history : Histories()) {
      if (history[2] != "Success") continue;
      EXPECT_TRUE(HoldsEveryFileOf(
          history[1], db_.Rows("SELECT Folder || FileName FROM HistoryFiles WHERE HistoryId = '" +
                               history[0] + "'")))
          << history[0];
    }
    EXPECT_TRUE(HoldsEveryFileOf(
        archive, {{(tree_ / "new1.txt").string()}, {(tree_ / "new2.txt").string()}}));
    ExpectConsistent();
  }
}

// Two recorded updates of one reused archive wait, the second built on the
// archive without the first (as an earlier version of the suite let a run
// do). Only the newest run's takes the archive's place, and the other goes.
// The newer run is the later one, or, of two in one second, the one whose
// row was written last. The newer update is the one that the folder lists
// first, and then the one it lists last, so that the folder's order cannot
// decide.
TEST_F(RecordsTest, OfSeveralRecordedUpdatesOfAnArchiveOnlyTheNewestRunsTakesItsPlace) {
  for (const auto& [oneSecond, listedFirst] : {std::pair{false, true}, std::pair{false, false},
                                               std::pair{true, true}, std::pair{true, false}}) {
    SCOPED_TRACE(std::string(oneSecond ? "in one second" : "by date") +
                 (listedFirst ? ", listed first" : ", listed last"));
    StartOver();
    fs::remove(tree_ / "first.txt");
    fs::remove(tree_ / "second.txt");
    JobRow job;
    job.maintType = "Reuse";
    job.maintFile = "WEEKLY";
    AddJob(job);
    AddFolder(tree_);
    const std::string archive = ArchivePath("WEEKLY.vmq");
    ASSERT_EQ(Run().status, "Success");

    MakeFile("first.txt", "the first update's");
    RunTool(kJob, "records-written");
    ASSERT_EQ(SuiteLeftovers(dest_).size(), 1u);
    const fs::path first = dest_ / *SuiteLeftovers(dest_).begin();
    const fs::path aside = db_.Folder() / "aside";
    fs::rename(first, aside);
    MakeFile("second.txt", "the second update's");
    RunTool(kJob, "records-written");
    fs::rename(aside, first);
    ASSERT_EQ(SuiteLeftovers(dest_).size(), 2u);

    fs::path newer;
    for (const auto& entry : fs::directory_iterator(dest_)) {
      if (!core::IsPendingArchiveName(entry.path().filename().string())) continue;
      newer = entry.path();
      if (listedFirst) break;
    }
    const std::string id(core::RunOfPendingName(newer.filename().string()));
    if (oneSecond) {
      db_.Exec(
          "UPDATE History SET RunDate = '2026-03-01 10:00:00'; CREATE TEMP TABLE Moved AS "
          "SELECT * FROM History WHERE HistoryId = '" +
          id + "'; DELETE FROM History WHERE HistoryId = '" + id +
          "'; INSERT INTO History SELECT * FROM Moved; DROP TABLE Moved");
    } else {
      db_.Exec("UPDATE History SET RunDate = CASE HistoryId WHEN '" + id +
               "' THEN '2026-03-02 10:00:00' ELSE '2026-03-01 10:00:00' END");
    }
    const std::string winner = ReadFile(newer);
    {
      platform::Connection connection(db_.ConnectionString());
      core::SettlePendingArchives(Slash(dest_), connection, nullptr);
    }
    EXPECT_EQ(ReadFile(archive), winner);
    EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
  }
}

// A file of the user's whose name looks like the pending update of an
// archive, with the id of a real run in it: that run names another archive
// (or the same name in another folder), so the file is no update. Runs and
// settling leave it, and the user's file of the name it looks like, as
// they were.
TEST_F(RecordsTest, AUsersFileNamedLikeAPendingUpdateIsLeftAsItIs) {
  JobRow job;
  job.maintType = "Reuse";
  job.maintFile = "WEEKLY";
  AddJob(job);
  AddFolder(tree_);
  ASSERT_EQ(Run().status, "Success");
  const std::string run = Histories()[0][0];
  const fs::path other = db_.Folder() / "other";
  fs::create_directories(other);
  const std::vector<fs::path> users = {
      dest_ / "notes.vmq", core::PendingArchiveName(ArchivePath("notes.vmq"), run),
      other / "WEEKLY.vmq", core::PendingArchiveName((other / "WEEKLY.vmq").string(), run)};
  for (const fs::path& file : users) WriteFile(file, "the user's " + file.string());

  MakeFile("new.txt", "a new file");
  EXPECT_EQ(Run().status, "Success");
  {
    platform::Connection connection(db_.ConnectionString());
    core::SettlePendingArchives(Slash(dest_), connection, nullptr);
    core::SettlePendingArchives(Slash(other), connection, nullptr);
  }
  core::SettleArchiveBeforeUse((other / "WEEKLY.vmq").string(), db_.ConnectionString(), nullptr);
  for (const fs::path& file : users) EXPECT_EQ(ReadFile(file), "the user's " + file.string());
  EXPECT_EQ(Run().status, "Success");
  for (const fs::path& file : users) EXPECT_EQ(ReadFile(file), "the user's " + file.string());
}

// A reused archive whose name holds a folder ("sub/notes") lies in a
// subfolder of the destination. A run killed once it was recorded leaves
// its update waiting there; the next run, which finds another file
// changed, puts that update in place before it builds on the archive, and
// a run of another job into the subfolder then finds nothing to put over
// it. The archive holds every file as the newest run recorded it, and
// nothing of the suite's is left in the subfolder.
TEST_F(RecordsTest, AReusedArchiveInASubfolderIsSettledWhereItLies) {
  const fs::path sub = dest_ / "sub";
  fs::create_directories(sub);
  const std::string archive = (sub / "notes.vmq").string();
  JobRow job;
  job.maintType = "Reuse";
  job.maintFile = "sub/notes";
  AddJob(job);
  AddFolder(tree_);
  ASSERT_EQ(Run().status, "Success");
  ASSERT_TRUE(fs::exists(archive));
  MakeFile("c.txt", "c.txt as the run that is killed finds it");
  RunTool(kJob, "records-written");
  ASSERT_EQ(SuiteLeftovers(sub).size(), 1u);
  MakeFile("a.doc", "a.doc as the next run finds it, longer than before");
  ASSERT_EQ(Run().status, "Success");

  JobRow other;
  other.id = "46000.6000000000002";
  other.base = "OTHER";
  other.dest = sub;
  AddJob(other);
  db_.AddJobFolder(other.id, Slash(tree_ / "sub"));
  EXPECT_EQ(core::TBackup(other.id, nullptr).Status(), "Success");

  const std::string newest =
      db_.Scalar("SELECT HistoryId FROM History WHERE JobId = '" + std::string(kJob) +
                 "' ORDER BY RunDate DESC, rowid DESC LIMIT 1");
  const auto files =
      db_.Rows("SELECT Folder || FileName FROM HistoryFiles WHERE HistoryId = '" + newest + "'");
  ASSERT_EQ(files.size(), 6u);
  for (const auto& file : files)
    EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(archive) + " " + ShellQuote(file[0])).output,
              ReadFile(file[0]))
        << file[0];
  EXPECT_TRUE(UnzipPasses(archive));
  EXPECT_EQ(SuiteLeftovers(sub), std::set<std::string>{});
}

// A reused archive whose name holds a subfolder that does not exist yet,
// in a destination that does or does not: the first run makes the folder
// as it makes a missing destination, and its archive lies in it. A file
// standing where the folder would be is named with the system's reason,
// and the run records no archive.
TEST_F(RecordsTest, AReusedArchiveInAMissingSubfolderMakesTheFolder) {
  const std::string archive = ArchivePath("sub/notes.vmq");
  for (const bool destination : {true, false}) {
    SCOPED_TRACE(destination ? "the destination stands" : "no destination either");
    StartOver();
    if (destination) fs::create_directories(dest_);
    JobRow job;
    job.maintType = "Reuse";
    job.maintFile = "sub/notes";
    AddJob(job);
    AddFolder(tree_);
    const RunOutcome run = Run();
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.archive, archive);
    EXPECT_TRUE(fs::exists(archive) && UnzipPasses(archive));
    EXPECT_EQ(ArchivedFiles().size(), 6u);
    MakeFile("a.doc", "a.doc as the second run finds it");
    EXPECT_EQ(Run().status, "Success");
    EXPECT_EQ(
        RunCommand("unzip -p " + ShellQuote(archive) + " " + ShellQuote((tree_ / "a.doc").string()))
            .output,
        "a.doc as the second run finds it");
    EXPECT_EQ(SuiteLeftovers(dest_ / "sub"), std::set<std::string>{});
  }

  StartOver();
  fs::create_directories(dest_);
  WriteFile(dest_ / "sub", "the user's file");
  JobRow job;
  job.maintType = "Reuse";
  job.maintFile = "sub/notes";
  AddJob(job);
  AddFolder(tree_);
  const RunOutcome run = Run();
  EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
  EXPECT_EQ(run.archive, "None");
  const std::string log = ReadFile(Histories().back()[3]);
  EXPECT_NE(log.find("Error: Creating the archive filename failed: Creating destination path "
                     "caused an error (Not a directory)"),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadFile(dest_ / "sub"), "the user's file");
}

// A job that numbered its archives and now reuses one in a subfolder: what
// its killed numbered runs left in the destination itself is settled by its
// next run, although that run's archive lies in the subfolder. A recorded
// run's archive takes its name; an unrecorded one goes, and so does its note.
TEST_F(RecordsTest, ARunWhoseArchiveLiesInASubfolderSettlesTheDestinationToo) {
  for (const std::string point : {"run-records-before-commit", "records-written"}) {
    SCOPED_TRACE(point);
    StartOver();
    AddJob({});
    AddFolder(tree_);
    RunTool(kJob, point);
    ASSERT_EQ(SuiteLeftovers(dest_).size(), 1u);
    SetJob("MaintType = 'Reuse', MaintFileNme = 'sub/notes'");
    EXPECT_EQ(Run().status, "Success");
    EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
    EXPECT_EQ(fs::exists(ArchivePath("DAILY0001.vmq")), point == "records-written");
    ExpectConsistent();
  }
}

// A settling killed once it deleted the archive that a killed run left
// unrecorded, before it forgot the note of it: the job's next run forgets
// that note, also when it names its archive otherwise (its base name was
// changed meanwhile), and nothing of the suite's is left.
TEST_F(RecordsTest, ASettlingKilledHalfWayLeavesNoNoteBehind) {
  AddJob({});
  AddFolder(tree_);
  RunTool(kJob, "run-records-before-commit");
  ASSERT_EQ(
      SuiteLeftovers(dest_),
      std::set<std::string>{
          fs::path(core::PendingArchiveName(ArchivePath("DAILY0001.vmq"))).filename().string()});
  RunTool(kJob, "unnamed-archive-deleted");
  EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM PendingArchives"), "1");
  SetJob("FileName = 'WEEKLY'");
  EXPECT_EQ(Run().status, "Success");
  ExpectConsistent();
}

// A run killed before its records leaves its archive pending; the user
// renames the folder and points the job at the new name. The job's next
// run there knows the leftover as its own database's and deletes it, and
// no warning says otherwise.
TEST_F(RecordsTest, ALeftoverInAFolderRenamedSinceGoesWithTheJobsNextRun) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    StartOver();
    fs::remove_all(db_.Folder() / "renamed");
    AddJob({});
    AddFolder(tree_);
    RunTool(kJob, "run-records-before-commit", named);
    ASSERT_EQ(SuiteLeftovers(dest_).size(), 1u);
    const fs::path renamed = db_.Folder() / "renamed";
    fs::rename(dest_, renamed);
    SetJob("Path = '" + Slash(renamed) + "'");

    const RunOutcome run = Run();
    EXPECT_EQ(run.status, "Success");
    EXPECT_EQ(run.archive, Slash(renamed) + "DAILY0001.vmq");
    EXPECT_EQ(SuiteLeftovers(renamed), std::set<std::string>{});
    const std::string log = ReadFile(Histories().back()[3]);
    EXPECT_EQ(log.find("was kept"), std::string::npos);
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM PendingArchives"), "0");
  }
}

// The note of a complete archive cannot be written (a full disk under the
// database): the run fails with that one error, and the archive, a new one
// or a reused archive's update, goes before it takes any name.
TEST_F(RecordsTest, AnArchiveThatCannotBeNotedTakesNoName) {
  for (const char* maintenance : {"Manual", "Reuse"}) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(maintenance) + (named ? ", named temporary files" : ""));
      StartOver();
      db_.Exec("DROP TRIGGER IF EXISTS NoNotes");
      JobRow job;
      job.maintType = maintenance;
      job.maintFile = "WEEKLY";
      AddJob(job);
      AddFolder(tree_);
      const bool reuse = job.maintType == "Reuse";
      if (reuse) {
        ASSERT_EQ(Run().status, "Success");
      }
      const std::string before = reuse ? ReadFile(ArchivePath("WEEKLY.vmq")) : "";
      db_.Exec(
          "CREATE TRIGGER NoNotes BEFORE INSERT ON PendingArchives BEGIN SELECT "
          "RAISE(ABORT, 'database or disk is full'); END");
      platform::SetUnnamedTemporaryFiles(!named);
      const RunOutcome run = Run();
      platform::SetUnnamedTemporaryFiles(true);
      db_.Exec("DROP TRIGGER NoNotes");
      EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
      EXPECT_EQ(Histories().back()[1], reuse ? ArchivePath("WEEKLY.vmq") : "None");
      const std::string log = ReadFile(Histories().back()[3]);
      EXPECT_NE(log.find("Error: Noting the new archive"), std::string::npos);
      EXPECT_NE(log.find("database or disk is full"), std::string::npos);
      EXPECT_EQ(log.find("undefined error"), std::string::npos);
      if (reuse) {
        EXPECT_EQ(ReadFile(ArchivePath("WEEKLY.vmq")), before);
      }
      ExpectConsistent();
    }
  }
}

// A note written by an earlier version of the suite says only a name, which
// another job database may have taken: the file under it is kept, with the
// warning, and the note goes once nothing stands under its name. Of the
// notes of a job that name no file, a run forgets those whose folder stands
// without their file, and the job's deletion those whose folder is gone or
// is another folder now; a note of another job stays.
TEST_F(RecordsTest, NotesActOnlyOnTheVeryFileTheyNoted) {
  AddJob({});
  AddFolder(tree_);
  fs::create_directories(dest_);
  const std::string pending = ArchivePath(".harnet-DAILY0003.vmq.part");
  WriteFile(pending, "noted by an earlier version");
  db_.Exec("INSERT INTO PendingArchives (PendingFile, JobId, HistoryId) VALUES ('" + pending +
           "', '" + kJob + "', '46000.1')");
  EXPECT_EQ(Run().status, "Success");
  EXPECT_EQ(ReadFile(pending), "noted by an earlier version");
  EXPECT_NE(ReadFile(Histories().back()[3])
                .find("Warning: The archive \"" + pending +
                      "\" was kept: no note of this job database names it"),
            std::string::npos);
  fs::remove(pending);
  EXPECT_EQ(Run().status, "Success");
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM PendingArchives"), "0");

  const fs::path gone = db_.Folder() / "gone";
  const fs::path replaced = db_.Folder() / "replaced";
  fs::create_directories(gone);
  fs::create_directories(replaced);
  const std::string standing = ArchivePath(".harnet-DAILY0009.vmq.part");
  WriteFile(standing, "a pending archive");
  const auto note = [&](const std::string& file, const std::string& job, const std::string& id) {
    db_.Exec("INSERT INTO PendingArchives VALUES ('" + file + "', '" + job + "', '46000.2', '" +
             id + "', '" + core::FolderIdentityAt(platform::ExtractFilePath(file)).value() + "')");
  };
  const std::string stray = "1:2:3:4.5";
  note(Slash(gone) + ".harnet-DAILY0001.vmq.part", kJob, stray);
  note(Slash(replaced) + ".harnet-DAILY0002.vmq.part", kJob, stray);
  note(ArchivePath(".harnet-DAILY0004.vmq.part"), kJob, stray);
  note(standing, kJob, core::FileIdentityAt(standing).value());
  note(ArchivePath(".harnet-DAILY0005.vmq.part"), "46000.9", stray);
  fs::remove_all(gone);
  // Made while the first stands, so that it cannot be given its inode.
  fs::rename(replaced, db_.Folder() / "replaced-before");
  fs::create_directories(replaced);
  fs::remove_all(db_.Folder() / "replaced-before");
  const std::string notes = "SELECT PendingFile FROM PendingArchives ORDER BY PendingFile";
  const std::vector<std::vector<std::string>> inFoldersGone = {
      {Slash(gone) + ".harnet-DAILY0001.vmq.part"},
      {Slash(replaced) + ".harnet-DAILY0002.vmq.part"}};
  platform::Connection connection(db_.ConnectionString());
  core::ForgetStrayPendingArchiveNotes(kJob, connection, core::TStrayNotes::InStandingFolders);
  auto kept = inFoldersGone;
  kept.push_back({ArchivePath(".harnet-DAILY0005.vmq.part")});
  kept.push_back({standing});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(db_.Rows(notes), kept);
  core::ForgetStrayPendingArchiveNotes(kJob, connection, core::TStrayNotes::All);
  EXPECT_EQ(db_.Rows(notes), (std::vector<std::vector<std::string>>{
                                 {ArchivePath(".harnet-DAILY0005.vmq.part")}, {standing}}));
}

// A second job database whose runs write into the fixture's destination,
// as another user's do into a folder that both share.
class SharedFolderTest : public RecordsTest {
 protected:
  static constexpr char kTheirJob[] = "46000.7000000000003";

  SharedFolderTest()
      : theirTree_(db_.Folder() / "theirs"), theirRegistry_(db_.Folder() / "theirs.reg") {
    fs::create_directories(theirTree_);
    WriteFile(theirTree_ / "x.txt", "their own file");
    fs::copy_file(db_.Folder() / "registry.reg", theirRegistry_);
    const testsupport::ScopedEnv theirStore("HARNET_REGISTRY", theirRegistry_.string());
    SetDataFile(theirs_.DataFile());
  }

  // Runs a job of the other database in this process.
  RunOutcome RunTheirs() {
    SetDataFile(theirs_.DataFile());
    RecordingThread thread;
    const core::TBackup backup(kTheirJob, &thread);
    SetDataFile(db_.DataFile());
    return {backup.Status(), backup.ArchiveFile(), backup.Cancelled(), thread.texts};
  }

  // Every "Success" history of the database restores, from the archive it
  // names, each file as its run recorded it, but where a later run of the
  // same (reused) archive recorded that file again.
  void ExpectSuccessesRestore(const TestJobDatabase& db) {
    SetDataFile(db.DataFile());
    const auto files = db.Rows(
        "SELECT h.ArchiveFile, f.Folder || f.FileName, f.FileSize FROM History h JOIN "
        "HistoryFiles f USING (HistoryId) WHERE h.Status = 'Success' AND NOT EXISTS (SELECT 1 "
        "FROM History l JOIN HistoryFiles g USING (HistoryId) WHERE l.ArchiveFile = "
        "h.ArchiveFile AND g.Folder = f.Folder AND g.FileName = f.FileName AND (l.RunDate > "
        "h.RunDate OR (l.RunDate = h.RunDate AND l.rowid > h.rowid)))");
    EXPECT_FALSE(files.empty());
    const fs::path out = db_.Folder() / "restored";
    for (const auto& file : files) {
      fs::remove_all(out);
      fs::create_directories(out);
      zip::TZarvo zip;
      EXPECT_NO_THROW(
          core::RestoreFileFromArchive("", file[1], Slash(out), nullptr, zip, file[0], true, false))
          << file[1] << " from " << file[0];
      const fs::path restored = out / fs::path(file[1]).filename();
      EXPECT_TRUE(fs::exists(restored) &&
                  static_cast<double>(fs::file_size(restored)) == std::stod(file[2]))
          << file[1] << " from " << file[0] << " is not as recorded";
    }
    SetDataFile(db_.DataFile());
  }

  // runjob on the other database, killed at a test point when one is given.
  testsupport::CommandResult RunTheirTool(const std::string& arguments,
                                          const std::string& killAt = "") const {
    const std::string runjob = ShellQuote((testsupport::BinaryDir() / "bin" / "runjob").string());
    const std::string kill = killAt.empty() ? "" : " HARNET_TEST_KILL_AT=" + ShellQuote(killAt);
    return RunCommand("HARNET_REGISTRY=" + ShellQuote(theirRegistry_.string()) +
                      " XDG_CONFIG_HOME=" + ShellQuote((db_.Folder() / "config").string()) + kill +
                      " " + runjob + " " + arguments);
  }

  // Gives the files of both databases other sizes than any run recorded
  // before, so that an archive restores a file as its own run recorded it
  // only when it is that run's archive.
  void ChangeFiles() {
    ++generation_;
    MakeFile("c.txt", std::string(static_cast<std::size_t>(generation_), 'c'));
    WriteFile(theirTree_ / "x.txt", std::string(static_cast<std::size_t>(generation_), 'x'));
  }

  // No two histories of either database name one numbered archive.
  void ExpectNumberedArchivesNamedOnce(const std::string& reused) const {
    std::multiset<std::string> named;
    for (const TestJobDatabase* db : {&db_, &theirs_})
      for (const auto& row : db->Rows("SELECT ArchiveFile FROM History"))
        if (row[0] != "None" && row[0] != reused) named.insert(row[0]);
    for (const std::string& archive : named) EXPECT_EQ(named.count(archive), 1u) << archive;
  }

  TestJobDatabase theirs_;
  fs::path theirTree_;
  // The other database's settings store, for runjob.
  fs::path theirRegistry_;
  int generation_ = 0;
};

// A run of the first database is killed once it is recorded, before its
// new archive took its number (or its update replaced the reused archive),
// or a removal of its first run once the rows are gone, before the archive
// that it set aside is deleted. A run of the other database into the same
// folder, with another base name or with the same one, leaves what it
// left, and says so; the first database's next run settles it. Every
// successful history of each database restores its files from the archive
// it names, and no two histories name one numbered archive.
TEST_F(SharedFolderTest, ARunOfAnotherDatabaseLeavesWhatAKilledRunLeftInTheFolder) {
  struct Case {
    const char* maintenance;
    const char* theirBase;
    bool removal;
  } cases[] = {{"Manual", "Beta", false},
               {"Manual", "Alpha", false},
               {"Reuse", "Beta", false},
               {"Manual", "Beta", true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.maintenance) + ", theirs named " + test.theirBase +
                 (test.removal ? ", a removal killed" : ", a run killed"));
    StartOver();
    theirs_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History; DELETE FROM "
        "HistoryFiles");
    JobRow mine;
    mine.base = "Alpha";
    mine.maintType = test.maintenance;
    mine.maintFile = "Alpha";
    AddJob(mine);
    AddFolder(tree_);
    JobRow their;
    their.id = kTheirJob;
    their.base = test.theirBase;
    AddJob(their, &theirs_);
    theirs_.AddJobFolder(kTheirJob, Slash(theirTree_));
    const bool reuse = mine.maintType == "Reuse";
    MakeFile("c.txt", "short");
    if (reuse || test.removal) {
      ASSERT_EQ(Run().status, "Success");
    }
    MakeFile("c.txt", "c.txt as the run that is killed finds it");
    if (test.removal) {
      ASSERT_EQ(Run().status, "Success");
      RunTool("--remove-history " + ShellQuote(Histories()[0][0]), "history-rows-deleted");
    } else {
      RunTool(kJob, "records-written");
    }
    ASSERT_EQ(SuiteLeftovers(dest_).size(), 1u);
    const std::string left = *SuiteLeftovers(dest_).begin();

    EXPECT_EQ(RunTheirs().status, "Success");
    EXPECT_TRUE(fs::exists(dest_ / left));
    const std::string theirLog = ReadFile(theirs_.Scalar("SELECT LogFile FROM History"));
    EXPECT_NE(theirLog.find("Warning: The archive \"" + ArchivePath(left) +
                            "\" was kept: no note of this job database names it"),
              std::string::npos)
        << theirLog;
    ExpectSuccessesRestore(db_);
    ExpectSuccessesRestore(theirs_);
    ExpectNumberedArchivesNamedOnce(ArchivePath("Alpha.vmq"));

    MakeFile("a.doc", "a.doc as the next run finds it, longer than before");
    EXPECT_EQ(Run().status, "Success");
    ExpectSuccessesRestore(db_);
    ExpectSuccessesRestore(theirs_);
    ExpectNumberedArchivesNamedOnce(ArchivePath("Alpha.vmq"));
    EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
  }
}

// While a run of the first database compresses, a run of the other one
// with the same base name places its archive under the pending name that
// the first one chose. The first run takes the next number, and keeps no
// note that names the other's file, also when it is killed before its
// records are written: neither it nor the next run deletes that file.
TEST_F(SharedFolderTest, ANameThatAnotherDatabasesRunTakesMeanwhileIsLeftToIt) {
  MakeFile("big.bin", RandomBytes(1 << 20, 61));
  const fs::path theirs = dest_ / ".harnet-Alpha0001.vmq.part";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed before its records" : "recorded");
    StartOver();
    for (const auto& entry : fs::directory_iterator(logs_)) fs::remove(entry.path());
    JobRow mine;
    mine.base = "Alpha";
    AddJob(mine);
    AddFolder(tree_);
    if (killed) {
      std::thread run(
          [&] { RunTool(kJob, "run-records-before-commit", false, "compressing:3000"); });
      bool compressing = false;
      for (int i = 0; i < 1000 && !compressing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& entry : fs::directory_iterator(logs_))
          compressing |=
              ReadFile(entry.path()).find("Trace: Performing compression") != std::string::npos;
      }
      WriteFile(theirs, "their archive");
      run.join();
      ASSERT_TRUE(compressing);
      ASSERT_TRUE(fs::exists(dest_ / ".harnet-Alpha0002.vmq.part"));
    } else {
      TestPointScope testPoints;
      std::once_flag placed;
      TestPointAction() = [&](std::string_view point) {
        if (point == "compressing")
          std::call_once(placed, [&] { WriteFile(theirs, "their archive"); });
      };
      const RunOutcome run = Run();
      EXPECT_EQ(run.status, "Success");
      EXPECT_EQ(run.archive, ArchivePath("Alpha0002.vmq"));
      EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM PendingArchives"), "0");
    }
    EXPECT_EQ(Run().status, "Success");
    ASSERT_TRUE(fs::exists(theirs));
    EXPECT_EQ(ReadFile(theirs), "their archive");
    EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{theirs.filename().string()});
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM PendingArchives"), "0");
    ExpectSuccessesRestore(db_);
    ExpectNumberedArchivesNamedOnce("");
  }
}

// A run of the first database's job in its own process that stops the
// first time it reports how far it has compressed, until it is let go; let
// go at the latest when the object goes.
class PausedRun {
 public:
  PausedRun(fs::path resume, const std::function<void(const fs::path&)>& start)
      : resume_(std::move(resume)) {
    const fs::path paused = resume_.string() + ".paused";
    fs::remove(resume_);
    fs::remove(paused);
    run_ = std::thread([start, resume = resume_] { start(resume); });
    for (int i = 0; i < 3000 && !fs::exists(paused); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(paused)) << "the run never paused";
  }
  ~PausedRun() { Resume(); }
  PausedRun(const PausedRun&) = delete;
  PausedRun& operator=(const PausedRun&) = delete;

  void Resume() {
    if (!run_.joinable()) return;
    WriteFile(resume_, "");
    run_.join();
  }

 private:
  fs::path resume_;
  std::thread run_;
};

// Two job databases number archives of one base name in one folder. The
// first one's run pauses or is killed while it compresses, the other's runs
// to its end or is killed between its records and its archive's rename,
// another job of the first database runs in the folder, and then each
// database runs again. No archive is named by the histories of both, and
// every "Success" history gives, from the archive it names, its own files
// as its run recorded them; nothing of the suite's is left once both ran.
TEST_F(SharedFolderTest, TwoDatabasesNumberingOneBaseNameNeverShareAnArchive) {
  static constexpr char kOtherJob[] = "46000.5000000000009";
  MakeFile("big.bin", RandomBytes(1 << 20, 67));
  const auto runTheirTool = [this](const std::string& killAt) {
    SetDataFile(theirs_.DataFile());
    RunTool(kTheirJob, killAt);
    SetDataFile(db_.DataFile());
  };
  const auto pause = [this](const std::string& killAt) {
    return std::make_unique<PausedRun>(db_.Folder() / "resume",
                                       [this, killAt](const fs::path& resume) {
                                         RunTool(kJob, killAt, false, "compressing:120000", resume);
                                       });
  };
  const auto runOtherJob = [] {
    RecordingThread thread;
    const core::TBackup backup(kOtherJob, &thread);
    return backup.Status();
  };
  enum class Mine { PausedThenKilledAfterItsRecords, KilledCompressing, PausedThenGoingOn };
  for (const Mine mine :
       {Mine::PausedThenKilledAfterItsRecords, Mine::KilledCompressing, Mine::PausedThenGoingOn}) {
    SCOPED_TRACE(static_cast<int>(mine));
    StartOver();
    theirs_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History; DELETE FROM "
        "HistoryFiles; DELETE FROM PendingArchives");
    db_.Exec("DELETE FROM PendingArchives");
    JobRow job;
    job.base = "Alpha";
    AddJob(job);
    AddFolder(tree_);
    JobRow other;
    other.id = kOtherJob;
    other.base = "Beta";
    AddJob(other);
    db_.AddJobFolder(kOtherJob, Slash(tree_ / "sub"));
    JobRow their;
    their.id = kTheirJob;
    their.base = "Alpha";
    AddJob(their, &theirs_);
    theirs_.AddJobFolder(kTheirJob, Slash(theirTree_));

    if (mine == Mine::PausedThenKilledAfterItsRecords) {
      const auto paused = pause("records-written");
      EXPECT_EQ(RunTheirs().status, "Success");
      paused->Resume();
    } else {
      std::unique_ptr<PausedRun> paused;
      if (mine == Mine::KilledCompressing)
        RunTool(kJob, "compressing:2");
      else
        paused = pause("");
      runTheirTool("records-written");
      EXPECT_EQ(runOtherJob(), "Success");
      if (paused) paused->Resume();
    }
    ExpectNumberedArchivesNamedOnce("");
    ExpectSuccessesRestore(db_);
    ExpectSuccessesRestore(theirs_);

    MakeFile("a.doc", "a.doc as the next runs find it");
    EXPECT_EQ(Run().status, "Success");
    EXPECT_EQ(RunTheirs().status, "Success");
    ExpectNumberedArchivesNamedOnce("");
    ExpectSuccessesRestore(db_);
    ExpectSuccessesRestore(theirs_);
    EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});
  }
}

// The kill points of a run and of a removal of the first database, each
// with a run of the other database numbering the same base name in the
// same folder: after the kill, while the killed run was paused in its
// compression (to its end, or killed once recorded), and a run whose
// archive cannot take its name (the rename refused) in place of a kill.
// Then both go on. Never do two histories, of one database or of two, name
// one archive; every "Success" history of each database restores its own
// files from the archive it names, also once the first database's
// histories are all deleted; nothing of the suite's is left.
TEST_F(SharedFolderTest, KillPointsOfOneDatabaseLoseNoRunOfEitherNumberingOneBaseName) {
  enum class Event { KilledRun, RefusedRename, KilledRemoval, KilledSettling };
  enum class Theirs { After, Overtaking, OvertakingKilled };
  struct Row {
    Event event;
    const char* point;
  };
  const Row rows[] = {{Event::KilledRun, "compressing:2"},
                      {Event::KilledRun, "writer-set-up"},
                      {Event::KilledRun, "writing-records"},
                      {Event::KilledRun, "history-files-written"},
                      {Event::KilledRun, "run-records-before-commit"},
                      {Event::KilledRun, "records-written"},
                      {Event::RefusedRename, ""},
                      {Event::KilledSettling, "unnamed-archive-deleted"},
                      {Event::KilledRemoval, "history-rows-half-deleted"},
                      {Event::KilledRemoval, "history-rows-deleted"}};
  const char* theirsNames[] = {"theirs after", "theirs overtaking",
                               "theirs overtaking, killed once recorded"};
  for (const Row& row : rows) {
    for (const Theirs theirs : {Theirs::After, Theirs::Overtaking, Theirs::OvertakingKilled}) {
      // A removal and a run killed before it compresses overlap nothing.
      const bool compresses = row.event == Event::KilledRun
                                  ? row.point != std::string("writer-set-up")
                                  : row.event != Event::KilledRemoval;
      if (theirs != Theirs::After && !compresses) continue;
      SCOPED_TRACE(std::string(row.point) +
                   (row.event == Event::RefusedRename ? "rename refused" : "") + ", " +
                   theirsNames[static_cast<int>(theirs)]);
      StartOver();
      theirs_.Exec(
          "DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History; DELETE FROM "
          "HistoryFiles; DELETE FROM PendingArchives");
      AddJob({});
      AddFolder(tree_);
      JobRow their;
      their.id = kTheirJob;
      AddJob(their, &theirs_);  // the same base name, DAILY, in the same folder
      theirs_.AddJobFolder(kTheirJob, Slash(theirTree_));
      ChangeFiles();
      ASSERT_EQ(Run().status, "Success");  // DAILY0001
      ChangeFiles();
      ASSERT_EQ(RunTheirs().status, "Success");  // DAILY0002
      ChangeFiles();

      // What the other database's run does while this one's is paused.
      const auto overtake = [&] {
        if (theirs == Theirs::Overtaking)
          EXPECT_EQ(RunTheirTool(kTheirJob).exitCode, 0);
        else if (theirs == Theirs::OvertakingKilled)
          RunTheirTool(kTheirJob, "records-written");
      };
      switch (row.event) {
        case Event::KilledRun:
        case Event::KilledSettling: {
          const std::string point =
              row.event == Event::KilledRun ? row.point : "run-records-before-commit";
          testsupport::CommandResult killed;
          if (theirs == Theirs::After) {
            killed = RunTool(kJob, point);
          } else {
            const PausedRun paused(db_.Folder() / "resume", [&](const fs::path& resume) {
              killed = RunTool(kJob, point, false, "compressing:60000", resume);
            });
            overtake();
          }
          EXPECT_EQ(killed.output.find("Status:"), std::string::npos) << killed.output;
          if (row.event == Event::KilledSettling) {
            const auto settling = RunTool(kJob, row.point);
            EXPECT_EQ(settling.output.find("Status:"), std::string::npos) << settling.output;
          }
          break;
        }
        case Event::RefusedRename: {
          // Whichever number the run ends up with.
          const testsupport::RenameFault refused(
              std::vector<fs::path>{ArchivePath("DAILY0003.vmq"), ArchivePath("DAILY0004.vmq"),
                                    ArchivePath("DAILY0005.vmq")},
              EACCES);
          TestPointScope testPoints;
          std::once_flag overtaken;
          if (theirs != Theirs::After)
            TestPointAction() = [&](std::string_view point) {
              if (point == "compressing") std::call_once(overtaken, overtake);
            };
          EXPECT_NE(Run().status, "Success");
          break;
        }
        case Event::KilledRemoval:
          ASSERT_EQ(Run().status, "Success");
          ChangeFiles();
          EXPECT_NE(
              RunTool("--remove-history " + ShellQuote(Histories()[0][0]), row.point).exitCode, 0);
          break;
      }
      if (theirs == Theirs::After) {
        ChangeFiles();
        EXPECT_EQ(RunTheirs().status, "Success");
      }
      ExpectNumberedArchivesNamedOnce("");

      // The first database settles first: a note of its killed run may
      // name what the other's run left.
      for (int run = 0; run < 2; ++run) {
        ChangeFiles();
        EXPECT_EQ(Run().status, "Success");
        ChangeFiles();
        EXPECT_EQ(RunTheirs().status, "Success");
      }
      ExpectNumberedArchivesNamedOnce("");
      ExpectSuccessesRestore(db_);
      ExpectSuccessesRestore(theirs_);
      EXPECT_EQ(SuiteLeftovers(dest_), std::set<std::string>{});

      // Deleting every run of the first database deletes nothing of the other's.
      for (const auto& history : Histories())
        EXPECT_EQ(RunTool("--remove-history " + ShellQuote(history[0])).exitCode, 0);
      ExpectSuccessesRestore(theirs_);
      for (const auto& archive : theirs_.Rows("SELECT ArchiveFile FROM History"))
        EXPECT_TRUE(archive[0] == "None" || fs::exists(archive[0])) << archive[0];
    }
  }
}

// A writer that cannot be set up: the run fails with one error, and its
// history names no archive that the run did not make; a reused archive
// that stands as the older run left it is still named, as that run names it.
TEST_F(RecordsTest, AWriterThatCannotBeSetUpRecordsNoArchiveOfItsOwn) {
  TestPointScope testPoints;
  struct Case {
    const char* maintenance;
    bool earlierRun;
    std::string archive;
  };
  for (const Case& test :
       {Case{"Manual", false, "None"}, Case{"Manual", true, "None"}, Case{"Reuse", false, "None"},
        Case{"Reuse", true, ArchivePath("WEEKLY.vmq")}}) {
    SCOPED_TRACE(std::string(test.maintenance) + (test.earlierRun ? " after a run" : ""));
    StartOver();
    JobRow job;
    job.maintType = test.maintenance;
    job.maintFile = "WEEKLY";
    AddJob(job);
    AddFolder(tree_);
    if (test.earlierRun) {
      ASSERT_EQ(Run().status, "Success");
    }
    TestPointAction() = [](std::string_view point) {
      if (point == "writer-set-up") throw platform::Exception("no writer");
    };
    const RunOutcome run = Run();
    TestPointAction() = nullptr;
    EXPECT_EQ(run.status, "1 Error(s) 0 Warning(s)");
    EXPECT_EQ(run.archive, test.archive);
    const auto histories = Histories();
    ASSERT_EQ(histories.size(), test.earlierRun ? 2u : 1u);
    EXPECT_EQ(histories.back()[1], test.archive);
    EXPECT_NE(ReadFile(histories.back()[3])
                  .find("Error: Initializing the compression object failed. No archive file "
                        "created"),
              std::string::npos);
    EXPECT_EQ(ArchivedFiles(histories.back()[0]).size(), 0u);
    ExpectConsistent();
  }
}

// Cancels the run at its Nth status report, texts and percentages alike.
class CancelAtReport : public core::TBackupThreadAncestor {
 public:
  explicit CancelAtReport(int at) : at_(at) {}
  void UpdateStatus(const std::string& text, int) override {
    if (++reports == at_) {
      Terminate();
      cancelledAt = text;
    }
  }
  int reports = 0;
  std::string cancelledAt;  // the text of the report that had the cancel

 protected:
  void Execute() override {}

 private:
  int at_;
};

// A cancel that comes before the archive is complete stops the run: no rows,
// no job update, no older archive deleted, nothing left of the new archive.
// One that comes later stops nothing: the whole archive is recorded as the
// run ended (only the older archives are kept). Never is an archive left
// without its history.
TEST_F(RecordsTest, ACancelAtAnyStatusReportStopsTheRunOrLetsItBeRecordedWhole) {
  MakeFile("big.bin", RandomBytes(1 << 20, 19));
  int cancelAt = 1;
  int stopped = 0;
  int recorded = 0;
  for (;; ++cancelAt) {
    SCOPED_TRACE(cancelAt);
    StartOver();
    JobRow job;
    job.maintType = "Delete";
    AddJob(job);
    AddFolder(tree_);
    ASSERT_EQ(Run().status, "Success");
    const auto before = db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs");

    CancelAtReport thread(cancelAt);
    core::TBackup backup(kJob, &thread);
    if (thread.reports < cancelAt) break;  // every report has had its cancel
    if (thread.cancelledAt == "The backup completed without errors") {
      // Said once the run is recorded and done: a cancel then cancels nothing.
      EXPECT_FALSE(backup.Cancelled());
      EXPECT_EQ(Histories().size(), 1u);
      EXPECT_EQ(Histories()[0][1], ArchivePath("DAILY0002.vmq"));
      EXPECT_TRUE(UnzipPasses(ArchivePath("DAILY0002.vmq")));
      ++recorded;
      continue;
    }
    EXPECT_TRUE(backup.Cancelled());
    EXPECT_TRUE(UnzipPasses(ArchivePath("DAILY0001.vmq")));
    const fs::path second = ArchivePath("DAILY0002.vmq");
    if (backup.Recorded()) {
      ++recorded;
      EXPECT_EQ(Histories().size(), 2u);
      EXPECT_EQ(ArchivedFiles().size(), 14u);
      EXPECT_TRUE(UnzipPasses(second.string()));
    } else {
      ++stopped;
      EXPECT_EQ(Histories().size(), 1u);
      EXPECT_EQ(ArchivedFiles().size(), 7u);
      EXPECT_EQ(db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs"), before);
      EXPECT_FALSE(fs::exists(second));
      EXPECT_TRUE(SuiteLeftovers(dest_).empty());
    }
  }
  EXPECT_GT(stopped, 5);
  EXPECT_GT(recorded, 0);
}

// Two programs making ids as fast as they can never make the same one.
TEST_F(RecordsTest, IdsMadeByTwoProgramsAtOnceAreAllDistinct) {
  const std::string makeids = ShellQuote((testsupport::BinaryDir() / "bin" / "makeids").string());
  const fs::path first = db_.Folder() / "first.txt";
  const fs::path second = db_.Folder() / "second.txt";
  constexpr int kCount = 100000;
  const std::string count = std::to_string(kCount);
  ASSERT_EQ(RunCommand(makeids + " " + count + " > " + ShellQuote(first.string()) + " & " +
                       makeids + " " + count + " > " + ShellQuote(second.string()) + "; wait")
                .exitCode,
            0);
  std::set<std::string> ids;
  std::size_t total = 0;
  const std::regex form("[0-9]{5}(\\.[0-9]+)?[0-9]{4}");
  for (const fs::path& file : {first, second}) {
    std::istringstream lines(ReadFile(file));
    std::vector<std::string> made;
    for (std::string id; std::getline(lines, id);) made.push_back(id);
    ASSERT_EQ(made.size(), static_cast<std::size_t>(kCount));
    EXPECT_TRUE(std::regex_match(made.front(), form)) << made.front();
    total += made.size();
    ids.insert(made.begin(), made.end());
  }
  EXPECT_EQ(ids.size(), total);
}

// ---------------------------------------------------------------------------
// One bad file, name or setting fails alone, and the log says why.

class BackupBadInputTest : public BackupEngineTest {
 protected:
  BackupBadInputTest() { AddJob({}); }
  std::string LogText() const {
    return ReadFile(
        db_.Scalar("SELECT LogFile FROM History ORDER BY RunDate DESC, rowid DESC LIMIT 1"));
  }
  std::multiset<std::string> TreeFilesBut(const std::string& left) const {
    std::multiset<std::string> names = {"a.doc", "b.DOC",     "c.txt",
                                        "d.tmp", "sub/e.doc", "sub/deeper/f.txt"};
    names.erase(left);
    return names;
  }
};

TEST_F(BackupBadInputTest, AFileFailingInTheMiddleOfReadingFailsAlone) {
  AddFolder(tree_);
  const fs::path bad = MakeFile("big.bin", RandomBytes(400000, 3));
  RunOutcome outcome;
  {
    testsupport::ReadFault fault(bad, 200000);
    outcome = Run();
  }
  EXPECT_EQ(outcome.status, "1 Error(s) 0 Warning(s)");
  EXPECT_TRUE(UnzipPasses(outcome.archive));
  EXPECT_EQ(ArchivedFiles(), TreeFilesBut(""));
  EXPECT_NE(LogText().find("Error: Adding the file \"" + bad.string() +
                           "\" failed: the file could not be read (read: Input/output error)"),
            std::string::npos)
      << LogText();
}

// A file whose details cannot be read (a damaged file system) is one error
// with its reason; the rest of its folder is taken, and a run that took
// nothing because of it still counts the error.
TEST_F(BackupBadInputTest, AFileWhoseDetailsCannotBeReadFailsAlone) {
  struct Case {
    const char* what;
    bool asFolder;  // the file is found in a job folder, else it is a single file
    bool alone;     // it is the only file of the job
    std::string status;
    std::string logLine;
  } cases[] = {
      {"in a folder", true, false, "1 Error(s) 0 Warning(s)",
       "Error: Reading the details of \"@\" caused an error: Input/output error. It will not be "
       "included in the backup"},
      {"alone in a folder", true, true, "1 Error(s) 1 Warning(s)",
       "Error: Reading the details of \"@\" caused an error: Input/output error"},
      {"as a single file", false, false, "1 Error(s) 0 Warning(s)",
       "Error: Adding the file \"@\" failed: its details could not be read (Input/output error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOver();
    AddJob({});
    fs::path bad = tree_ / "c.txt";
    if (c.alone) {
      bad = MakeFile("lonely/only.txt", "the only one");
      AddFolder(tree_ / "lonely");
    } else if (c.asFolder) {
      AddFolder(tree_);
    } else {
      AddFolder(tree_ / "sub");
      AddSingleFile("F1", bad);
    }
    RunOutcome outcome;
    {
      testsupport::StatFault fault(bad);
      outcome = Run();
    }
    EXPECT_EQ(outcome.status, c.status);
    std::string line = c.logLine;
    line.replace(line.find('@'), 1, bad.string());
    EXPECT_NE(LogText().find(line), std::string::npos) << LogText();
    if (c.alone) {
      EXPECT_EQ(outcome.archive, "None");
    } else {
      EXPECT_TRUE(UnzipPasses(outcome.archive));
      EXPECT_EQ(ArchivedFiles().count("c.txt"), 0u);
      EXPECT_EQ(ArchivedFiles().count("sub/e.doc"), 1u);
    }
  }
}

// A file rewritten while it is read is read once more; when it changed
// again by then, it is kept as read and the run warns.
TEST_F(BackupBadInputTest, AFileRewrittenWhileReadIsReadAgainOrWarnedAbout) {
  struct Case {
    int changes;  // readings at whose start the file grows
    std::string status;
    bool warned;
  } cases[] = {{1, "Success", false}, {2, "0 Error(s) 1 Warning(s)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    StartOver();
    AddJob({});
    AddFolder(tree_);
    const std::string start = testsupport::TextOfSize(1 << 20);
    const fs::path moving = MakeFile("moving.txt", start);
    int readings = 0;
    RunOutcome outcome;
    {
      testsupport::ReadWatch watch(moving, [&](std::int64_t position) {
        if (position != 0 || ++readings > c.changes) return;
        std::ofstream(moving, std::ios::app) << "more " << readings;
      });
      outcome = Run();
    }
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(UnzipPasses(outcome.archive));
    EXPECT_EQ(ArchivedFiles(), [&] {
      auto names = TreeFilesBut("");
      names.insert("moving.txt");
      return names;
    }());
    std::string expected = start;
    for (int i = 1; i <= c.changes; ++i) expected += "more " + std::to_string(i);
    EXPECT_EQ(RunCommand("unzip -p " + ShellQuote(outcome.archive) + " '*moving.txt'").output,
              expected);
    const std::string warning = "Warning: The file \"" + moving.string() +
                                "\" changed while it was read, and again while it was read once "
                                "more. The archive holds it as it was read the second time";
    EXPECT_EQ(LogText().find(warning) != std::string::npos, c.warned) << LogText();
  }
}

// A name holding a NUL byte names no file: the folder walk would otherwise
// open the name's first part again at every depth, without end.
TEST_F(BackupBadInputTest, ANameHoldingANulByteIsAMissingFolderOrFile) {
  const std::string nul(1, '\0');
  db_.AddJobFolder(kJob, Slash(tree_) + nul + "x/", "", "");
  db_.AddJobFile("F1", kJob, Slash(tree_), "a.doc" + nul + "b");
  AddSingleFile("F2", tree_ / "c.txt");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, "2 Error(s) 0 Warning(s)");
  EXPECT_EQ(ArchivedFiles(), std::multiset<std::string>{"c.txt"});
  const std::string log = LogText();
  EXPECT_NE(log.find("Error: Determining the list of files in the folder \"" + Slash(tree_) +
                     "\\0x/\" caused an error: The folder does not exist"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error: Adding the file \"" + Slash(tree_) +
                     "a.doc\\0b\" caused an error: The name holds a NUL character and names no "
                     "file"),
            std::string::npos)
      << log;
}

// More files than a ZIP archive holds: one error that says by how much, and
// no archive.
TEST_F(BackupBadInputTest, AJobBeyondTheEntryLimitEndsWithOneError) {
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegLoggingKey, true));
    registry.WriteInteger(core::kRegLogLevel, 1);  // a line per file would only slow this down
  }
  const fs::path many = db_.Folder() / "many";
  fs::create_directories(many);
  for (int i = 0; i < 65535; ++i) {
    const int fd = ::open((many / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  AddFolder(many);
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, "1 Error(s) 0 Warning(s)");
  EXPECT_EQ(outcome.archive, "None");
  EXPECT_FALSE(fs::exists(dest_) && !fs::is_empty(dest_));
  const std::string log = LogText();
  EXPECT_NE(log.find("Error: The job has 65,535 files to archive, 1 more than the 65,534 files a "
                     "ZIP archive can hold. No archive file will be created"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Error: Adding the file"), std::string::npos);
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles"), "0");
}

// Settings, job database and registry store as the programs meet them: the
// command-line run of a job.
class BackupBadSettingsTest : public BackupBadInputTest {
 protected:
  testsupport::CommandResult RunJob(const fs::path& store) {
    const std::string runjob = ShellQuote((testsupport::BinaryDir() / "bin" / "runjob").string());
    return RunCommand("HARNET_REGISTRY=" + ShellQuote(store.string()) + " XDG_CONFIG_HOME=" +
                      ShellQuote((db_.Folder() / "config").string()) + " " + runjob + " " + kJob);
  }
  fs::path Store() const { return db_.Folder() / "registry.reg"; }
};

// A scrambler key of the wrong type never falls back to the built-in key:
// a protected job would get archives its own password does not open.
TEST_F(BackupBadSettingsTest, AWrongTypedPasswordKeyStopsTheRun) {
  StartOver();
  JobRow job;
  job.isProtected = true;
  job.password = "job's own";
  AddJob(job);
  AddFolder(tree_);
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegRootKey, true));
    registry.WriteInteger(core::kRegPasswordKey, 5);
  }
  const auto result = RunJob(Store());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Status: Incomplete\nArchive: None\n"), std::string::npos)
      << result.output;
  EXPECT_TRUE(Histories().empty());
  EXPECT_FALSE(fs::exists(dest_) && !fs::is_empty(dest_));
}

// An empty job database file is refused as it is, never made into an empty
// database.
TEST_F(BackupBadSettingsTest, AnEmptyJobDatabaseIsRefusedAndLeftAsItIs) {
  const fs::path empty = db_.Folder() / "empty" / "Harnet.db";
  fs::create_directories(empty.parent_path());
  WriteFile(empty, "");
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, true));
    registry.WriteString(core::kRegDataFile, empty.string());
  }
  const auto result = RunJob(Store());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Connecting to the database failed. The backup will not run\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(fs::file_size(empty), 0u);
  EXPECT_EQ(FolderNames(empty.parent_path()), std::vector<std::string>{"Harnet.db"});
  // The log says why.
  std::string logs;
  for (const auto& entry : fs::directory_iterator(logs_)) logs += ReadFile(entry.path());
  EXPECT_NE(logs.find("Unrecognized database format '" + empty.string() + "'."), std::string::npos)
      << logs;
}

// The registry store reached through a symbolic link: the program's writes
// land in the link's target, and the link stays.
TEST_F(BackupBadSettingsTest, ARegistryStoreBehindALinkIsWrittenThroughIt) {
  AddFolder(tree_);
  const fs::path real = db_.Folder() / "dotfiles" / "harnet.reg";
  fs::create_directories(real.parent_path());
  fs::rename(Store(), real);
  const fs::path link = db_.Folder() / "link.reg";
  fs::create_symlink(real, link);
  {
    // A value the run repairs, so that it writes the store.
    testsupport::ScopedEnv store("HARNET_REGISTRY", link.string());
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegRootKey, true));
    registry.DeleteValue(core::kRegLastJob);
  }
  ASSERT_EQ(ReadFile(real).find("\"Last Job\""), std::string::npos);
  const auto result = RunJob(link);
  EXPECT_NE(result.output.find("Status: Success\n"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_NE(ReadFile(real).find("\"Last Job\"=\"None\""), std::string::npos) << ReadFile(real);
}

}  // namespace
