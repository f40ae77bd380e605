// Delete Job and Delete History while a run of the same job goes on: in
// another program (runjob, standing in for the scheduler or a second
// console) and in the console itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "console/TfrmMain.h"
#include "core/LogObject.h"
#include "core/PendingArchives.h"
#include "core/Settings.h"
#include "core/TBackup.h"
#include "core/TestPoints.h"
#include "platform/Registry.h"
#include "platform/TemporaryFiles.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

using console::TfrmMain;
namespace fs = std::filesystem;

std::string Refusal(const std::string& what) {
  return "A backup of the job (Documents) is running. Nothing was deleted: delete " + what +
         " once the backup has ended";
}
const std::string kJobRefused = Refusal("the job");
const std::string kHistoryRefused = Refusal("the execution history");

// A run of the job J1 in another program (runjob, standing in for the
// scheduler or a second console), paused at a test point until it is let go
// on; it goes on at the latest when this goes, also when a check ends a test
// early.
class OtherProgramsRun {
 public:
  OtherProgramsRun(fs::path resume, const std::string& pauseAt) : resume_(std::move(resume)) {
    fs::remove(resume_);
    fs::remove(resume_.string() + ".paused");
    run_ = std::thread([this, pauseAt] {
      result_ = testsupport::RunCommand(
          "HARNET_TEST_PAUSE_AT=" + pauseAt +
          ":120000 HARNET_TEST_RESUME_FILE=" + testsupport::ShellQuote(resume_.string()) + " " +
          testsupport::ShellQuote((testsupport::BinaryDir() / "bin" / "runjob").string()) + " J1");
    });
  }
  ~OtherProgramsRun() { Resume(); }
  OtherProgramsRun(const OtherProgramsRun&) = delete;
  OtherProgramsRun& operator=(const OtherProgramsRun&) = delete;

  bool Paused() const { return fs::exists(resume_.string() + ".paused"); }
  // Lets the run go on and waits for its end; answers what it printed.
  const std::string& Resume() {
    if (run_.joinable()) {
      testsupport::WriteFile(resume_, "");
      run_.join();
    }
    return result_.output;
  }

 private:
  fs::path resume_;
  std::thread run_;
  testsupport::CommandResult result_;
};

class DeletionDuringRunTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    // Registered already, so that no run of another program starts a
    // scheduler.
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegRunKey, true));
    registry.WriteString(core::kRegScheduler, (db_.Folder() / "no-such-Pendrick").string());
    fs::create_directories(source_);
    testsupport::WriteFile(source_ / "big.bin", testsupport::RandomBytes(1 << 20, 61));
    testsupport::WriteFile(source_ / "notes.txt", "notes");
  }

  // The job J1 backing up the source, with one run recorded, and another
  // job.
  void JobWithOneRun() {
    db_.Exec(
        "DELETE FROM BackupJobs; DELETE FROM JobFolders; DELETE FROM History; "
        "DELETE FROM HistoryFiles");
    fs::remove_all(dest_);
    AddJob("J1", "Documents");
    db_.AddJobFolder("J1", source_.string() + "/");
    AddJob("J2", "Other");
    core::TBackup run("J1", nullptr);
    ASSERT_EQ(run.Status(), "Success");
  }

  std::set<fs::path> RunLogs() const {
    std::set<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(Settings().LogLocation))
      if (entry.path().filename().string().starts_with(core::kBackupLogPrefix))
        logs.insert(entry.path());
    return logs;
  }

  // The records and the files agree: no history belongs to a job that is
  // gone, every archive a history names is there, every archive in the
  // destination is named by a history, and nothing of the suite's waits
  // hidden there.
  void ExpectRecordsAndFilesAgree() const {
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History WHERE JobId NOT IN "
                         "(SELECT JobId FROM BackupJobs)"),
              "0");
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId NOT IN "
                         "(SELECT HistoryId FROM History)"),
              "0");
    std::set<std::string> named;
    for (const auto& row :
         db_.Rows("SELECT ArchiveFile FROM History WHERE ArchiveFile <> 'None'")) {
      named.insert(row[0]);
      EXPECT_TRUE(fs::exists(row[0])) << row[0];
    }
    if (!fs::exists(dest_)) return;
    for (const auto& entry : fs::directory_iterator(dest_)) {
      const std::string leaf = entry.path().filename().string();
      EXPECT_FALSE(core::IsPendingArchiveName(leaf) || platform::IsTemporaryName(leaf)) << leaf;
      if (entry.path().extension() == ".vmq") {
        EXPECT_TRUE(named.contains(entry.path().string())) << leaf << " has no history";
      }
    }
  }

  fs::path source_ = home_ / "source";
  fs::path dest_ = db_.Folder() / "Backups";
};

// While a run of the job in another program goes on, paused while it
// compresses or between its commit and its archive's rename, Delete Job and
// Delete History of the newest run say so before they ask anything, and
// delete nothing: no history is
// left to a job that is gone, no archive without its history, nothing of
// the suite's hidden, and the run's log stays. Once the run has ended, the
// same command deletes. Where turns cannot be had (the lock file cannot be
// used, as on a file system without locks), Delete Job goes on as it
// always did, and the run whose job went records nothing and leaves no
// archive.
TEST_F(DeletionDuringRunTest, ARunOfTheJobInAnotherProgramIsNotDeletedUnderIt) {
  const struct {
    const char* what;
    const char* pauseAt;
    bool deleteJob;
    bool turnsUnusable = false;
  } cases[] = {
      {"Delete Job while the run compresses", "compressing", true},
      {"Delete Job between the run's commit and its rename", "records-written", true},
      {"Delete History while the run compresses", "compressing", false},
      {"Delete History between the run's commit and its rename", "records-written", false},
      {"Delete Job while the run compresses, without turns", "compressing", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path lockFile = db_.DataFile().string() + ".run-lock";
    fs::remove_all(lockFile);
    if (c.turnsUnusable) fs::create_directory(lockFile);
    std::unique_ptr<TfrmMain> form = Started();
    JobWithOneRun();
    const std::set<fs::path> logsBefore = RunLogs();

    OtherProgramsRun other(home_ / "resume", c.pauseAt);
    Pump([&] { return other.Paused(); });
    std::set<fs::path> runLogs = RunLogs();
    for (const fs::path& log : logsBefore) runLogs.erase(log);
    ASSERT_EQ(runLogs.size(), 1u);
    const fs::path runLog = *runLogs.begin();
    const std::string historiesBefore = db_.Scalar("SELECT COUNT(*) FROM History");

    form->LoadJob("J1", false);
    // The newest run: the paused one once it is recorded.
    form->gridHistory->setCurrentCell(0, 1);
    user_->ClearPrompts();
    user_->AnswerEveryMessage(platform::IDYES);
    const auto command = [&] {
      if (c.deleteJob)
        form->mnuDelete->trigger();
      else
        form->DeleteHistoryExecute();
    };
    command();
    if (c.turnsUnusable) {
      EXPECT_EQ(user_->Texts().back(), "Deletion complete");
    } else {
      // Said before any question, so that no answer is given in vain.
      EXPECT_EQ(user_->Texts(),
                std::vector<std::string>{c.deleteJob ? kJobRefused : kHistoryRefused});
      EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM BackupJobs WHERE JobId = 'J1'"), "1");
      EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), historiesBefore);
    }
    const std::string output = other.Resume();
    EXPECT_NE(output.find(c.turnsUnusable ? "Status: 1 Error(s) 0 Warning(s)" : "Status: Success"),
              std::string::npos)
        << output;
    ExpectRecordsAndFilesAgree();
    ASSERT_TRUE(fs::exists(runLog));
    EXPECT_NE(testsupport::ReadFile(runLog).find("Trace: Completed backup process"),
              std::string::npos);
    if (c.turnsUnusable) {
      EXPECT_NE(testsupport::ReadFile(form->Log()->FileName())
                    .find("Warning: The deletion cannot take turns with the runs of the job, and "
                          "may overlap one: "),
                std::string::npos);
      continue;
    }

    // Once the run has ended, the same command deletes.
    form->LoadJob("J1", false);
    form->gridHistory->setCurrentCell(0, 1);
    user_->ClearPrompts();
    command();
    EXPECT_EQ(user_->Texts().back(), "Deletion complete");
    ExpectRecordsAndFilesAgree();
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), c.deleteJob ? "0" : "1");
  }
  fs::remove_all(db_.DataFile().string() + ".run-lock");
}

// The console's own run of the job is known by its job: while it goes on,
// Delete Job and Delete History of that job say so before they ask
// anything, and delete nothing, also
// where the run takes no turn; the console never waits for its own run.
// Another job is deleted meanwhile.
std::atomic<bool> ownRunPaused{false};
std::atomic<bool> ownRunGoesOn{false};
void PauseOwnRun(std::string_view point) {
  if (point != "compressing") return;
  ownRunPaused = true;
  while (ownRunGoesOn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(DeletionDuringRunTest, TheConsolesOwnRunOfTheJobIsNotDeletedUnderIt) {
  const struct {
    const char* engine;
    bool real;
  } engines[] = {{"the backup engine", true}, {"an engine that takes no turn", false}};
  for (const auto& e : engines) {
    SCOPED_TRACE(e.engine);
    std::unique_ptr<TfrmMain> form = Started();
    JobWithOneRun();
    ownRunPaused = false;
    ownRunGoesOn = true;
    core::SetTestPointHook(PauseOwnRun);
    if (!e.real) {
      form->FRunEngine = [](const std::string&, core::TBackupThreadAncestor&) {
        PauseOwnRun("compressing");
        return console::TRunEnd::Ended;
      };
    }
    form->LoadJob("J1", false);
    user_->Answer(platform::IDYES);
    form->RunCurrentJobExecute();
    Pump([] { return ownRunPaused.load(); });

    for (const bool deleteJob : {true, false}) {
      user_->ClearPrompts();
      user_->AnswerEveryMessage(platform::IDYES);
      if (deleteJob)
        form->mnuDelete->trigger();
      else
        form->DeleteHistoryExecute();
      EXPECT_EQ(user_->Texts(),
                std::vector<std::string>{deleteJob ? kJobRefused : kHistoryRefused});
    }
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM BackupJobs WHERE JobId = 'J1'"), "1");
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "1");

    form->LoadJob("J2", false);
    user_->ClearPrompts();
    form->mnuDelete->trigger();
    EXPECT_EQ(user_->Texts().back(), "Deletion complete");

    ownRunGoesOn = false;
    Pump([&] { return !form->FBackupRunning; });
    core::SetTestPointHook(nullptr);
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), e.real ? "2" : "1");
    ExpectRecordsAndFilesAgree();
  }
}

// A run of the job that begins while the questions are up, after the
// first look found none, is looked for again once they are answered: the
// deletion says so and deletes nothing, and the run goes on to its end.
TEST_F(DeletionDuringRunTest, ARunThatBeginsWhileTheQuestionsAreUpIsLookedForAgain) {
  const std::string kLastQuestion = "Warning: About to permanently delete";
  for (const bool deleteJob : {true, false}) {
    SCOPED_TRACE(deleteJob ? "Delete Job" : "Delete History");
    std::unique_ptr<TfrmMain> form = Started();
    JobWithOneRun();
    const std::string archive = db_.Scalar("SELECT ArchiveFile FROM History");
    form->LoadJob("J1", false);
    form->gridHistory->setCurrentCell(0, 1);

    std::optional<OtherProgramsRun> other;
    user_->OnPrompt([&](const testsupport::Prompt& prompt) {
      if (!prompt.text.starts_with(kLastQuestion)) return;
      other.emplace(home_ / "resume", "compressing");
      Pump([&] { return other->Paused(); });
    });
    user_->ClearPrompts();
    user_->AnswerEveryMessage(platform::IDYES);
    if (deleteJob)
      form->mnuDelete->trigger();
    else
      form->DeleteHistoryExecute();
    user_->OnPrompt({});

    const std::vector<std::string> texts = user_->Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_TRUE(texts[2].starts_with(kLastQuestion)) << texts[2];
    EXPECT_EQ(texts[3], deleteJob ? kJobRefused : kHistoryRefused);
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM BackupJobs WHERE JobId = 'J1'"), "1");
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "1");
    EXPECT_TRUE(fs::exists(archive));
    ASSERT_TRUE(other);
    const std::string output = other->Resume();
    EXPECT_NE(output.find("Status: Success"), std::string::npos) << output;
    EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "2");
    ExpectRecordsAndFilesAgree();
  }
}

}  // namespace
}  // namespace consoletest
