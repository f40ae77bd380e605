#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/FileUtilities.h"
#include "core/LogObject.h"
#include "core/TBackupSelection.h"
#include "support/FaultInjection.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using core::TFiles;
using testsupport::SetModified;
using testsupport::TempDir;
using testsupport::TestJobDatabase;
using testsupport::WriteFile;

constexpr char kJob[] = "46000.5000000000001";
constexpr char kOtherJob[] = "46000.5000000000002";

// A moment with an even second, as the file dates of the history hold them.
constexpr std::time_t kBase = 1768039200;  // 2026-01-10 10:00:00 UTC

std::string Folder(const fs::path& path) {
  return path.string() + "/";
}

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest() : connection_(db_.ConnectionString()) {
    AddJob(kJob);
    AddJob(kOtherJob);
    // One tree for every include and exclude case.
    for (const char* name : {"a.doc", "b.DOC", "c.txt", "d.tmp", "e.BAK", "noext", ".hidden.txt",
                             "x.tar.gz", "sub/g.doc", "sub/deeper/h.tmp", "sub/deeper/i.Txt"}) {
      fs::create_directories((tree_.path() / name).parent_path());
      WriteFile(tree_.path() / name, name);
    }
  }

  void AddJob(const std::string& jobId) {
    db_.Exec("INSERT INTO BackupJobs (JobId, JobName) VALUES ('" + jobId + "', 'Job')");
  }
  void AddFolder(const std::string& folder, const std::string& include = "",
                 const std::string& exclude = "") {
    db_.AddJobFolder(kJob, folder, include, exclude);
  }
  void AddSingleFile(const std::string& fileId, const fs::path& path) {
    db_.AddJobFile(fileId, kJob, Folder(path.parent_path()), path.filename().string());
  }
  // One past run of jobId that archived path with that size and date.
  void AddHistory(const std::string& jobId, const std::string& historyId, const fs::path& path,
                  double size, std::time_t modified) {
    platform::Query history(connection_,
                            "INSERT OR IGNORE INTO History (HistoryId, JobId, ArchiveFile, Status) "
                            "VALUES (:pHistoryId, :pJobId, 'None', 'Success')");
    history.SetString("pHistoryId", historyId);
    history.SetString("pJobId", jobId);
    history.ExecSQL();
    platform::Query file(connection_,
                         "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, FileDate, Folder, "
                         "FileName) VALUES (:pHistoryId, 'F', :pSize, :pDate, :pFolder, :pName)");
    file.SetString("pHistoryId", historyId);
    file.SetFloat("pSize", size);
    file.SetDateTime("pDate", platform::FromTimeT(modified));
    file.SetString("pFolder", Folder(path.parent_path()));
    file.SetString("pName", path.filename().string());
    file.ExecSQL();
  }

  // Runs the selection as the engine does: single files, then folders.
  TFiles Select(bool incremental) {
    TFiles files;
    core::LoadJobFiles(files, errors_, kJob, incremental, log_.get(), connection_);
    core::LoadJobFolders(files, errors_, kJob, incremental, log_.get(), connection_);
    return files;
  }
  std::set<std::string> RelativePaths(const TFiles& files) const {
    std::set<std::string> paths;
    for (const auto& file : files) paths.insert(fs::relative(file.FileName, tree_.path()));
    return paths;
  }
  void OpenLog() {
    log_ = std::make_unique<core::TLogObject>("Selection", Folder(logs_.path()), core::kLogTrace, 0,
                                              "Selection");
  }
  std::string LogText() const { return testsupport::ReadFile(log_->FileName()); }

  TestJobDatabase db_;
  platform::Connection connection_;
  TempDir tree_;
  TempDir logs_;
  std::unique_ptr<core::TLogObject> log_;
  int errors_ = 0;
};

TEST_F(SelectionTest, IncludeAndExcludeListsOverOneTree) {
  const std::set<std::string> all = {
      "a.doc",           "b.DOC",       "c.txt",    "d.tmp",     "e.BAK",
      "noext",           ".hidden.txt", "x.tar.gz", "sub/g.doc", "sub/deeper/h.tmp",
      "sub/deeper/i.Txt"};
  struct Case {
    const char* include;
    const char* exclude;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"", "", all},
      // The include list wins over an exclude list of the same extension.
      {"doc", "doc", {"a.doc", "b.DOC", "sub/g.doc"}},
      {"",
       "tmp, bak",
       {"a.doc", "b.DOC", "c.txt", "noext", ".hidden.txt", "x.tar.gz", "sub/g.doc",
        "sub/deeper/i.Txt"}},
      {"*.doc,.TXT",
       "doc",
       {"a.doc", "b.DOC", "c.txt", ".hidden.txt", "sub/g.doc", "sub/deeper/i.Txt"}},
      // Dots are taken out of an item: tar.gz becomes .targz and matches nothing.
      {"tar.gz", "", {}},
      {"gz", "", {"x.tar.gz"}},
      // An empty item is a lone dot: the list has an entry that matches no file.
      {"\"\"", "", {}},
      {"", "\" \"", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("include '") + c.include + "' exclude '" + c.exclude + "'");
    db_.Exec("DELETE FROM JobFolders");
    AddFolder(Folder(tree_.path()), c.include, c.exclude);
    EXPECT_EQ(RelativePaths(Select(false)), c.expected);
    EXPECT_EQ(errors_, 0);
  }
}

// The selection reads each file's details once, full or incremental, and
// hands them on with the file: the run needs no second look before it
// records the file.
TEST_F(SelectionTest, EachFileIsLookedAtOnce) {
  AddSingleFile("F-c", tree_.path() / "c.txt");
  AddFolder(Folder(tree_.path() / "sub"));
  AddHistory(kJob, "H1", tree_.path() / "sub/g.doc", 9, kBase);
  for (const bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "full");
    std::map<std::string, int> counts;
    TFiles files;
    {
      testsupport::StatCounter counter(tree_.path());
      files = Select(incremental);
      counts = counter.Counts();
    }
    ASSERT_EQ(files.size(), 4u);
    for (const auto& file : files) {
      EXPECT_EQ(counts[file.FileName], 1) << file.FileName;
      EXPECT_EQ(file.Size, static_cast<double>(fs::file_size(file.FileName))) << file.FileName;
    }
  }
}

TEST_F(SelectionTest, SingleFilesComeFirstAndEveryPathOnce) {
  OpenLog();
  AddSingleFile("F-a", tree_.path() / "a.doc");
  // Names differ in letter case: another file, listed although it does not exist.
  AddSingleFile("F-A", tree_.path() / "A.doc");
  AddFolder(Folder(tree_.path()), "doc");
  AddFolder("");
  AddFolder(Folder(tree_.path() / "sub"), "doc");  // inside the first folder
  AddFolder(Folder(tree_.path()), "doc");

  const TFiles files = Select(false);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].FileId, "F-a");
  EXPECT_EQ(files[0].FileName, (tree_.path() / "a.doc").string());
  EXPECT_EQ(files[1].FileId, "F-A");
  EXPECT_EQ(files[1].FileName, (tree_.path() / "A.doc").string());
  EXPECT_EQ(RelativePaths(files), (std::set<std::string>{"a.doc", "A.doc", "b.DOC", "sub/g.doc"}));
  std::set<std::string> ids;
  for (const auto& file : files) {
    ids.insert(file.FileId);
    // The selection describes each file once, for the records; a file it
    // cannot describe stays undescribed.
    SCOPED_TRACE(file.FileName);
    if (fs::exists(file.FileName)) {
      const core::TCustFileRec info = core::GetFileInfo(file.FileName);
      EXPECT_EQ(file.Date, info.Date);
      EXPECT_EQ(file.Size, info.Size);
      EXPECT_EQ(file.Size, static_cast<double>(fs::file_size(file.FileName)));
    } else {
      EXPECT_EQ(file.Date, 0);
      EXPECT_EQ(file.Size, 0);
    }
  }
  EXPECT_EQ(ids.size(), files.size());
  EXPECT_EQ(errors_, 0);

  const std::string text = LogText();
  EXPECT_NE(text.find("Trace: There are 2 File(s) defined for the job"), std::string::npos);
  EXPECT_NE(text.find("Trace: There are 4 Folder(s) defined for the job"), std::string::npos);
  EXPECT_NE(text.find("Trace: File already exists in file list"), std::string::npos);
  EXPECT_NE(text.find("Trace: The file does not pass the defined Include/Exclude parameters and "
                      "will not be added"),
            std::string::npos);
  EXPECT_NE(text.find("Trace: Adding file \"" + (tree_.path() / "sub/g.doc").string() + "\"...."),
            std::string::npos);
  // Three folders were scanned: the row with an empty folder is skipped.
  std::size_t scanned = 0;
  for (std::size_t at = 0;
       (at = text.find("Trace: Folder contents added successfully", at)) != std::string::npos; ++at)
    ++scanned;
  EXPECT_EQ(scanned, 3u);
}

TEST_F(SelectionTest, NothingDefinedIsNoError) {
  OpenLog();
  EXPECT_TRUE(Select(false).empty());
  EXPECT_EQ(errors_, 0);
  const std::string text = LogText();
  EXPECT_NE(text.find("Trace: There are no Files defined for the backup job"), std::string::npos);
  EXPECT_NE(text.find("Trace: There are no Folders defined for the backup job"), std::string::npos);
}

TEST_F(SelectionTest, FailedQueriesCountOneErrorEach) {
  OpenLog();
  db_.Exec("DROP TABLE JobFiles");
  db_.Exec("DROP TABLE JobFolders");
  EXPECT_TRUE(Select(false).empty());
  EXPECT_EQ(errors_, 2);
  const std::string text = LogText();
  EXPECT_NE(text.find("Error: Loading the file list caused an error: "), std::string::npos);
  EXPECT_NE(text.find("Error: None of the Files defined for the job will be included. The jobs "
                      "Folders will still be included"),
            std::string::npos);
  EXPECT_NE(text.find("Error: Querying the database for the Folder list caused an error: "),
            std::string::npos);
  EXPECT_NE(text.find("Error: None of the Folders defined for the job will be included"),
            std::string::npos);
}

TEST_F(SelectionTest, UnreadableFolderAddsNothingAndTheNextIsScanned) {
  OpenLog();
  // A link to itself cannot be opened as a folder, whoever runs the test.
  const fs::path loop = tree_.path() / "loop";
  fs::create_directory_symlink(loop, loop);
  // A job folder that is gone or is now a file is not an empty folder.
  WriteFile(tree_.path() / "now a file", "x");
  std::vector<fs::path> unreadable = {loop, tree_.path() / "gone", tree_.path() / "now a file"};
  const fs::path locked = tree_.path() / "locked";
  if (::geteuid() != 0) {
    fs::create_directory(locked);
    WriteFile(locked / "secret.doc", "x");
    ::chmod(locked.c_str(), 0);
    unreadable.push_back(locked);
  }
  for (const fs::path& folder : unreadable) AddFolder(Folder(folder));
  AddFolder(Folder(tree_.path() / "sub"));
  const TFiles files = Select(false);
  ::chmod(locked.c_str(), 0700);
  EXPECT_EQ(RelativePaths(files),
            (std::set<std::string>{"sub/g.doc", "sub/deeper/h.tmp", "sub/deeper/i.Txt"}));
  EXPECT_EQ(errors_, static_cast<int>(unreadable.size()));
  const std::string text = LogText();
  for (const fs::path& folder : unreadable) {
    EXPECT_NE(text.find("Error: Determining the list of files in the folder \"" + Folder(folder) +
                        "\" caused an error: "),
              std::string::npos)
        << folder;
  }
  EXPECT_NE(text.find("Error: No files will be included in the backup for this folder"),
            std::string::npos);
}

TEST_F(SelectionTest, IncrementalTakesOnlyWhatChanged) {
  OpenLog();
  const fs::path dir = tree_.path() / "inc";
  fs::create_directory(dir);
  struct Case {
    const char* name;
    long nanoseconds;  // of the file's modification time
    int dateShift;     // file date minus the newest history date, in seconds
    int sizeShift;     // file size minus the newest history size
    bool inHistory;    // the job archived the file before
    bool included;
  };
  const Case cases[] = {
      {"unchanged.txt", 0, 0, 0, true, false}, {"subsecond.txt", 700000000, 0, 0, true, false},
      {"newer.txt", 0, 2, 0, true, true},      {"older.txt", 0, -4, 0, true, true},
      {"grown.txt", 0, 0, 1, true, true},      {"never.txt", 0, 0, 0, false, true},
      {"baddate.txt", 0, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    WriteFile(path, "0123456789");
    SetModified(path, kBase + c.dateShift, c.nanoseconds);
    if (!c.inHistory) continue;
    // An older run that saw another state, and the newest one.
    AddHistory(kJob, "H1", path, 99, kBase - 3600);
    AddHistory(kJob, "H2", path, 10 - c.sizeShift, kBase);
  }
  // A stored date that cannot be read says nothing about the file.
  db_.Exec(
      "UPDATE HistoryFiles SET FileDate = 'not a date' WHERE HistoryId = 'H1' AND "
      "FileName = 'baddate.txt'");
  // Another job's history does not count for this job.
  AddHistory(kOtherJob, "H3", dir / "never.txt", 10, kBase);
  AddFolder(Folder(dir));
  // A single file that is gone counts as changed; one unchanged is left out.
  AddSingleFile("F-gone", dir / "gone.txt");
  AddSingleFile("F-same", dir / "unchanged.txt");

  const TFiles files = Select(true);
  std::set<std::string> expected = {"inc/gone.txt"};
  for (const Case& c : cases) {
    if (c.included) expected.insert(std::string("inc/") + c.name);
  }
  EXPECT_EQ(RelativePaths(files), expected);
  EXPECT_EQ(files.front().FileId, "F-gone");
  EXPECT_EQ(errors_, 0);
  const std::string text = LogText();
  EXPECT_NE(text.find("Trace: Determining if the file \"" + (dir / "newer.txt").string() +
                      "\" should be included in the Incremental backup...."),
            std::string::npos);
  EXPECT_NE(text.find("Trace: The file has not changed and will not be included"),
            std::string::npos);

  // Once the newest history holds every file's state, nothing is left.
  db_.Exec("DELETE FROM HistoryFiles");
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    const core::TCustFileRec info = core::GetFileInfo(path.string());
    AddHistory(kJob, "H4", path, info.Size, platform::ToTimeT(info.Date));
  }
  fs::remove(dir / "gone.txt");
  db_.Exec("DELETE FROM JobFiles WHERE FileId = 'F-gone'");
  EXPECT_TRUE(Select(true).empty());
}

TEST_F(SelectionTest, LastBackupInfoIsTheNewestEntryOfTheJob) {
  const fs::path path = tree_.path() / "c.txt";
  AddHistory(kJob, "H1", path, 5, kBase);
  AddHistory(kJob, "H2", path, 7, kBase + 86400);
  AddHistory(kJob, "H0", path, 3, kBase - 86400);
  AddHistory(kOtherJob, "H9", path, 11, kBase + 2 * 86400);

  struct Case {
    std::string file;
    std::string job;
    double size;
    platform::TDateTime date;
  };
  const Case cases[] = {
      {path.string(), kJob, 7, platform::FromTimeT(kBase + 86400)},
      {path.string(), kOtherJob, 11, platform::FromTimeT(kBase + 2 * 86400)},
      {path.string(), "unknown", 0, 0},
      {(tree_.path() / "C.txt").string(), kJob, 0, 0},
      {(tree_.path() / "sub/c.txt").string(), kJob, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " of " + c.job);
    double size = -1;
    platform::TDateTime date = -1;
    core::GetLastBackupInfo(c.file, c.job, size, nullptr, connection_, date);
    EXPECT_EQ(size, c.size);
    EXPECT_TRUE(!core::FileHasChanged(date, 0, c.date, 0)) << date << " " << c.date;
  }

  // A lookup that cannot run answers zero and raises nothing.
  db_.Exec("DROP TABLE HistoryFiles");
  double size = -1;
  platform::TDateTime date = -1;
  core::GetLastBackupInfo(path.string(), kJob, size, nullptr, connection_, date);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(date, 0);
}

TEST(FileHasChangedTest, WholeSecondsOnBothSides) {
  const platform::TDateTime moment =
      platform::EncodeDate(2026, 1, 10) + platform::EncodeTime(10, 0, 0);
  struct Case {
    platform::TDateTime fileDate;
    double fileSize;
    bool changed;
  };
  const Case cases[] = {
      {moment, 10, false},
      // The same second reached by another computation.
      {platform::FromTimeT(platform::ToTimeT(moment)), 10, false},
      {moment + 0.3 / 86400, 10, false},
      {moment + 2.0 / 86400, 10, true},
      {moment - 1.0 / 86400, 10, true},
      {moment, 11, true},
      {0, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::FileHasChanged(c.fileDate, c.fileSize, moment, 10), c.changed) << c.fileDate;
  }
}

}  // namespace
