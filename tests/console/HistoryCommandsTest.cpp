#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QApplication>
#include <QPointer>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "console/Startup.h"
#include "console/TfrmMain.h"
#include "console/TfrmViewLog.h"
#include "core/PendingArchiveNotes.h"
#include "core/PendingArchives.h"
#include "core/TBackup.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextUtils.h"
#include "support/FaultInjection.h"
#include "tests/console/ConsoleFixture.h"
#include "zip/RawZip.h"

namespace consoletest {
namespace {

using console::TfrmMain;
namespace fs = std::filesystem;

const char kDeleteQuestion[] = "Delete the selected execution history ?";
const char kWarning[] = "Warning: About to permanently delete the backup archive file. Continue ?";

class HistoryCommandsTest : public ConsoleFixture {
 protected:
  // A job with two runs, each with its archive, its log and a file row.
  void TwoRuns() {
    AddJob("J1", "Documents");
    fs::create_directories(runs_);
    for (const char* id : {"H1", "H2"}) {
      const std::string name = std::string(id);
      testsupport::WriteFile(runs_ / (name + ".vmq"), "archive " + name);
      testsupport::WriteFile(runs_ / (name + ".log"), "log " + name);
      AddHistory(name, "J1", name == "H1" ? "2026-01-01 10:00:00" : "2026-02-01 10:00:00",
                 "Success", (runs_ / (name + ".vmq")).string(), (runs_ / (name + ".log")).string());
      db_.Exec("INSERT INTO HistoryFiles (HistoryId, FileId, FileSize) VALUES ('" + name + "', 'F" +
               name + "', 10)");
    }
  }
  // The same, in place of whatever an earlier case left.
  void StartOverWithTwoRuns() {
    db_.Exec("DELETE FROM BackupJobs; DELETE FROM History; DELETE FROM HistoryFiles");
    fs::remove_all(runs_);
    TwoRuns();
  }
  // Counts through the sqlite3 tool, as a person would check.
  std::string Sqlite(const std::string& sql) const {
    const testsupport::CommandResult result =
        testsupport::RunCommand("sqlite3 " + testsupport::ShellQuote(db_.DataFile().string()) +
                                " " + testsupport::ShellQuote(sql));
    std::string out = result.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  fs::path runs_ = db_.Folder() / "runs";
};

TEST_F(HistoryCommandsTest, DeleteHistoryFollowsTheAnswers) {
  if (!testsupport::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  struct Case {
    const char* name;
    std::deque<int> answers;
    std::vector<std::string> texts;
    bool archiveKept, logKept, rowsKept;
  };
  const std::string archiveQuestion =
      "Delete the archive file \"" + (runs_ / "H2.vmq").string() + "\" for the selected history ?";
  const std::vector<Case> cases = {
      {"declined", {platform::IDNO}, {kDeleteQuestion}, true, true, true},
      {"aborted at the archive",
       {platform::IDYES, platform::IDABORT},
       {kDeleteQuestion, archiveQuestion, "Deletion cancelled"},
       true,
       true,
       true},
      {"declined at the warning",
       {platform::IDYES, platform::IDYES, platform::IDNO},
       {kDeleteQuestion, archiveQuestion, kWarning, "Deletion cancelled"},
       true,
       true,
       true},
      {"archive kept",
       {platform::IDYES, platform::IDNO},
       {kDeleteQuestion, archiveQuestion, "Deletion complete"},
       true,
       false,
       false},
      {"everything",
       {platform::IDYES, platform::IDYES, platform::IDYES},
       {kDeleteQuestion, archiveQuestion, kWarning, "Deletion complete"},
       false,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOverWithTwoRuns();
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    user_->ClearPrompts();
    for (const int answer : c.answers) user_->Answer(answer);
    form->gridHistory->setCurrentCell(0, 1);
    form->DeleteHistoryExecute();
    EXPECT_EQ(user_->Texts(), c.texts);
    if (user_->Texts().size() > 1) {
      EXPECT_EQ(FlagsOf(Messages()[1]) & platform::MB_TYPEMASK, platform::MB_YESNOABORT);
    }
    EXPECT_EQ(fs::exists(runs_ / "H2.vmq"), c.archiveKept);
    EXPECT_EQ(fs::exists(runs_ / "H2.log"), c.logKept);
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM History WHERE HistoryId = 'H2'"),
              c.rowsKept ? "1" : "0");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId = 'H2'"),
              c.rowsKept ? "1" : "0");
    // The other run is untouched.
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId = 'H1'"), "1");
    EXPECT_TRUE(fs::exists(runs_ / "H1.vmq"));
    EXPECT_EQ(form->HistoryRowCount(), c.rowsKept ? 3 : 2);
    EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QString(c.rowsKept ? "H2" : "H1"));
  }
}

// The hourglass is for the time a command works: never while one of its
// questions or messages waits for the user, nor while the restore wizard is
// up for the user to work in.
TEST_F(HistoryCommandsTest, NoHourglassWhileTheUserIsAsked) {
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> give;
    std::deque<int> answers;
    std::size_t prompts;
    std::function<void()> before = {};
  };
  const std::string cut = (runs_ / "H2.vmq").string();
  const std::vector<Case> cases = {
      {"toolbar Restore", [](TfrmMain& f) { f.sbRestore->click(); }, {}, 0},
      {"Restore > From Selected History", [](TfrmMain& f) { f.LatestVersion1->trigger(); }, {}, 0},
      {"popup Restore", [](TfrmMain& f) { f.pmRestore->trigger(); }, {}, 0},
      {"Restore of a missing archive",
       [](TfrmMain& f) { f.RestoreFromHistoryExecute(); },
       {},
       1,
       [&] { fs::remove(cut); }},
      {"Repair declined", [](TfrmMain& f) { f.pmRepair->trigger(); }, {platform::IDNO}, 1},
      {"Repair that fails",
       [](TfrmMain& f) { f.SelectedHistory1->trigger(); },
       {platform::IDYES, platform::IDOK},
       2},
      {"Repair of a missing archive",
       [](TfrmMain& f) { f.RepairSelectedHistoryExecute(); },
       {platform::IDOK},
       1,
       [&] { fs::remove(cut); }},
      {"Delete History",
       [](TfrmMain& f) { f.pmDeleteHistory->trigger(); },
       {platform::IDYES, platform::IDYES, platform::IDYES, platform::IDOK},
       4},
      {"Delete History abandoned",
       [](TfrmMain& f) { f.DeleteHistoryExecute(); },
       {platform::IDYES, platform::IDABORT, platform::IDOK},
       3},
      {"Delete History without a database",
       [](TfrmMain& f) { f.DeleteHistoryExecute(); },
       {platform::IDYES, platform::IDOK},
       2,
       [&] { fs::rename(db_.DataFile(), db_.Folder() / "away.db"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fs::exists(db_.Folder() / "away.db")) fs::rename(db_.Folder() / "away.db", db_.DataFile());
    StartOverWithTwoRuns();
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    form->gridHistory->setCurrentCell(0, 1);
    std::vector<int> busyWhenAsked;
    form->FShowRestoreWizard = [&](const console::TRestoreArguments&) {
      busyWhenAsked.push_back(user_->BusyDepth());
    };
    user_->OnPrompt(
        [&](const testsupport::Prompt&) { busyWhenAsked.push_back(user_->BusyDepth()); });
    user_->ClearPrompts();
    if (c.before) c.before();
    for (const int answer : c.answers) user_->Answer(answer);
    c.give(*form);
    user_->OnPrompt({});
    EXPECT_EQ(user_->Prompts().size(), c.prompts);
    EXPECT_FALSE(busyWhenAsked.empty());
    for (const int depth : busyWhenAsked) EXPECT_EQ(depth, 0);
    EXPECT_EQ(user_->BusyDepth(), 0);
  }
}

// A run that ends while Delete History asks its questions reloads the grid
// with its new row on top. The run the user chose is the one deleted, from
// the database and from the grid, whichever question was up. (The run is
// of another job: the open job's runs are not deleted while one goes on.)
TEST_F(HistoryCommandsTest, ARunEndingDuringTheQuestionsDoesNotMoveTheDeletion) {
  const std::string archiveQuestion =
      "Delete the archive file \"" + (runs_ / "H1.vmq").string() + "\" for the selected history ?";
  for (const std::string& during : {std::string(kDeleteQuestion), archiveQuestion}) {
    SCOPED_TRACE(during);
    StartOverWithTwoRuns();
    AddJob("J2", "Other");
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J2", false);
    std::atomic<bool> gate{false};
    form->FRunEngine = [&](const std::string&, core::TBackupThreadAncestor&) {
      while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return console::TRunEnd::Ended;
    };
    user_->Answer(platform::IDYES);
    form->RunCurrentJobExecute();
    form->LoadJob("J1", false);

    // The older run, H1, is chosen; the run ends and records H3 while the
    // question is up.
    form->gridHistory->setCurrentCell(1, 1);
    ASSERT_EQ(form->HistoryCell(2, console::colHistoryId), QStringLiteral("H1"));
    user_->OnPrompt([&](const testsupport::Prompt& prompt) {
      if (prompt.text != during) return;
      AddHistory("H3", "J1", "2026-03-01 10:00:00", "Success");
      gate = true;
      Pump([&] { return !form->FBackupRunning; });
    });
    user_->ClearPrompts();
    user_->Answer(platform::IDYES).Answer(platform::IDYES).Answer(platform::IDYES);
    form->DeleteHistoryExecute();
    user_->OnPrompt({});
    EXPECT_EQ(user_->Texts().back(), "Deletion complete");
    EXPECT_EQ(Sqlite("SELECT HistoryId FROM History ORDER BY HistoryId"), "H2\nH3");
    EXPECT_EQ(Sqlite("SELECT HistoryId FROM HistoryFiles ORDER BY HistoryId"), "H2");
    EXPECT_FALSE(fs::exists(runs_ / "H1.vmq"));
    EXPECT_TRUE(fs::exists(runs_ / "H2.vmq"));
    ASSERT_EQ(form->HistoryRowCount(), 3);
    EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H3"));
    EXPECT_EQ(form->HistoryCell(2, console::colHistoryId), QStringLiteral("H2"));
  }
}

// The runs of a "Reuse" job all name one archive: deleting one of them keeps
// it, and says so, while another run names it; the last one asks about it
// and takes it along.
TEST_F(HistoryCommandsTest, DeleteHistoryKeepsAnArchiveOtherRunsName) {
  AddJob("J1", "Documents");
  db_.Exec("UPDATE BackupJobs SET MaintType = 'Reuse', MaintFileNme = 'Shared'");
  fs::create_directories(runs_);
  const fs::path shared = runs_ / "Shared.vmq";
  testsupport::WriteFile(shared, "archive of every run");
  for (const char* id : {"H1", "H2", "H3"}) {
    testsupport::WriteFile(runs_ / (std::string(id) + ".log"), "log");
    AddHistory(id, "J1", std::string("2026-01-0") + id[1] + " 10:00:00", "Success", shared.string(),
               (runs_ / (std::string(id) + ".log")).string());
  }
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  const std::string kept = "The archive file \"" + shared.string() +
                           "\" is kept: other execution histories use it as well";
  const auto deleteRow = [&](int row, std::deque<int> answers) {
    form->gridHistory->setCurrentCell(row, 1);
    user_->ClearPrompts();
    for (const int answer : answers) user_->Answer(answer);
    form->DeleteHistoryExecute();
    return user_->Texts();
  };

  // The middle run, then the newest: the archive stays for the others, and
  // restoring the one left still finds it.
  EXPECT_EQ(deleteRow(1, {platform::IDYES}),
            (std::vector<std::string>{kDeleteQuestion, kept, "Deletion complete"}));
  EXPECT_EQ(FlagsOf(Messages()[1]), platform::MB_OK | platform::MB_ICONINFORMATION);
  EXPECT_EQ(deleteRow(0, {platform::IDYES}),
            (std::vector<std::string>{kDeleteQuestion, kept, "Deletion complete"}));
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_FALSE(fs::exists(runs_ / "H2.log"));
  EXPECT_FALSE(fs::exists(runs_ / "H3.log"));
  EXPECT_EQ(Sqlite("SELECT HistoryId FROM History"), "H1");
  int restored = 0;
  form->FShowRestoreWizard = [&](const console::TRestoreArguments&) { ++restored; };
  user_->ClearPrompts();
  form->RestoreFromHistoryExecute();
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(user_->Texts().empty());

  // The last run asks, and takes the archive along.
  const std::string question =
      "Delete the archive file \"" + shared.string() + "\" for the selected history ?";
  EXPECT_EQ(deleteRow(0, {platform::IDYES, platform::IDYES, platform::IDYES}),
            (std::vector<std::string>{kDeleteQuestion, question, kWarning, "Deletion complete"}));
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_TRUE(form->NoHistory());
}

// A deletion killed halfway, before its rows are committed or after: never
// an archive that no history names, once the next run in that folder has
// settled what the deletion left (the archive it had set aside).
TEST_F(HistoryCommandsTest, ADeletionKilledHalfWayLeavesNoArchiveWithoutItsHistory) {
  const struct {
    const char* command;
    std::function<void(TfrmMain&)> run;
    std::set<std::string> deleted;  // the runs whose rows the command deletes
  } commands[] = {
      {"Delete History",
       [](TfrmMain& form) {
         form.gridHistory->setCurrentCell(0, 1);
         form.DeleteHistoryExecute();
       },
       {"H2"}},
      {"Delete Job", [](TfrmMain& form) { form.mnuDelete->trigger(); }, {"H1", "H2"}},
  };
  for (const auto& command : commands) {
    for (const char* point : {"history-rows-half-deleted", "history-rows-deleted"}) {
      SCOPED_TRACE(std::string(command.command) + " killed at " + point);
      StartOverWithTwoRuns();
      std::unique_ptr<TfrmMain> form = Started();
      form->LoadJob("J1", false);
      // Yes to every question, in the child alone.
      ASSERT_TRUE(testsupport::KilledAtTestPoint(point, [&] {
        user_->AnswerEveryMessage(platform::IDYES);
        command.run(*form);
      }));

      const bool committed = std::string_view(point) == "history-rows-deleted";
      std::set<std::string> kept = {"H1", "H2"};
      if (committed)
        std::erase_if(kept, [&](const auto& id) { return command.deleted.contains(id); });
      std::set<std::string> rows;
      for (const std::string& id : testsupport::SplitLines(Sqlite("SELECT HistoryId FROM History")))
        rows.insert(id);
      EXPECT_EQ(rows, kept);
      // Every archive under its name has its history; one whose history
      // is gone waits under its pending name at most.
      for (const std::string id : {"H1", "H2"}) {
        const fs::path archive = runs_ / (id + ".vmq");
        EXPECT_EQ(fs::exists(archive), kept.contains(id)) << archive;
        EXPECT_EQ(fs::exists(core::PendingArchiveName(archive.string())), !kept.contains(id));
      }
      platform::Connection connection(db_.ConnectionString());
      core::SettlePendingArchives(runs_.string() + "/", connection, nullptr);
      std::set<std::string> archives;
      for (const auto& entry : fs::directory_iterator(runs_))
        if (entry.path().extension() != ".log") archives.insert(entry.path().filename().string());
      std::set<std::string> expected;
      for (const std::string& id : kept) expected.insert(id + ".vmq");
      EXPECT_EQ(archives, expected);
    }
  }
}

// Delete History killed once it had set the archive aside, before its
// commit: the history stands, its archive waits under its pending name.
// Deleting that history again asks about the archive as about any other,
// and the answer holds for it.
TEST_F(HistoryCommandsTest, DeleteHistoryTakesAnArchiveThatWaitsUnderItsPendingName) {
  const std::string archive = (runs_ / "H2.vmq").string();
  const std::string question =
      "Delete the archive file \"" + archive + "\" for the selected history ?";
  const struct {
    const char* answer;
    std::deque<int> answers;
    std::vector<std::string> texts;
    bool archiveStays;
  } cases[] = {
      {"Yes",
       {platform::IDYES, platform::IDYES, platform::IDYES},
       {kDeleteQuestion, question, kWarning, "Deletion complete"},
       false},
      {"No",
       {platform::IDYES, platform::IDNO},
       {kDeleteQuestion, question, "Deletion complete"},
       true},
  };
  for (const auto& answered : cases) {
    SCOPED_TRACE(answered.answer);
    StartOverWithTwoRuns();
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    form->gridHistory->setCurrentCell(0, 1);
    ASSERT_TRUE(testsupport::KilledAtTestPoint("history-archives-half-set-aside", [&] {
      user_->AnswerEveryMessage(platform::IDYES);
      form->DeleteHistoryExecute();
    }));
    ASSERT_EQ(Sqlite("SELECT COUNT(*) FROM History"), "2");
    ASSERT_TRUE(fs::exists(core::PendingArchiveName(archive)));

    user_->ClearPrompts();
    for (const int answer : answered.answers) user_->Answer(answer);
    form->DeleteHistoryExecute();
    EXPECT_EQ(user_->Texts(), answered.texts);
    EXPECT_EQ(Sqlite("SELECT HistoryId FROM History"), "H1");
    EXPECT_EQ(fs::exists(archive), answered.archiveStays);
    EXPECT_FALSE(fs::exists(core::PendingArchiveName(archive)));
    EXPECT_EQ(testsupport::ReadFile(runs_ / "H1.vmq"), "archive H1");
  }
}

// Delete Job leaves no note of its job that names no file, wherever it
// was written, and deletes the pending archive that a note of its job
// names; the notes of another job stay.
TEST_F(HistoryCommandsTest, DeleteJobLeavesNoNoteOfItsJob) {
  StartOverWithTwoRuns();
  const fs::path gone = db_.Folder() / "gone";
  fs::create_directories(gone);
  const std::string left = (runs_ / ".harnet-Documents0005.vmq.part").string();
  testsupport::WriteFile(left, "what a killed run of the job left");
  const auto note = [&](const std::string& file, const std::string& job,
                        const std::string& identity) {
    db_.Exec("INSERT INTO PendingArchives VALUES ('" + file + "', '" + job + "', 'H9', '" +
             identity + "', '" + core::FolderIdentityAt(platform::ExtractFilePath(file)).value() +
             "')");
  };
  note(left, "J1", core::FileIdentityAt(left).value());
  note((runs_ / ".harnet-Documents0006.vmq.part").string(), "J1", "1:2:3:4.5");
  note((gone / ".harnet-Documents0007.vmq.part").string(), "J1", "1:2:3:4.6");
  const std::string others = (runs_ / ".harnet-Documents0008.vmq.part").string();
  note(others, "J2", "1:2:3:4.7");
  fs::remove_all(gone);

  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  user_->AnswerEveryMessage(platform::IDYES);
  form->mnuDelete->trigger();
  EXPECT_EQ(user_->Texts().back(), "Deletion complete");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(db_.Rows("SELECT PendingFile FROM PendingArchives"),
            (std::vector<std::vector<std::string>>{{others}}));
}

// Delete Job killed once it had set an archive aside, before its commit: the
// job and its histories stand, one archive under its pending name. Run
// again, the deletion takes that file for the archive it is.
TEST_F(HistoryCommandsTest, ADeleteJobKilledHalfWayThenRunAgain) {
  const struct {
    const char* answer;
    std::deque<int> answers;
    std::set<std::string> left;
  } cases[] = {
      {"delete the archives", {platform::IDYES, platform::IDYES, platform::IDYES}, {}},
      {"keep the archives", {platform::IDYES, platform::IDNO}, {"H1.vmq", "H2.vmq"}},
  };
  for (const auto& answered : cases) {
    SCOPED_TRACE(answered.answer);
    StartOverWithTwoRuns();
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    ASSERT_TRUE(testsupport::KilledAtTestPoint("history-archives-half-set-aside", [&] {
      user_->AnswerEveryMessage(platform::IDYES);
      form->mnuDelete->trigger();
    }));
    ASSERT_EQ(Sqlite("SELECT COUNT(*) FROM History"), "2");
    ASSERT_EQ(Sqlite("SELECT COUNT(*) FROM BackupJobs"), "1");
    ASSERT_EQ(fs::exists(core::PendingArchiveName((runs_ / "H1.vmq").string())) +
                  fs::exists(core::PendingArchiveName((runs_ / "H2.vmq").string())),
              1);

    user_->ClearPrompts();
    for (const int answer : answered.answers) user_->Answer(answer);
    form->mnuDelete->trigger();
    EXPECT_EQ(user_->Texts().back(), "Deletion complete");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM History"), "0");
    EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM BackupJobs"), "0");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(runs_))
      left.insert(entry.path().filename().string());
    EXPECT_EQ(left, answered.left);
  }
}

// A deletion killed after its commit leaves the archive it had set aside
// under its pending name, and no history names it any more; a run killed
// while it wrote leaves its temporary file. Once the job's other history
// goes, by Delete History or with the job, nothing of the suite's stays in
// its folders. The user's files of like names stay, and so do a pending
// archive that a live run holds and one that another job's history names.
TEST_F(HistoryCommandsTest, NothingOfTheSuitesStaysOnceTheJobsHistoriesAreGone) {
  const struct {
    const char* command;
    std::function<void(TfrmMain&)> run;
  } commands[] = {
      {"Delete History of the other run",
       [this](TfrmMain& form) {
         user_->Answer(platform::IDYES).Answer(platform::IDYES).Answer(platform::IDYES);
         form.gridHistory->setCurrentCell(0, 1);
         form.DeleteHistoryExecute();
       }},
      {"Delete Job",
       [this](TfrmMain& form) {
         user_->Answer(platform::IDYES).Answer(platform::IDYES).Answer(platform::IDYES);
         form.mnuDelete->trigger();
       }},
  };
  const fs::path source = db_.Folder() / "source";
  fs::create_directories(source);
  testsupport::WriteFile(source / "file.txt", testsupport::TextOfSize(30000, 1));
  const std::set<std::string> usersFiles = {".harnet-notes.txt", "H1.vmq.bak",
                                            ".harnet-H1.vmq.part.bak", ".harnet-12345.part"};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.command);
    StartOverWithTwoRuns();
    db_.Exec("DELETE FROM JobFolders");
    db_.AddJobFolder("J1", source.string() + "/");
    // The job's destination now, where its earlier runs did not go.
    const fs::path destination = db_.Folder() / "Backups";
    fs::remove_all(destination);
    for (const std::string& name : usersFiles) testsupport::WriteFile(runs_ / name, "the user's");
    // A run killed while it wrote its archive, where the file system gives
    // the archive a temporary name.
    platform::SetUnnamedTemporaryFiles(false);
    const bool runKilled =
        testsupport::KilledAtTestPoint("compressing", [] { core::TBackup run("J1", nullptr); });
    platform::SetUnnamedTemporaryFiles(true);
    ASSERT_TRUE(runKilled);
    AddJob("J2", "Other");
    testsupport::WriteFile(core::PendingArchiveName((runs_ / "OTHER.vmq").string()), "J2's");
    AddHistory("O1", "J2", "2026-01-01 10:00:00", "Success", (runs_ / "OTHER.vmq").string());
    const fs::path live = core::PendingArchiveName((runs_ / "LIVE0001.vmq").string());
    testsupport::WriteFile(live, "a live run's");
    const platform::TFileHandle held(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);

    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    ASSERT_TRUE(testsupport::KilledAtTestPoint("history-rows-deleted", [&] {
      user_->AnswerEveryMessage(platform::IDYES);
      form->gridHistory->setCurrentCell(0, 1);
      form->DeleteHistoryExecute();
    }));
    form->LoadJob("J1", false);
    std::size_t temporary = 0;
    for (const auto& entry : fs::directory_iterator(destination))
      temporary += platform::IsTemporaryName(entry.path().filename().string());
    ASSERT_EQ(temporary, 1u);
    ASSERT_TRUE(fs::exists(core::PendingArchiveName((runs_ / "H2.vmq").string())));

    user_->ClearPrompts();
    command.run(*form);
    EXPECT_EQ(user_->Texts().back(), "Deletion complete");
    EXPECT_EQ(Sqlite("SELECT HistoryId FROM History"), "O1");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(runs_))
      if (entry.path().extension() != ".log") left.insert(entry.path().filename().string());
    std::set<std::string> expected = usersFiles;
    expected.insert({live.filename().string(), "OTHER.vmq"});
    EXPECT_EQ(left, expected);
    for (const std::string& name : usersFiles)
      EXPECT_EQ(testsupport::ReadFile(runs_ / name), "the user's") << name;
    EXPECT_TRUE(fs::is_empty(destination));
  }
}

// The rows of the run go first, in one transaction: when they cannot be
// deleted, nothing is, neither a row nor a file.
TEST_F(HistoryCommandsTest, RowsThatCannotBeDeletedKeepTheFiles) {
  TwoRuns();
  db_.Exec(
      "CREATE TRIGGER KeepHistory BEFORE DELETE ON History "
      "BEGIN SELECT RAISE(ABORT, 'the history is kept'); END");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  user_->Answer(platform::IDYES).Answer(platform::IDYES).Answer(platform::IDYES);
  form->DeleteHistoryExecute();
  EXPECT_EQ(user_->Texts().back(),
            "Deleting the execution history caused an error: the history is kept");
  EXPECT_TRUE(fs::exists(runs_ / "H2.vmq"));
  EXPECT_TRUE(fs::exists(runs_ / "H2.log"));
  EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId = 'H2'"), "1");
  EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM History"), "2");
  EXPECT_EQ(form->HistoryRowCount(), 3);
}

TEST_F(HistoryCommandsTest, DeletingTheOnlyRunAndARunWithoutArchive) {
  AddJob("J1", "Documents");
  AddHistory("H1", "J1", "2026-01-01 10:00:00", "No files to archive", "None", "relative.log");
  testsupport::WriteFile(fs::current_path() / "None", "not an archive of the run");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  user_->Answer(platform::IDYES);
  form->DeleteHistoryExecute();
  fs::remove(fs::current_path() / "None");
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{kDeleteQuestion, "Deletion complete"}));
  EXPECT_TRUE(form->NoHistory());
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
  const std::string log = testsupport::ReadFile(form->Log()->FileName());
  EXPECT_NE(log.find("Trace: The archive file does not exist"), std::string::npos);
  EXPECT_NE(log.find("Trace: The log file does not exist"), std::string::npos);
  // With no history, the commands do nothing.
  user_->ClearPrompts();
  form->DeleteHistoryExecute();
  form->RepairSelectedHistoryExecute();
  form->ViewHistoryLogExecute();
  EXPECT_TRUE(user_->Texts().empty());
  form->HistoryPropertiesExecute();
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{"No history record selected"}));
}

TEST_F(HistoryCommandsTest, PropertiesTextByteForByte) {
  EXPECT_EQ(console::HistoryPropertiesText("1/2/2026 3:04:05 PM", "Success", "/b/a0001.vmq",
                                           "/l/run.log"),
            "Date: 1/2/2026 3:04:05 PM\n\r\n\rStatus: Success\n\r\n\rArchive File: "
            "/b/a0001.vmq\n\r\n\rLog file: /l/run.log\n\r\n\r");
  testsupport::ScopedFormat format{platform::FormatSettings{}};
  AddJob("J1", "Documents");
  AddHistory("H1", "J1", "2026-01-02 15:04:05", "No files to archive", "None", "");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  form->HistoryPropertiesExecute();
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_EQ(Messages()[0].text,
            "Date: 1/2/2026 3:04:05 PM\n\r\n\rStatus: No files to "
            "archive\n\r\n\rArchive File: None\n\r\n\rLog file: \n\r\n\r");
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONINFORMATION);
}

TEST_F(HistoryCommandsTest, ViewHistoryLogOpensExistingLogsOnly) {
  AddJob("J1", "Documents");
  fs::create_directories(runs_);
  testsupport::WriteFile(runs_ / "run.log", "<E> bad\n");
  AddHistory("H1", "J1", "2026-01-04 10:00:00", "Success", "None", "");
  AddHistory("H2", "J1", "2026-01-03 10:00:00", "Success", "None", "None");
  AddHistory("H3", "J1", "2026-01-02 10:00:00", "Success", "None", (runs_ / "gone.log").string());
  AddHistory("H4", "J1", "2026-01-01 10:00:00", "Success", "None", (runs_ / "run.log").string());
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  for (int row = 0; row < 4; ++row) {
    form->gridHistory->setCurrentCell(row, 1);
    form->ViewHistoryLogExecute();
  }
  EXPECT_EQ(
      user_->Texts(),
      (std::vector<std::string>{
          "No log file exists for the selected history", "The log file \"None\" does not exist",
          "The log file \"" + (runs_ / "gone.log").string() + "\" does not exist"}));
  const QPointer<console::TfrmViewLog> viewer = ShownLogViewer();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->windowTitle().toStdString(),
            "   Log file for job \"Documents\" for " +
                form->HistoryCell(4, console::colRunDate).toStdString());
  EXPECT_EQ(viewer->FLines, (std::vector<std::string>{"<E> bad"}));
  // The viewer closes with the main window.
  form->close();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(viewer);
}

// A run killed once its records were written, before its archive took its
// name: the console's Restore and Repair of that run find the archive where
// its history says, instead of saying that it cannot be found.
TEST_F(HistoryCommandsTest, RestoreAndRepairFindTheArchiveOfARunKilledBeforeItTookItsName) {
  AddJob("J1", "Documents");
  const fs::path source = db_.Folder() / "source";
  fs::create_directories(source);
  testsupport::WriteFile(source / "file.txt", testsupport::TextOfSize(30000, 1));
  db_.Exec("UPDATE BackupJobs SET Path = '" + runs_.string() + "/' WHERE JobId = 'J1'");
  db_.AddJobFolder("J1", source.string() + "/");
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "Repair" : "Restore");
    db_.Exec("DELETE FROM History; DELETE FROM HistoryFiles");
    fs::remove_all(runs_);
    ASSERT_TRUE(testsupport::KilledAtTestPoint("records-written",
                                               [] { core::TBackup run("J1", nullptr); }));
    const std::string archive = db_.Scalar("SELECT ArchiveFile FROM History");
    ASSERT_FALSE(fs::exists(archive)) << archive;

    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    user_->ClearPrompts();
    std::vector<std::string> restored;
    form->FShowRestoreWizard = [&](const console::TRestoreArguments& arguments) {
      restored.push_back(arguments.backupFile);
    };
    if (repair) {
      user_->Answer(platform::IDYES);
      form->pmRepair->trigger();
      EXPECT_EQ(user_->Texts(),
                (std::vector<std::string>{"Repair the backup file for the selected history",
                                          "The backup repair completed successfully"}));
    } else {
      form->sbRestore->click();
      EXPECT_EQ(user_->Texts(), std::vector<std::string>{});
      EXPECT_EQ(restored, std::vector<std::string>{archive});
    }
    testsupport::ExpectToolsAccept(archive);
  }
}

TEST_F(HistoryCommandsTest, RepairMendsACutArchiveInPlace) {
  AddJob("J1", "Documents");
  const fs::path source = db_.Folder() / "source";
  fs::create_directories(source);
  for (int i = 0; i < 4; ++i) {
    testsupport::WriteFile(source / ("file" + std::to_string(i) + ".txt"),
                           testsupport::TextOfSize(30000, i));
  }
  db_.Exec("UPDATE BackupJobs SET Path = '" + runs_.string() + "/' WHERE JobId = 'J1'");
  db_.AddJobFolder("J1", source.string() + "/");
  { core::TBackup run("J1", nullptr); }
  const std::string archive = db_.Scalar("SELECT ArchiveFile FROM History");
  ASSERT_TRUE(fs::exists(archive)) << archive;
  // Cut the archive where its central directory begins.
  std::string bytes = testsupport::ReadFile(archive);
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  bytes.resize(central);
  testsupport::WriteFile(archive, bytes);

  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  user_->Answer(platform::IDNO);
  form->RepairSelectedHistoryExecute();
  EXPECT_EQ(testsupport::ReadFile(archive), bytes);
  user_->Answer(platform::IDYES);
  form->pmRepair->trigger();
  // Cut where the directory begins, it lost its end but none of its files.
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{"Repair the backup file for the selected history",
                                      "Repair the backup file for the selected history",
                                      "The backup repair completed successfully\r\n\r\nThe end of "
                                      "the backup file was missing: 0 of the 4 files its history "
                                      "names are not in the repaired backup file"}));
  testsupport::ExpectToolsAccept(archive);
  EXPECT_EQ(db_.Scalar("SELECT ArchiveFile FROM History"), archive);
  EXPECT_EQ(form->HistoryCell(1, console::colArchiveFile).toStdString(), archive);

  // A file whose data were overwritten is left out, and the message says
  // how many were.
  bytes = testsupport::ReadFile(archive);
  const std::size_t data = bytes.find("file2.txt") + 200;
  for (std::size_t i = 0; i < 1000; ++i) bytes[data + i] = 'X';
  testsupport::WriteFile(archive, bytes);
  user_->ClearPrompts();
  user_->Answer(platform::IDYES);
  form->pmRepair->trigger();
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{
                                "Repair the backup file for the selected history",
                                "The backup repair completed successfully\r\n\r\n1 damaged file(s) "
                                "were left out of the repaired backup file"}));
  EXPECT_EQ(testsupport::RunCommand("unzip -Z1 " + testsupport::ShellQuote(archive)).output,
            source.string() + "/file0.txt\n" + source.string() + "/file1.txt\n" + source.string() +
                "/file3.txt\n");

  // A chosen file is repaired at once; a missing one is reported.
  user_->ClearPrompts();
  user_->ChooseFile((runs_ / "missing.vmq").string());
  form->SelectFile1Click();
  ASSERT_EQ(FilePrompts().back().title, "Select the backup file to repair");
  EXPECT_EQ(FilePrompts().back().filter, "Ostrel Harnet Archive|*.vmq");
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{"Repairing the backup file \"" +
                                                      (runs_ / "missing.vmq").string() +
                                                      "\" caused an error: File not found"}));
  // A cancelled choice does nothing.
  user_->ClearPrompts();
  user_->Cancel(testsupport::PromptKind::OpenFile);
  form->SelectFile1Click();
  EXPECT_TRUE(user_->Texts().empty());
}

// An archive cut short holds no trace of what stood after the cut: the
// message says that its end is missing and, for a run's archive, how many of
// the run's files are gone. With nothing sound left, the repair says so.
TEST_F(HistoryCommandsTest, RepairSaysWhatACutOrRuinedArchiveLost) {
  AddJob("J1", "Documents");
  const fs::path source = db_.Folder() / "source";
  fs::create_directories(source);
  for (int i = 0; i < 13; ++i) {
    testsupport::WriteFile(source / ("file" + std::to_string(i + 10) + ".txt"),
                           testsupport::RandomBytes(20000, static_cast<unsigned>(i)));
  }
  db_.Exec("UPDATE BackupJobs SET Path = '" + runs_.string() + "/' WHERE JobId = 'J1'");
  db_.AddJobFolder("J1", source.string() + "/");
  { core::TBackup run("J1", nullptr); }
  const std::string archive = db_.Scalar("SELECT ArchiveFile FROM History");
  const std::string whole = testsupport::ReadFile(archive);
  const std::vector<rawzip::Entry> entries = rawzip::ReadEntries(whole);
  ASSERT_EQ(entries.size(), 13u);
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  const auto logText = [&] { return testsupport::ReadFile(form->Log()->FileName()); };

  // Cut inside the eleventh file: it is damaged, the last two leave no trace.
  const std::string cut = whole.substr(0, entries[10].dataOffset + 100);
  testsupport::WriteFile(archive, cut);
  user_->Answer(platform::IDYES);
  form->RepairSelectedHistoryExecute();
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{
                "Repair the backup file for the selected history",
                "The backup repair completed successfully\r\n\r\n1 damaged file(s) were left out "
                "of the repaired backup file\r\n\r\nThe end of the backup file was missing: 3 of "
                "the 13 files its history names are not in the repaired backup file"}));
  EXPECT_EQ(rawzip::ReadEntries(testsupport::ReadFile(archive)).size(), 10u);
  EXPECT_NE(logText().find("Warning: The end of the backup file \"" + archive +
                           "\" is missing: any file stored after the cut is lost"),
            std::string::npos);
  EXPECT_NE(logText().find("Warning: 3 of the 13 files the history names are not in the repaired "
                           "backup file \"" +
                           archive + "\""),
            std::string::npos)
      << logText();
  // Each of them by its name, which only the history holds for the last two.
  for (std::size_t i = 10; i < 13; ++i) {
    EXPECT_NE(logText().find("Warning: The file \"" + entries[i].name +
                             "\" that the history names is not in the repaired backup file \"" +
                             archive + "\""),
              std::string::npos)
        << entries[i].name;
  }

  // A chosen file has no history to count by.
  testsupport::WriteFile(archive, cut);
  user_->ClearPrompts();
  user_->ChooseFile(archive);
  form->SelectFile1Click();
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{
                "The backup repair completed successfully\r\n\r\n1 damaged file(s) were left out "
                "of the repaired backup file\r\n\r\nThe end of the backup file was missing: any "
                "file stored after the cut is lost"}));

  // Every file overwritten: nothing is left, each is named as damaged, and
  // the archive stands as it was.
  std::string ruined = whole;
  for (const rawzip::Entry& entry : entries)
    for (std::size_t i = 0; i < 500; ++i) ruined[entry.dataOffset + 100 + i] = 'X';
  testsupport::WriteFile(archive, ruined);
  const std::size_t logBefore = logText().size();
  user_->ClearPrompts();
  user_->Answer(platform::IDYES);
  form->RepairSelectedHistoryExecute();
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{
                "Repair the backup file for the selected history",
                "Repairing the backup file \"" + archive +
                    "\" caused an error: Unknown error: Every entry of the archive is damaged: "
                    "none is left to rebuild it from. The backup file was left unchanged"}));
  EXPECT_EQ(testsupport::ReadFile(archive), ruined);
  for (const rawzip::Entry& entry : entries) {
    EXPECT_NE(logText().find("Warning: The file \"" + entry.name + "\" in the backup file \"" +
                                 archive + "\" is damaged: ",
                             logBefore),
              std::string::npos)
        << entry.name;
  }
  EXPECT_EQ(logText().find("left out of the repaired backup file", logBefore), std::string::npos);
}

// A run whose destination and log folders have names that are not UTF-8
// (Latin-1 from an old disk): each command finds its archive and log by the
// stored bytes, while the grid shows them escaped.
TEST_F(HistoryCommandsTest, EachCommandFindsARunsFilesByTheirBytes) {
  const fs::path destination = runs_ / "Sauvegard\xe9";
  const fs::path logs = runs_ / "Journaux \xe9t\xe9";
  const fs::path source = db_.Folder() / "source";
  fs::create_directories(destination);
  fs::create_directories(logs);
  fs::create_directories(source);
  testsupport::WriteFile(source / "one.txt", testsupport::TextOfSize(5000, 1));
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegLoggingKey, true));
    registry.WriteString(core::kRegLogFileLocation, logs.string() + "/");
  }
  AddJob("J1", "Documents");
  db_.Exec("UPDATE BackupJobs SET Path = '" + destination.string() + "/' WHERE JobId = 'J1'");
  db_.AddJobFolder("J1", source.string() + "/");
  { core::TBackup run("J1", nullptr); }
  const std::string archive = db_.Scalar("SELECT ArchiveFile FROM History");
  const std::string log = db_.Scalar("SELECT LogFile FROM History");
  ASSERT_EQ(archive.rfind(destination.string() + "/", 0), 0u) << archive;
  ASSERT_EQ(log.rfind(logs.string() + "/", 0), 0u) << log;
  ASSERT_TRUE(fs::exists(archive) && fs::exists(log));

  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  EXPECT_EQ(form->HistoryCell(1, console::colArchiveFile).toStdString(),
            platform::PrintableText(archive));
  user_->ClearPrompts();

  form->HistoryPropertiesExecute();
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_NE(user_->Texts()[0].find("Archive File: " + archive + "\n\r"), std::string::npos);
  EXPECT_NE(user_->Texts()[0].find("Log file: " + log + "\n\r"), std::string::npos);

  std::vector<console::TRestoreArguments> restores;
  form->FShowRestoreWizard = [&](const console::TRestoreArguments& a) { restores.push_back(a); };
  form->RestoreFromHistoryExecute();
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0].backupFile, archive);

  user_->ClearPrompts();
  user_->Answer(platform::IDYES);
  form->RepairSelectedHistoryExecute();
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{"Repair the backup file for the selected history",
                                      "The backup repair completed successfully"}));

  user_->ClearPrompts();
  form->ViewHistoryLogExecute();
  EXPECT_TRUE(user_->Texts().empty()) << user_->Texts()[0];
  const QPointer<console::TfrmViewLog> viewer = ShownLogViewer();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->FFileName, log);
  viewer->close();

  user_->ClearPrompts();
  for (const int answer : {platform::IDYES, platform::IDYES, platform::IDYES})
    user_->Answer(answer);
  form->DeleteHistoryExecute();
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{kDeleteQuestion,
                                                      "Delete the archive file \"" + archive +
                                                          "\" for the selected history ?",
                                                      kWarning, "Deletion complete"}));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(Sqlite("SELECT COUNT(*) FROM History"), "0");
}

TEST_F(HistoryCommandsTest, ClearLeavesTheHeaderAndItsTrace) {
  std::unique_ptr<TfrmMain> form = Started();
  ASSERT_NE(form->Log(), nullptr);
  form->Log()->AddToLog(core::kLogError, "Error: something");
  form->ClearCurrentLogFile1->trigger();
  const std::vector<std::string> lines =
      testsupport::SplitLines(testsupport::ReadFile(form->Log()->FileName()));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Ostrel Harnet log file");
  EXPECT_EQ(lines[3], "Console Logging");
  EXPECT_EQ(lines[4], std::string(58, '*'));
  EXPECT_EQ(lines[6].substr(0, 4), "<T> ");
  EXPECT_EQ(lines[6].substr(lines[6].size() - 15), "Trace: complete");
  EXPECT_TRUE(user_->Texts().empty());
  // Without a console log.
  form->FLog.reset();
  form->ClearCurrentLogFile1Click();
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{"Unable to clear the log file: Log file object not valid."}));
}

}  // namespace
}  // namespace consoletest
