#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "console/Startup.h"
#include "console/TfrmMain.h"
#include "console/TfrmOpenJob.h"
#include "core/RunTurns.h"
#include "support/FaultInjection.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

using console::TfrmMain;
namespace fs = std::filesystem;

const char kRunQuestion[] = "Run the current backup job ?";
const char kCancelQuestion[] =
    "Warning. Terminating the backup before completion is not recommended. The backup archive "
    "file will be rendered unusable. Are you sure you want to stop the backup?";
const char kCannotClose[] =
    "Harnet cannot be closed until the current backup job is either completed or canceled";
const char kAlreadyFinished[] = "The backup had already finished and was not cancelled";

// A run that reports what it is told and waits at a gate until the test
// opens it or the run is cancelled. A cancelled run stops, unless it is past
// stopping (its archive complete): it then waits for the gate all the same
// and ends as a run that completed. A run that completes has archived,
// unless the test says otherwise.
class TFakeRun {
 public:
  console::TRunEngine Engine() {
    return [this](const std::string& jobId, core::TBackupThreadAncestor& thread) {
      {
        std::lock_guard lock(mutex_);
        jobIds_.push_back(jobId);
        ++started_;
      }
      for (const auto& [text, percent] : statuses_) thread.UpdateStatus(text, percent);
      std::unique_lock lock(mutex_);
      while (!open_ && !(thread.Terminated() && !pastStopping_))
        opened_.wait_for(lock, std::chrono::milliseconds(5));
      if (raise_) throw std::runtime_error("engine failed");
      if (!open_) return console::TRunEnd::Stopped;
      return archived_ ? console::TRunEnd::Archived : console::TRunEnd::Ended;
    };
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int Started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  std::vector<std::pair<std::string, int>> statuses_;
  bool raise_ = false;
  bool archived_ = true;
  bool pastStopping_ = false;
  std::vector<std::string> jobIds_;

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int started_ = 0;
};

class RunJobTest : public ConsoleFixture {
 protected:
  static bool Ended(TfrmMain& form) {
    return !form.FBackupRunning && form.FBackupThread == nullptr;
  }
};

TEST_F(RunJobTest, StatusEndAndFailuresOfARun) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();

  // No job open.
  form->RunCurrentJobExecute();
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{"There is no job open to run"}));
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONERROR);
  user_->ClearPrompts();

  form->LoadJob("J1", false);
  TFakeRun run;
  run.statuses_ = {{"Loading the file list....", 0}, {"Null", 40}};
  form->FRunEngine = run.Engine();
  // Answered No: nothing starts, the panel stays hidden.
  user_->Answer(platform::IDNO);
  form->spRunJob->click();
  EXPECT_FALSE(form->pnlStatus->isVisible());
  EXPECT_EQ(run.Started(), 0);

  user_->Answer(platform::IDYES);
  form->RunJob1->trigger();
  EXPECT_TRUE(form->FBackupRunning);
  EXPECT_TRUE(form->pnlStatus->isVisible());
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Cancel Backup"));
  Pump([&] { return form->pbBackup->value() == 40; });
  // "Null" moves only the bar.
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("Loading the file list...."));

  // A second run and closing are refused while this one goes on.
  form->RunCurrentJobExecute();
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{kRunQuestion, kRunQuestion, "A backup job is already running",
                                      kCannotClose}));
  EXPECT_EQ(FlagsOf(Messages()[2]), platform::MB_OK);

  // The run raises at its end: it ends all the same, once; it archived
  // nothing, so its bar stays where the run left it.
  run.raise_ = true;
  run.Open();
  Pump([&] { return Ended(*form); });
  EXPECT_EQ(form->pbBackup->value(), 40);
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Close Progress"));
  EXPECT_TRUE(form->pnlStatus->isVisible());
  EXPECT_EQ(run.jobIds_, (std::vector<std::string>{"J1"}));
  EXPECT_EQ(user_->Texts().size(), 4u) << user_->Texts().back();
  EXPECT_EQ(form->FJob.JobId, "J1");

  // Close Progress hides the panel; the next run shows it with the bar at 0.
  QTest::mouseClick(form->cbCancel, Qt::LeftButton);
  EXPECT_FALSE(form->pnlStatus->isVisible());
  TFakeRun second;
  form->FRunEngine = second.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  EXPECT_TRUE(form->pnlStatus->isVisible());
  EXPECT_EQ(form->pbBackup->value(), 0);
  second.Open();
  Pump([&] { return Ended(*form); });
}

TEST_F(RunJobTest, AStartThatFailsLeavesNoRun) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  form->FStartThread = [](core::TBackupThreadAncestor&) {
    throw platform::Exception("no more threads");
  };
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  EXPECT_FALSE(form->FBackupRunning);
  EXPECT_EQ(form->FBackupThread, nullptr);
  EXPECT_TRUE(form->pnlStatus->isVisible());
  EXPECT_EQ(form->pbBackup->value(), 0);
  EXPECT_EQ(user_->Texts().back(), "Running the job caused an error: no more threads");
  form->FStartThread = {};
  form->close();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(RunJobTest, ACancelStopsTheRunWithinItsNextCheck) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  TFakeRun first;
  first.statuses_ = {{"Compressing....", 0}, {"Null", 10}};
  form->FRunEngine = first.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return form->pbBackup->value() == 10; });

  // No: the run goes on.
  user_->Answer(platform::IDNO);
  form->cbCancelClick();
  EXPECT_TRUE(form->FBackupRunning);
  EXPECT_EQ(user_->Texts().back(), kCancelQuestion);
  EXPECT_EQ(FlagsOf(Messages().back()), platform::MB_YESNO | platform::MB_ICONWARNING);

  // Yes: the run stops at its next check. A row that appears meanwhile is
  // not shown: a stopped run reloads nothing.
  user_->Answer(platform::IDYES);
  QTest::mouseClick(form->cbCancel, Qt::LeftButton);
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("Cancelling the backup...."));
  EXPECT_FALSE(form->cbCancel->isEnabled());
  AddHistory("H1", "J1", "2026-03-01 10:00:00", "Success");
  Pump([&] { return Ended(*form); });
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("backup terminated by user"));
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Close Progress"));
  EXPECT_TRUE(form->cbCancel->isEnabled());
  EXPECT_EQ(form->pbBackup->value(), 10);
  EXPECT_TRUE(form->NoHistory());
  EXPECT_EQ(user_->Texts().size(), 3u);

  // A new run starts at once.
  TFakeRun second;
  second.statuses_ = {{"Second run", 0}, {"Null", 70}};
  form->FRunEngine = second.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  EXPECT_TRUE(form->FBackupRunning);
  Pump([&] { return form->pbBackup->value() == 70; });
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("Second run"));
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Cancel Backup"));

  // Closing once the cancel is confirmed is not refused: it waits for the
  // run to stop.
  second.pastStopping_ = true;
  user_->Answer(platform::IDYES);
  form->cbCancelClick();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second.Open();
  });
  form->close();
  opener.join();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Ended(*form));
  const std::vector<std::string> texts = user_->Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), kCannotClose), 0);
}

// The cancel question is modal, but the run goes on behind it: when it ends
// before the user answers Yes, the run has completed and is shown so.
TEST_F(RunJobTest, ARunThatEndsWhileTheCancelQuestionIsUpIsNotReportedAsTerminated) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  TFakeRun run;
  run.statuses_ = {{"The backup completed without errors", 0}};
  form->FRunEngine = run.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return run.Started() == 1; });

  // The run ends while the question is on screen; then the user says Yes.
  user_->ClearPrompts();
  user_->OnPrompt([&](const testsupport::Prompt& prompt) {
    if (prompt.text != kCancelQuestion) return;
    AddHistory("H1", "J1", "2026-03-01 10:00:00", "Success");
    run.Open();
    Pump([&] { return Ended(*form); });
  });
  user_->Answer(platform::IDYES);
  form->cbCancelClick();
  user_->OnPrompt({});

  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{kCancelQuestion, kAlreadyFinished}));
  EXPECT_EQ(FlagsOf(Messages()[1]), platform::MB_OK | platform::MB_ICONINFORMATION);
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("The backup completed without errors"));
  EXPECT_EQ(form->pbBackup->value(), 100);
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Close Progress"));
  EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H1"));
  EXPECT_FALSE(form->FBackupRunning);
}

// A cancel that reaches a run past stopping (its archive complete) stops
// nothing: the run is recorded and shown as it ended.
TEST_F(RunJobTest, ACancelThatComesTooLateIsSaidSo) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  TFakeRun run;
  run.statuses_ = {{"The backup completed without errors", 0}};
  run.pastStopping_ = true;
  form->FRunEngine = run.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] {
    return form->lblBackupStatus->text() == QStringLiteral("The backup completed without errors");
  });
  user_->Answer(platform::IDYES);
  form->cbCancelClick();
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("Cancelling the backup...."));
  AddHistory("H1", "J1", "2026-03-01 10:00:00", "Success");
  run.Open();
  Pump([&] { return Ended(*form); });
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{kRunQuestion, kCancelQuestion, kAlreadyFinished}));
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("The backup completed without errors"));
  EXPECT_EQ(form->pbBackup->value(), 100);
  EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H1"));
}

TEST_F(RunJobTest, TheJobOpenAtTheEndIsTheOneReloaded) {
  AddJob("J1", "Documents");
  AddJob("J2", "Pictures");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  TFakeRun run;
  form->FRunEngine = run.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return run.Started() == 1; });
  form->LoadJob("J2", false);
  // Rows the run of J1 would have written, and one for J2.
  AddHistory("H1", "J1", "2026-03-01 10:00:00", "Success");
  AddHistory("H2", "J2", "2026-03-01 11:00:00", "Success");
  run.Open();
  Pump([&] { return Ended(*form); });
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Pictures"));
  EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H2"));
  EXPECT_EQ(run.jobIds_, (std::vector<std::string>{"J1"}));
}

TEST_F(RunJobTest, AReloadThatFailsAtTheEndStillEndsTheRun) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  TFakeRun run;
  form->FRunEngine = run.Engine();
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return run.Started() == 1; });
  db_.Exec("ALTER TABLE History RENAME TO OldHistory");
  run.Open();
  Pump([&] { return Ended(*form); });
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Close Progress"));
  ASSERT_FALSE(user_->Texts().empty());
  EXPECT_NE(user_->Texts().back().find("History"), std::string::npos);
}

// The real engine: a job of a few files into the program folder's backups.
// Forwards a run's status to the console's worker and, at the chosen
// report, lets the user cancel on the window before the run goes on.
class TCancellingProxy : public core::TBackupThreadAncestor {
 public:
  TCancellingProxy(core::TBackupThreadAncestor& thread, TfrmMain& form,
                   std::function<bool(const std::string&, int)> when)
      : thread_(thread), form_(form), when_(std::move(when)) {}
  void UpdateStatus(const std::string& text, int percent) override {
    thread_.UpdateStatus(text, percent);
    if (!done_ && when_(text, percent)) {
      done_ = true;
      QMetaObject::invokeMethod(
          &form_, [this] { form_.cbCancelClick(); }, Qt::BlockingQueuedConnection);
    }
    if (thread_.Terminated()) Terminate();
  }

 protected:
  void Execute() override {}

 private:
  core::TBackupThreadAncestor& thread_;
  TfrmMain& form_;
  std::function<bool(const std::string&, int)> when_;
  bool done_ = false;
};

class RealRunTest : public RunJobTest {
 protected:
  void SetUp() override {
    RunJobTest::SetUp();
    fs::create_directories(source_);
    for (int i = 0; i < 5; ++i) {
      testsupport::WriteFile(source_ / ("file" + std::to_string(i) + ".txt"),
                             testsupport::TextOfSize(20000 + i * 1000, i));
    }
    AddJob("J1", "Documents");
    db_.Exec("UPDATE BackupJobs SET Path = '" + backups_.string() + "/' WHERE JobId = 'J1'");
    db_.AddJobFolder("J1", source_.string() + "/");
  }
  std::vector<fs::path> Archives() const {
    std::vector<fs::path> archives;
    if (!fs::exists(backups_)) return archives;
    for (const auto& entry : fs::directory_iterator(backups_)) archives.push_back(entry.path());
    std::sort(archives.begin(), archives.end());
    return archives;
  }

  // Runs the job through the engine, answering Yes to run it; at the first
  // status report that when accepts, the user cancels and confirms.
  void RunCancelledAt(TfrmMain& form, const std::function<bool(const std::string&, int)>& when) {
    form.FRunEngine = [&form, when](const std::string& jobId, core::TBackupThreadAncestor& thread) {
      TCancellingProxy proxy(thread, form, when);
      return console::RunBackupEngine(jobId, proxy);
    };
    user_->Answer(platform::IDYES).Answer(platform::IDYES);
    form.RunCurrentJobExecute();
    Pump([&] { return Ended(form); }, 120000);
  }

  fs::path source_ = db_.Folder() / "source";
  fs::path backups_ = db_.Folder() / "backups";
};

TEST_F(RealRunTest, ARunThroughTheEngineIsArchivedAndShown) {
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  AddHistory("H0", "J1", "2020-01-01 10:00:00", "Success");
  form->sbRefreshClick();
  form->resize(900, 527);
  form->show();
  // Keep the run at its first status long enough for a screenshot.
  std::atomic<bool> shot{false};
  form->FRunEngine = [&](const std::string& jobId, core::TBackupThreadAncestor& thread) {
    thread.UpdateStatus("There are 5 files to archive....", 0);
    thread.UpdateStatus("Null", 35);
    while (!shot) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return console::RunBackupEngine(jobId, thread);
  };
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return form->pbBackup->value() == 35; });
  SaveScreenshot(*form, "main-window-during-run");
  shot = true;
  Pump([&] { return Ended(*form); }, 120000);
  const std::vector<fs::path> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  testsupport::ExpectToolsAccept(archives[0]);
  ASSERT_EQ(form->HistoryRowCount(), 3);
  EXPECT_EQ(form->HistoryCell(1, console::colArchiveFile).toStdString(), archives[0].string());
  EXPECT_EQ(form->HistoryCell(1, console::colStatus), QStringLiteral("Success"));
  EXPECT_EQ(form->HistoryCell(2, console::colHistoryId), QStringLiteral("H0"));
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("The backup completed without errors"));
  // The run is over: its bar shows it full.
  EXPECT_EQ(form->pbBackup->value(), 100);
  SaveScreenshot(*form, "main-window-after-run");
}

// Runs through the engine whose archive is not in its place: a destination
// that cannot hold a folder, no files to archive, and an archive, reused or
// numbered, that was written and recorded but whose rename the file system
// refuses. Each keeps its last status and the bar where it was, not a full
// bar that says that the work was done.
TEST_F(RealRunTest, ARunThatLeavesNoArchiveInPlaceDoesNotEndUnderAFullBar) {
  const std::string errors = "The backup completed with errors: 1 Error(s) 0 Warning(s)";
  std::optional<testsupport::RenameFault> refused;
  const auto useArchive = [&](const std::string& maintType, const char* archive) {
    db_.Exec("UPDATE BackupJobs SET MaintType = '" + maintType +
             "', MaintFileNme = 'WEEKLY' WHERE JobId = 'J1'");
    refused.emplace(backups_ / archive, EPERM);
  };
  const struct {
    const char* name;
    std::function<void()> setUp;
    std::string status;
    // The archive the history names, and a line its run log holds.
    std::string archive;
    std::string logLine;
  } cases[] = {
      {"reused-archive-rename-refused", [&] { useArchive("Reuse", "WEEKLY.vmq"); }, errors,
       (backups_ / "WEEKLY.vmq").string(), "Error: The archive could not take its name"},
      {"numbered-archive-rename-refused", [&] { useArchive("Manual", "Docs0001.vmq"); }, errors,
       (backups_ / "Docs0001.vmq").string(), "Error: The archive could not take its name"},
      {"file-as-destination",
       [&] {
         fs::remove_all(backups_);
         testsupport::WriteFile(backups_, "not a folder");
       },
       errors, "None",
       "Error: Creating the archive filename failed: Creating destination path caused an error "
       "(Not a directory)"},
      {"no-files",
       [&] {
         for (int i = 0; i < 5; ++i) fs::remove(source_ / ("file" + std::to_string(i) + ".txt"));
       },
       "There are no files to archive at this time. Backup cancelled", "None",
       "Warning: There are no files requiring backup at this time"},
  };
  for (const auto& [name, setUp, status, archive, logLine] : cases) {
    SCOPED_TRACE(name);
    db_.Exec("DELETE FROM HistoryFiles");
    db_.Exec("DELETE FROM History");
    setUp();
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    form->resize(900, 527);
    form->show();
    form->FRunEngine = console::RunBackupEngine;
    user_->Answer(platform::IDYES);
    form->RunCurrentJobExecute();
    Pump([&] { return Ended(*form); }, 120000);
    refused.reset();
    EXPECT_EQ(form->lblBackupStatus->text().toStdString(), status);
    EXPECT_EQ(form->pbBackup->value(), 0);
    EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Close Progress"));
    const auto history = db_.Rows("SELECT ArchiveFile, LogFile FROM History");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0][0], archive);
    const std::string log = testsupport::ReadFile(history[0][1]);
    EXPECT_NE(log.find(logLine), std::string::npos) << log;
    SaveScreenshot(*form, std::string("main-window-after-run-with-") + name);
  }
}

TEST_F(RealRunTest, ACancelDuringCompressionWritesNothingMore) {
  // Enough data for the writer to report progress more than once.
  for (int i = 0; i < 4; ++i) {
    testsupport::WriteFile(source_ / ("big" + std::to_string(i) + ".bin"),
                           testsupport::RandomBytes(3 << 20, i));
  }
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  const auto jobRow = [&] {
    return db_.Rows("SELECT LastRun, LastResult, NextRun FROM BackupJobs");
  };
  const auto before = jobRow();
  RunCancelledAt(
      *form, [](const std::string& text, int percent) { return text == "Null" && percent > 0; });
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("backup terminated by user"));
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles"), "0");
  EXPECT_EQ(jobRow(), before);
  // Nothing is left of the stopped run's archive.
  EXPECT_TRUE(Archives().empty());

  // A run started at once completes and is recorded.
  form->FRunEngine = console::RunBackupEngine;
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return Ended(*form); }, 120000);
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "1");
  EXPECT_EQ(form->HistoryCell(1, console::colStatus), QStringLiteral("Success"));
}

// Cancelled while it selects the files of a large folder tree, the run stops
// at once, without going through the rest of the tree: the run log names
// not one of its files.
TEST_F(RealRunTest, ACancelDuringTheSelectionOfALargeTreeStopsIt) {
  for (int folder = 0; folder < 40; ++folder) {
    const fs::path sub = source_ / ("sub" + std::to_string(folder));
    fs::create_directories(sub);
    for (int file = 0; file < 25; ++file)
      testsupport::WriteFile(sub / ("f" + std::to_string(file) + ".txt"), "x");
  }
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  RunCancelledAt(
      *form, [](const std::string& text, int) { return text == "Loading the folder list...."; });
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("backup terminated by user"));
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
  EXPECT_TRUE(Archives().empty());

  std::string runLog;
  for (const auto& entry : fs::directory_iterator(Settings().LogLocation)) {
    if (entry.path().filename().string().rfind(core::kBackupLogPrefix, 0) == 0)
      runLog = testsupport::ReadFile(entry.path());
  }
  ASSERT_NE(runLog.find("Warning: The backup was cancelled"), std::string::npos) << runLog;
  EXPECT_EQ(runLog.find("Trace: Adding file"), std::string::npos);
}

// The user confirms the cancel once the archive is complete, as the status
// line says the backup completed: the run is recorded as it ended, its
// archive is whole and named by its history, and the console says the
// backup had already finished.
TEST_F(RealRunTest, ACancelConfirmedAfterTheArchiveIsCompleteStopsNothing) {
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  RunCancelledAt(*form, [](const std::string& text, int) {
    return text == "The backup completed without errors";
  });
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{kRunQuestion, kCancelQuestion, kAlreadyFinished}));
  const std::vector<fs::path> archives = Archives();
  ASSERT_EQ(archives.size(), 1u);
  testsupport::ExpectToolsAccept(archives[0]);
  EXPECT_EQ(db_.Scalar("SELECT ArchiveFile FROM History"), archives[0].string());
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles"), "5");
  EXPECT_EQ(form->HistoryCell(1, console::colArchiveFile).toStdString(), archives[0].string());
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("The backup completed without errors"));
  EXPECT_EQ(form->pbBackup->value(), 100);
}

// While another run of the job is at work (the scheduler's, say), a run
// says in the status line that it waits for it, over an empty bar: a cancel
// then ends the wait and writes nothing; otherwise the run goes on once the
// other run is over.
TEST_F(RealRunTest, ARunThatWaitsForAnotherRunOfTheJobSaysSo) {
  std::optional<core::TRunTurn> other = core::TRunTurn::Take(
      db_.DataFile().string(), core::TRunTurn::TOf::Job, "J1", std::function<void()>());
  ASSERT_TRUE(other->Unlocked().empty()) << other->Unlocked();
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  RunCancelledAt(*form, [](const std::string& text, int) {
    return text == "Waiting for another run of this job to end....";
  });
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("backup terminated by user"));
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
  EXPECT_TRUE(Archives().empty());

  form->FRunEngine = console::RunBackupEngine;
  user_->Answer(platform::IDYES);
  form->RunCurrentJobExecute();
  Pump([&] {
    return form->lblBackupStatus->text() ==
           QStringLiteral("Waiting for another run of this job to end....");
  });
  EXPECT_EQ(form->pbBackup->value(), 0);
  EXPECT_EQ(form->cbCancel->text(), QStringLiteral("Cancel Backup"));
  form->resize(900, 527);
  form->show();
  SaveScreenshot(*form, "main-window-waiting-for-another-run");
  other.reset();
  Pump([&] { return Ended(*form); }, 120000);
  EXPECT_EQ(form->HistoryCell(1, console::colStatus), QStringLiteral("Success"));
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("The backup completed without errors"));
}

TEST_F(RunJobTest, OpenJobListsActiveJobsFirstAndOpensTheChosenOne) {
  testsupport::ScopedFormat format{platform::FormatSettings{}};
  AddJob("J1", "Old active", true, "2025-03-01 08:00:00", "Success");
  AddJob("J2", "Inactive", false, "2026-06-01 08:00:00", "0 Error(s) 1 Warning(s)");
  AddJob("J3", "New active", true, "2026-02-01 08:00:00", "2 Error(s) 0 Warning(s)");
  db_.Exec("UPDATE BackupJobs SET LastRun = '2026-12-12 22:00:00' WHERE JobId = 'J3'");
  std::unique_ptr<TfrmMain> form = Started();
  {
    console::TfrmOpenJob dialog(*form, form->Log());
    ASSERT_EQ(dialog.JobRowCount(), 4);
    const auto column = [&](int c) {
      QStringList texts;
      for (int row = 1; row < dialog.JobRowCount(); ++row) texts << dialog.JobCell(row, c);
      return texts;
    };
    EXPECT_EQ(column(console::jcJobName), (QStringList{"New active", "Old active", "Inactive"}));
    EXPECT_EQ(column(console::jcActive), (QStringList{"True", "True", "False"}));
    EXPECT_EQ(column(console::jcCreated), (QStringList{"2/1/2026", "3/1/2025", "6/1/2026"}));
    EXPECT_EQ(column(console::jcLastRun), (QStringList{"12/12/2026 10:00:00 PM", "", ""}));
    EXPECT_EQ(dialog.gridJobs->columnWidth(console::jcJobId), 0);
    // The dates show whole; the job name's column gives way.
    const auto fits = [&](int column, int row) {
      return dialog.gridJobs->columnWidth(column) >
             dialog.gridJobs->fontMetrics().horizontalAdvance(dialog.JobCell(row, column)) + 6;
    };
    EXPECT_TRUE(fits(console::jcLastRun, 1));
    for (int row = 1; row <= 3; ++row) EXPECT_TRUE(fits(console::jcCreated, row)) << row;
    EXPECT_EQ(dialog.gridJobs->columnWidth(console::jcJobName) +
                  dialog.gridJobs->columnWidth(console::jcLastRun) +
                  dialog.gridJobs->columnWidth(console::jcCreated),
              205 + 115 + 60);
    dialog.show();
    QApplication::processEvents();
    SaveScreenshot(dialog, "open-job");
    dialog.gridJobs->setCurrentCell(2, 3);
    QTest::mouseClick(dialog.cbOpen, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(form->FJob.JobId, "J2");
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Inactive"));
  EXPECT_TRUE(user_->Texts().empty());
}

// A job whose id and name came from a caller in bytes that are not UTF-8:
// the list shows its name escaped and opens the very job.
TEST_F(RunJobTest, OpenJobOpensAJobByItsIdBytes) {
  AddJob("J\xe9", "Caf\xe9");
  std::unique_ptr<TfrmMain> form = Started();
  {
    console::TfrmOpenJob dialog(*form, form->Log());
    ASSERT_EQ(dialog.JobRowCount(), 2);
    EXPECT_EQ(dialog.JobCell(1, console::jcJobName), QStringLiteral("Caf\\xE9"));
    dialog.gridJobs->setCurrentCell(0, 3);
    dialog.OpenJobExecute();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
  EXPECT_EQ(form->FJob.JobId, "J\xe9");
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Caf\\xE9"));
  EXPECT_EQ(form->memoDescription->toPlainText(), QStringLiteral("About Caf\\xE9"));
}

TEST_F(RunJobTest, OpenJobWithNoJobs) {
  std::unique_ptr<TfrmMain> form = Started();
  console::TfrmOpenJob dialog(*form, form->Log());
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{"There are no current jobs which can be opened"}));
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONINFORMATION);
  EXPECT_EQ(dialog.JobRowCount(), 2);
  dialog.show();
  dialog.OpenJobExecute();
  EXPECT_EQ(user_->Texts().back(),
            "Opening the job failed. Retrieving the job parameters caused "
            "an error: No record found for the job");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(form->JobOpen());
}

}  // namespace
}  // namespace consoletest
