/*
 * Tests archive naming and history removal against a real folder and a test job database.
 * GetArchiveFileName returns the next free numbered name in a job's destination, or the fixed name
 * for a "Reuse" job, creating the folder when it is missing and raising platform::Exception when
 * no number is left; NextFreeArchiveName and NumberOfArchive are also checked directly.
 * RemoveHistory deletes one run's log and archive files and its History and HistoryFiles rows,
 * traces each step to a TLogObject, and keeps files whose rows it could not delete.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/LogObject.h"
#include "core/PendingArchives.h"
#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using core::GetArchiveFileName;
using core::recJobInfo;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TestJobDatabase;
using testsupport::WriteFile;

// Numbered names are "DAILY" plus four digits and ".vmq"; "WEEKLY" is the fixed name that a
// "Reuse" job answers with.
recJobInfo Job(const fs::path& destination, const std::string& maintType = "Manual") {
  recJobInfo job;
  job.JobId = "46000.5000000000001";
  job.FileName = "DAILY";
  job.Path = destination.string();
  job.MaintType = maintType;
  job.MaintFileNme = "WEEKLY";
  return job;
}

// Lists the folder itself only; comparing the names before and after a call shows that the call
// created or removed nothing.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(GetArchiveFileNameTest, NumberOneAboveTheHighestPresent) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;  // empty when naming fails
  };
  // Only exact "DAILYnnnn.vmq" names count, so in the third case the .bak copy, the lower-case
  // name and the other base are ignored and 5 gives 6. In the fourth case the pending ".part" of
  // 0004 outranks DAILY0002 and gives 5, while the pending name without ".part" is ignored. 9999
  // is the last number: once it is taken, naming fails even when lower numbers are free.
  const Case cases[] = {
      {{}, "DAILY0001.vmq"},
      {{"DAILY0001.vmq", "DAILY0002.vmq", "DAILY0007.vmq"}, "DAILY0008.vmq"},
      // Freed numbers below the highest are not used again.
      {{"DAILY0005.vmq", "OTHER0009.vmq", "DAILY0005.vmq.bak", "daily0006.vmq"}, "DAILY0006.vmq"},
      // An archive waiting for its run to be recorded holds its number.
      {{"DAILY0002.vmq", ".harnet-DAILY0004.vmq.part", ".harnet-DAILY0009.vmq"}, "DAILY0005.vmq"},
      {{"DAILY9998.vmq"}, "DAILY9999.vmq"},
      {{"DAILY9999.vmq"}, ""},
      {{"DAILY0001.vmq", "DAILY9999.vmq"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir destination;
    for (const std::string& name : c.present) WriteFile(destination / name, "old");
    std::set<std::string> expectedNames(c.present.begin(), c.present.end());
    // An empty expectation means the call must throw with exactly this message.
    if (c.expected.empty()) {
      try {
        // Naming runs here without a log.
        GetArchiveFileName(Job(destination.path()), nullptr);
        ADD_FAILURE() << "naming did not fail";
      } catch (const platform::Exception& error) {
        EXPECT_STREQ(error.what(), "No filename available in the destination directory");
      }
    } else {
      EXPECT_EQ(GetArchiveFileName(Job(destination.path()), nullptr),
                (destination / c.expected).string());
    }
    // Nothing is made under the name, and nothing present was touched.
    EXPECT_EQ(Names(destination.path()), expectedNames);
    for (const std::string& name : c.present) EXPECT_EQ(ReadFile(destination / name), "old");
  }
}

TEST(GetArchiveFileNameTest, ANumberTakenMeanwhileGoesToTheNext) {
  // What another run does between this run's choice and the moment its
  // archive takes the name: a file, a dangling link or a pending archive
  // stands there.
  TempDir destination;
  // The folder is given with its final slash, and numbers are tried upward from the start: 5, 6
  // and 7 are taken by a file, a dangling link and a pending ".part" name, so 8 comes back and
  // nothing is created.
  const std::string folder = destination.path().string() + "/";
  WriteFile(destination / "DAILY0005.vmq", "other run");
  fs::create_symlink(destination / "nowhere", destination / "DAILY0006.vmq");
  WriteFile(destination / ".harnet-DAILY0007.vmq.part", "other run");
  EXPECT_EQ(core::NextFreeArchiveName(folder, "DAILY", 5), folder + "DAILY0008.vmq");
  EXPECT_EQ(Names(destination.path()), (std::set<std::string>{"DAILY0005.vmq", "DAILY0006.vmq",
                                                              ".harnet-DAILY0007.vmq.part"}));
  // NumberOfArchive reads the four digits after the base name; a name without them gives 0.
  EXPECT_EQ(core::NumberOfArchive(folder + "DAILY0008.vmq", "DAILY"), 8);
  EXPECT_EQ(core::NumberOfArchive(folder + "WEEKLY.vmq", "DAILY"), 0);

  // Starting at a taken 9999 leaves no higher number to try.
  WriteFile(destination / "DAILY9999.vmq", "other run");
  try {
    core::NextFreeArchiveName(folder, "DAILY", 9999);
    ADD_FAILURE() << "a taken 9999 gave a name";
  } catch (const platform::Exception& error) {
    EXPECT_STREQ(error.what(), "No filename available in the destination directory");
  }
}

// A "Reuse" job gets its fixed name on every run; the file already there is left as it was and no
// numbered name is taken.
TEST(GetArchiveFileNameTest, ReuseAnswersTheFixedName) {
  TempDir destination;
  WriteFile(destination / "WEEKLY.vmq", "archive");
  WriteFile(destination / "DAILY0004.vmq", "old");
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(GetArchiveFileName(Job(destination.path(), "Reuse"), nullptr),
              (destination / "WEEKLY.vmq").string());
  }
  EXPECT_EQ(ReadFile(destination / "WEEKLY.vmq"), "archive");
  EXPECT_EQ(Names(destination.path()), (std::set<std::string>{"WEEKLY.vmq", "DAILY0004.vmq"}));
  // The comparison is exact: "reuse" is a numbered job.
  EXPECT_EQ(GetArchiveFileName(Job(destination.path(), "reuse"), nullptr),
            (destination / "DAILY0005.vmq").string());
}

// The destination may be missing several levels deep. The second call, made with a final slash,
// gives the same name because the first call created only the folders.
TEST(GetArchiveFileNameTest, MissingDestinationIsCreated) {
  TempDir root;
  TempDir logs;
  // The log runs at trace level, so the step messages checked below reach its file.
  core::TLogObject log("Naming", logs.path().string() + "/", core::kLogTrace, 0, "Naming");
  const fs::path destination = root / "backups/daily/deep";  // typed without a final "/"
  EXPECT_EQ(GetArchiveFileName(Job(destination), &log), (destination / "DAILY0001.vmq").string());
  EXPECT_TRUE(fs::is_directory(destination));
  EXPECT_EQ(GetArchiveFileName(Job(destination.string() + "/"), &log),
            (destination / "DAILY0001.vmq").string());

  const std::string text = ReadFile(log.FileName());
  EXPECT_NE(text.find("Trace: Confirming the destination path \"" + destination.string() +
                      "\" exists...."),
            std::string::npos);
  EXPECT_NE(text.find("Trace: Path does not exist. Creating...."), std::string::npos);
  EXPECT_NE(text.find("Trace: Destination path is ok"), std::string::npos);
  EXPECT_NE(text.find("Trace: Determining the next available backup file name...."),
            std::string::npos);
}

// What stands in the way is named with the system's reason.
TEST(GetArchiveFileNameTest, DestinationThatCannotBeUsed) {
  // A regular file where a folder must be is reported as "caused an error", and a dangling or
  // looping link as "failed", each with the system's reason in parentheses; an empty path gets its
  // own message.
  TempDir root;
  WriteFile(root / "file", "x");
  fs::create_symlink(root / "gone", root / "dangling");
  fs::create_symlink(root / "loop", root / "loop");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(root / "file/sub").string(), "Creating destination path caused an error (Not a directory)"},
      {(root / "file").string(), "Creating destination path caused an error (Not a directory)"},
      {(root / "dangling").string(),
       "Creating destination path failed (No such file or directory)"},
      {(root / "loop").string(),
       "Creating destination path failed (Too many levels of symbolic links)"},
      {"", "The job has no destination path"},
  };
  for (const Case& c : cases) {
    try {
      GetArchiveFileName(Job(c.path), nullptr);
      ADD_FAILURE() << c.path << ": naming did not fail";
    } catch (const platform::Exception& error) {
      EXPECT_EQ(error.Message(), c.message) << c.path;
    }
  }
  // Nothing was created, not even the dangling link's target.
  EXPECT_EQ(Names(root.path()), (std::set<std::string>{"file", "dangling", "loop"}));
}

// Past runs of one job, with their files on disk.
class RemoveHistoryTest : public ::testing::Test {
 protected:
  // Each test starts with one job "J", to which the helpers below add runs; the log traces every
  // step to a file in its own temporary folder.
  RemoveHistoryTest()
      : connection_(db_.ConnectionString()),
        log_("Remove", Folder(logs_.path()), core::kLogTrace, 0, "Remove") {
    db_.Exec("INSERT INTO BackupJobs (JobId, JobName) VALUES ('J', 'Job')");
  }

  // The log takes its folder with a final slash.
  static std::string Folder(const fs::path& path) { return path.string() + "/"; }

  // A history with two "HistoryFiles" rows; files named here are created
  // when create is set.
  void AddHistory(const std::string& historyId, const std::string& archiveFile,
                  const std::string& logFile, bool create = true) {
    // Bound parameters carry the caller's names and the run date; the HistoryFiles rows below are
    // built only from fixed text and the caller's id.
    platform::Query insert(
        connection_,
        "INSERT INTO History (HistoryId, JobId, RunDate, ArchiveFile, Status, "
        "LogFile) VALUES (:pHistoryId, 'J', :pDate, :pArchive, 'Success', :pLog)");
    insert.SetString("pHistoryId", historyId);
    insert.SetDateTime("pDate", platform::Now());
    insert.SetString("pArchive", archiveFile);
    insert.SetString("pLog", logFile);
    insert.ExecSQL();
    for (const char* fileId : {"F1", "F2"}) {
      db_.Exec(
          "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, Folder, FileName) VALUES ('" +
          historyId + "', '" + fileId + "', 1, '/data/', 'x')");
    }
    // Only absolute names that do not exist yet are written, and each holds the history id. A
    // shared archive therefore keeps the first run's id, and relative names such as "None" or ""
    // never make a file here.
    if (!create) return;
    for (const std::string& file : {archiveFile, logFile}) {
      if (fs::path(file).is_absolute() && !fs::exists(file)) WriteFile(file, historyId);
    }
  }
  // Gives "History count/HistoryFiles count": "1/2" for an intact run, "0/0" once the run is
  // removed.
  std::string Rows(const std::string& historyId) const {
    return db_.Scalar("SELECT COUNT(*) FROM History WHERE HistoryId = '" + historyId + "'") + "/" +
           db_.Scalar("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId = '" + historyId + "'");
  }
  std::string LogText() const { return ReadFile(log_.FileName()); }

  TestJobDatabase db_;
  platform::Connection connection_;
  TempDir files_;
  TempDir logs_;
  core::TLogObject log_;
};

// H2 is the control: its files and rows must survive the removal of H1.
TEST_F(RemoveHistoryTest, DeletesFilesAndRowsOfOneRun) {
  const std::string archive = (files_ / "DAILY0001.vmq").string();
  const std::string logFile = (files_ / "run1.log").string();
  AddHistory("H1", archive, logFile);
  AddHistory("H2", (files_ / "DAILY0002.vmq").string(), (files_ / "run2.log").string());

  core::RemoveHistory("H1", connection_, &log_);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(logFile));
  EXPECT_EQ(Rows("H1"), "0/0");
  EXPECT_EQ(Rows("H2"), "1/2");
  EXPECT_EQ(Names(files_.path()), (std::set<std::string>{"DAILY0002.vmq", "run2.log"}));
  const std::string text = LogText();
  for (const std::string& line :
       std::vector<std::string>{"Trace: Deleting selected execution history....",
                                "Trace: Deleting the history information for HistoryId H1",
                                "Trace: Deleting the log file \"" + logFile + "\"....",
                                "Trace: Deleting the archive file \"" + archive + "\"....",
                                std::string("Trace: Deleting the HistoryFiles records...."),
                                std::string("Trace: Deleting the History record....")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // "<E>" and "<W>" mark error and warning lines, so neither kind was written.
  EXPECT_EQ(text.find("<E>"), std::string::npos);
  EXPECT_EQ(text.find("<W>"), std::string::npos);
}

TEST_F(RemoveHistoryTest, MissingLogFileIsOneWarning) {
  const std::string archive = (files_ / "DAILY0001.vmq").string();
  AddHistory("H1", archive, (files_ / "gone.log").string());
  fs::remove(files_ / "gone.log");
  core::RemoveHistory("H1", connection_, &log_);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(Rows("H1"), "0/0");
  const std::string text = LogText();
  EXPECT_NE(text.find("Warning: The file does not exist"), std::string::npos);
  // The first and last "Warning:" share one position, so the warning appears exactly once.
  EXPECT_EQ(text.find("Warning:"), text.rfind("Warning:"));
}

// Both runs name one archive. It holds "H1" because the first AddHistory wrote it, and it goes
// only with the second removal.
TEST_F(RemoveHistoryTest, SharedReuseArchiveStaysUntilItsLastHistoryGoes) {
  const std::string archive = (files_ / "WEEKLY.vmq").string();
  AddHistory("H1", archive, (files_ / "run1.log").string());
  AddHistory("H2", archive, (files_ / "run2.log").string());

  core::RemoveHistory("H1", connection_, &log_);
  EXPECT_EQ(ReadFile(archive), "H1");
  EXPECT_FALSE(fs::exists(files_ / "run1.log"));
  EXPECT_EQ(Rows("H1"), "0/0");
  EXPECT_NE(LogText().find("Trace: Another execution history still uses the archive file; it is "
                           "kept"),
            std::string::npos);

  core::RemoveHistory("H2", connection_, &log_);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(Rows("H2"), "0/0");
}

// An archive that a deletion killed before its commit had set aside waits
// under its pending name: removing its history removes that file. One that
// a live run holds there is that run's, and stays.
TEST_F(RemoveHistoryTest, AnArchiveWaitingUnderItsPendingNameGoesWithItsHistory) {
  for (const bool heldByARun : {false, true}) {
    SCOPED_TRACE(heldByARun ? "held by a live run" : "left by a killed deletion");
    const std::string archive = (files_ / "DAILY0001.vmq").string();
    // PendingArchiveName gives the name an archive waits under; the rename below puts the run's
    // archive there.
    const std::string pending = core::PendingArchiveName(archive);
    AddHistory("H1", archive, (files_ / "run1.log").string());
    fs::rename(archive, pending);
    platform::TFileHandle held;
    // An exclusive flock on the pending file stands for a live run holding it; RemoveHistory then
    // leaves the file and logs it as missing.
    if (heldByARun) {
      held = platform::TFileHandle(::open(pending.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    }
    // Both rounds share one log, so only the lines this round adds are checked.
    const std::size_t logged = LogText().size();
    core::RemoveHistory("H1", connection_, &log_);
    EXPECT_EQ(Rows("H1"), "0/0");
    EXPECT_EQ(fs::exists(pending), heldByARun);
    EXPECT_FALSE(fs::exists(archive));
    const std::string text = LogText().substr(logged);
    EXPECT_EQ(text.find("<E>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Warning: The file does not exist") != std::string::npos, heldByARun)
        << text;
    // Releasing the lock and removing the leftover file lets the second round recreate H1 in a
    // clean folder.
    held.Reset();
    fs::remove(pending);
  }
}

TEST_F(RemoveHistoryTest, NamesThatAreNoPathsDeleteNothing) {
  // Relative names would be looked up in the working folder: put files there.
  const fs::path saved = fs::current_path();
  fs::current_path(files_.path());
  WriteFile(files_ / "None", "unrelated");
  WriteFile(files_ / "run.log", "unrelated");
  // "None" and "" are stored as names, not paths. H2 also names a relative log file, which must
  // stay.
  AddHistory("H1", "None", "");
  AddHistory("H2", "None", "run.log");
  core::RemoveHistory("H1", connection_, &log_);
  core::RemoveHistory("H2", connection_, &log_);
  // The working folder is restored before the checks, so later tests run from the usual folder.
  fs::current_path(saved);

  EXPECT_EQ(ReadFile(files_ / "None"), "unrelated");
  EXPECT_EQ(ReadFile(files_ / "run.log"), "unrelated");
  // The rows go even though no file was deleted.
  EXPECT_EQ(Rows("H1"), "0/0");
  EXPECT_EQ(Rows("H2"), "0/0");
  const std::string text = LogText();
  EXPECT_NE(text.find("Trace: The history names no archive file; nothing is deleted"),
            std::string::npos);
  EXPECT_EQ(text.find("<E>"), std::string::npos);
}

// Each stage's failure is logged with its reason, and the checks after it show what was still
// carried out.
TEST_F(RemoveHistoryTest, FailuresAreLoggedAndWhatCanBeDoneIsDone) {
  const std::string archive = (files_ / "DAILY0001.vmq").string();
  AddHistory("H1", archive, (files_ / "run1.log").string());

  // An unknown history: a warning, nothing deleted.
  core::RemoveHistory("H9", connection_, &log_);
  EXPECT_NE(LogText().find("Warning: The History information could not be found in the database"),
            std::string::npos);
  // The unknown id left the rows and files of H1 untouched.
  EXPECT_EQ(Rows("H1"), "1/2");

  // The "HistoryFiles" statement fails: the rows go together or not at all,
  // and files whose rows stay are kept, so no row names a missing file.
  db_.Exec("DROP TABLE HistoryFiles");
  core::RemoveHistory("H1", connection_, &log_);
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(fs::exists(files_ / "run1.log"));
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "1");
  // The database's reason follows the opening parenthesis.
  EXPECT_NE(LogText().find("Error: Deletion caused an error ("), std::string::npos);

  // The history cannot be read: nothing more happens.
  db_.Exec("DROP TABLE History");
  core::RemoveHistory("H1", connection_, &log_);
  // With History gone the lookup itself fails, so the removal stops after logging it.
  EXPECT_NE(LogText().find("Error: Retrieveing the History information caused an error ("),
            std::string::npos);
}

}  // namespace
