/*
 * Tests the console's main window, its start-up sequence and its small dialogs (tips, about,
 * splash) on the fixture's database, registry root values and recorded user prompts. Pure helpers
 * for status pictures, history column widths and saved window positions are checked directly.
 * Window tests build TfrmMain through Started(), which runs RunStartup with injectable
 * TStartupSteps. They then check what the window shows, which messages the user got, and what the
 * registry holds after the form is destroyed. Many tests end the form in an inner scope before
 * reading registry values, because the last job and the window place are written as the window
 * goes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <chrono>
#include <cstdlib>

#include "console/ConsolePictures.h"
#include "console/Startup.h"
#include "console/TfrmAbout.h"
#include "console/TfrmHints.h"
#include "console/TfrmMain.h"
#include "console/TfrmOpenJob.h"
#include "console/TfrmSplash.h"
#include "core/DataAccess.h"
#include "core/Scrambler.h"
#include "platform/ComCreate.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

using console::TfrmMain;
namespace fs = std::filesystem;

// The cases fix the mapping: "Success" and "No files to archive" give picture 0 and "0 Error(s)
// ..." gives 1. A lowercase "success", "Incomplete" and any error count above zero give 2. An
// empty status gives -1, meaning no picture.
TEST(StatusIcon, FirstCharacterOfTheStatusChoosesThePicture) {
  const std::vector<std::pair<QString, int>> cases = {
      {QStringLiteral("Success"), 0},
      {QStringLiteral("No files to archive"), 0},
      {QStringLiteral("0 Error(s) 2 Warning(s)"), 1},
      {QStringLiteral("3 Error(s) 0 Warning(s)"), 2},
      {QStringLiteral("success"), 2},
      {QStringLiteral("Incomplete"), 2},
      {QString(), -1},
  };
  for (const auto& [status, icon] : cases) {
    EXPECT_EQ(console::StatusIconIndex(status), icon) << status.toStdString();
  }
}

// Each expected row adds up to the grid width, for example 20+125+125+179+180 = 629, and the sixth
// column is always 0. At 629 the odd pixel goes to the fifth column. At 500 the second and third
// columns shrink to 100 instead of 125.
TEST(HistoryColumns, WidthsFollowTheGridWidth) {
  using W = std::array<int, 6>;
  EXPECT_EQ(console::HistoryColumnWidths(500), (W{20, 100, 100, 140, 140, 0}));
  EXPECT_EQ(console::HistoryColumnWidths(629), (W{20, 125, 125, 179, 180, 0}));
  EXPECT_EQ(console::HistoryColumnWidths(630), (W{20, 125, 125, 180, 180, 0}));
  EXPECT_EQ(console::HistoryColumnWidths(900), (W{20, 125, 125, 315, 315, 0}));
}

// Only four numbers give a restored window. Fewer fields, an empty text, "Default" in either case,
// or a non-number leave it maximised. Leading fields that parsed are still kept: "10,x,800,600"
// keeps left 10 and nothing after the x. Negative coordinates are accepted.
TEST(WindowPos, SavedTextsParseAsTheWindowWroteThem) {
  struct Case {
    std::string pos;
    std::optional<int> left, top, width, height;
    bool maximised;
  };
  const std::vector<Case> cases = {
      {"Default", {}, {}, {}, {}, true},        {"10,20,800,600", 10, 20, 800, 600, false},
      {"10,20", 10, 20, {}, {}, true},          {"", {}, {}, {}, {}, true},
      {"a,b,c,d", {}, {}, {}, {}, true},        {"10,x,800,600", 10, {}, {}, {}, true},
      {"-5,7,640,480", -5, 7, 640, 480, false}, {"default", {}, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    const console::TWindowPos parsed = console::ParseWindowPos(c.pos);
    EXPECT_EQ(parsed.left, c.left) << c.pos;
    EXPECT_EQ(parsed.top, c.top) << c.pos;
    EXPECT_EQ(parsed.width, c.width) << c.pos;
    EXPECT_EQ(parsed.height, c.height) << c.pos;
    EXPECT_EQ(parsed.maximised, c.maximised) << c.pos;
  }
}

class MainWindowTest : public ConsoleFixture {
 protected:
  // The window as the start-up leaves it, with the settings loaded and no
  // tips dialog.
  std::unique_ptr<TfrmMain> Started(bool expectSuccess = true, console::TStartupSteps steps = {}) {
    // The form exists before start-up runs, so a failed start still returns it. The test can then
    // check its visibility, and destroying it exercises whatever the window saves as it goes.
    auto form = std::make_unique<TfrmMain>();
    // Unless a test supplies its own, the tips step is replaced by a recorder. No modal dialog
    // then blocks the test, and the recorder notes how often tips were shown and how deep the
    // hourglass was at that moment.
    if (!steps.showHints) {
      steps.showHints = [this](TfrmMain&) {
        ++hintsShown_;
        busyWhileTipsShown_ = user_->BusyDepth();
      };
    }
    // EXPECT rather than ASSERT, so a wrong start-up result is reported and the form is still
    // returned for the remaining checks.
    EXPECT_EQ(console::RunStartup(*form, steps), expectSuccess);
    return form;
  }

  // Counts calls of the recorded tips step across every Started() in one test.
  int hintsShown_ = 0;
  // Stays -1 while the tips step never ran, otherwise holds the busy depth seen inside it.
  int busyWhileTipsShown_ = -1;
};

// Every stored text is started twice. The second start reads what the first one saved, so the
// saved text must come back unchanged.
TEST_F(MainWindowTest, PositionIsRestoredAndSavedUnchanged) {
  struct Case {
    std::string stored;
    bool maximised;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {"Default", true, "Default"},
      {"10,20,800,600", false, "10,20,800,600"},
      {"10,20", true, "Default"},
      {"", true, "Default"},
      {"a,b,c,d", true, "Default"},
      // Wholly outside every screen: a position left by another monitor.
      {"-5000,-4000,800,600", true, "Default"},
  };
  for (const Case& c : cases) {
    SetRootValue(core::kRegPos, c.stored);
    for (int start = 0; start < 2; ++start) {
      {
        std::unique_ptr<TfrmMain> form = Started();
        EXPECT_EQ(form->isMaximized(), c.maximised) << c.stored;
        if (!c.maximised) {
          EXPECT_EQ(form->pos(), QPoint(10, 20));
          EXPECT_EQ(form->size(), QSize(800, 600));
        }
      }
      // A position wholly off every screen is saved as "Default", so it is not restored again on
      // the next start.
      EXPECT_EQ(RootValue(core::kRegPos), c.saved) << c.stored << " start " << start;
    }
  }
}

// Two numbers still maximise the window, but they become its position once it is restored.
TEST_F(MainWindowTest, TwoItemsSetTheRestoredBoundsOfAMaximisedWindow) {
  SetRootValue(core::kRegPos, "10,20");
  std::unique_ptr<TfrmMain> form = Started();
  EXPECT_TRUE(form->isMaximized());
  form->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(form->pos(), QPoint(10, 20));
}

TEST_F(MainWindowTest, WindowHasItsCaptionsMenusAndHiddenColumns) {
  std::unique_ptr<TfrmMain> form = Started();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("   Ostrel Harnet"));
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("No Job Open"));
  EXPECT_FALSE(form->pnlStatus->isVisible());
  EXPECT_EQ(form->spEdit->text(), QStringLiteral("Edit "));
  EXPECT_EQ(form->spRunJob->text(), QStringLiteral("Run "));
  EXPECT_EQ(form->sbRestore->toolTip(),
            QStringLiteral("Open the Sorvane for the selected history"));
  QStringList menus;
  for (QAction* menu : form->menuBar()->actions()) menus << menu->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Restore", "&Tools", "&Logging", "&Help"}));
  QStringList fileItems;
  for (QAction* item : form->menuBar()->actions().front()->menu()->actions()) {
    fileItems << (item->isSeparator() ? QStringLiteral("-") : item->text());
  }
  EXPECT_EQ(fileItems, (QStringList{"&New Job", "&Open Job", "&Edit Job", "-", "&Delete Job", "-",
                                    "&Run Job...", "-", "&Set Job Status...", "-", "E&xit"}));
  // The id and password columns are hidden by a zero width, and the width setter keeps them
  // closed.
  EXPECT_EQ(form->gridHistory->columnWidth(console::colHistoryId), 0);
  EXPECT_EQ(form->gridHistory->columnWidth(console::colPassword), 0);
  // Dragged wider, a hidden column closes again.
  form->gridHistory->setColumnWidth(console::colHistoryId, 80);
  EXPECT_EQ(form->gridHistory->columnWidth(console::colHistoryId), 0);
  // With no job open, the inactive item is the checked one.
  EXPECT_TRUE(form->InActive1->isChecked());
  EXPECT_FALSE(form->Active1->isChecked());
  EXPECT_TRUE(form->NoHistory());
}

TEST_F(MainWindowTest, LoadJobShowsTheHistoryNewestFirstWithItsPictures) {
  // Fixes the date format so that run dates read as "1/1/2027 9:00:00 AM" whatever the machine's
  // locale.
  testsupport::ScopedFormat format{platform::FormatSettings{}};
  AddJob("J1", "Documents");
  // As text in the short date form these would sort 2/1, 12/1, 1/12.
  AddHistory("H1", "J1", "2026-01-12 09:00:00", "Success");
  AddHistory("H2", "J1", "2026-02-01 09:00:00", "0 Error(s) 2 Warning(s)");
  AddHistory("H3", "J1", "2027-01-01 09:00:00", "3 Error(s) 0 Warning(s)", "/x/a.vmq", "/x/a.log");
  // H4 belongs to J2 and must not appear among J1's rows, which are read from 1 to 3 with a count
  // of 4.
  AddHistory("H4", "J2", "2028-01-01 09:00:00", "Success");
  // The scrambled bytes go in as a hex blob literal so that any byte value survives the SQL text.
  const std::string scrambled = core::EncryptText("secret", core::PasswordKey(), true);
  db_.Exec("UPDATE History SET Pwd = X'" +
           QByteArray::fromStdString(scrambled).toHex().toStdString() + "' WHERE HistoryId = 'H3'");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  EXPECT_TRUE(user_->Texts().empty());
  EXPECT_EQ(form->FJob.JobId, "J1");
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Documents"));
  EXPECT_EQ(form->memoDescription->toPlainText(), QStringLiteral("About Documents"));
  EXPECT_TRUE(form->Active1->isChecked());
  ASSERT_EQ(form->HistoryRowCount(), 4);
  EXPECT_EQ(form->HistoryCell(1, console::colRunDate), QStringLiteral("1/1/2027 9:00:00 AM"));
  EXPECT_EQ(form->HistoryCell(2, console::colRunDate), QStringLiteral("2/1/2026 9:00:00 AM"));
  EXPECT_EQ(form->HistoryCell(3, console::colRunDate), QStringLiteral("1/12/2026 9:00:00 AM"));
  EXPECT_EQ(console::StatusIconIndex(form->HistoryCell(1, console::colStatus)), 2);
  EXPECT_EQ(console::StatusIconIndex(form->HistoryCell(2, console::colStatus)), 1);
  EXPECT_EQ(console::StatusIconIndex(form->HistoryCell(3, console::colStatus)), 0);
  EXPECT_EQ(form->HistoryCell(1, console::colArchiveFile), QStringLiteral("/x/a.vmq"));
  EXPECT_EQ(form->HistoryCell(1, console::colLogFile), QStringLiteral("/x/a.log"));
  EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H3"));
  // The password is kept as stored and never as cell text.
  EXPECT_EQ(form->HistoryCell(1, console::colPassword), QString());
  EXPECT_EQ(form->HistoryPassword(1), scrambled);
  EXPECT_FALSE(form->NoHistory());
  form->resize(1000, 600);
  form->show();
  // Lets the shown window lay out and paint before the screenshot is taken.
  QApplication::processEvents();
  SaveScreenshot(*form, "main-window-with-job");
}

TEST_F(MainWindowTest, MissingJobAndDeletedJob) {
  AddJob("J1", "Documents");
  AddHistory("H1", "J1", "2026-01-12 09:00:00", "Success");
  std::unique_ptr<TfrmMain> form = Started();
  // With the second argument true, a missing job brings no message and leaves no job open.
  form->LoadJob("nothing", true);
  EXPECT_TRUE(user_->Texts().empty());
  EXPECT_FALSE(form->JobOpen());
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("No Job Open"));

  form->LoadJob("J1", false);
  // The job row disappears after it was shown, so the refresh's re-read is what fails and reports
  // the error.
  db_.Exec("DELETE FROM BackupJobs");
  form->sbRefreshClick();
  ASSERT_EQ(user_->Texts(), (std::vector<std::string>{
                                "Opening the job failed. Retrieving the job parameters caused an "
                                "error: No record found for the job"}));
  EXPECT_EQ(Messages()[0].caption, "Ostrel Harnet");
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_FALSE(form->JobOpen());
  // What was shown stays shown.
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Documents"));
  EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H1"));
  // Refresh with no job open does nothing.
  form->sbRefreshClick();
  EXPECT_EQ(user_->Texts().size(), 1u);
}

// A SchedType value that cannot be read makes the load fail after the row was found. The job
// record must be reset to its default, not left half filled.
TEST_F(MainWindowTest, AJobReadThatFailsHalfWayLeavesNoJobOpen) {
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  // The row is found, but one of its columns cannot be read.
  db_.Exec("UPDATE BackupJobs SET SchedType = 'many' WHERE JobId = 'J1'");
  form->LoadJob("J1", false);
  EXPECT_EQ(user_->Texts().size(), 1u);
  EXPECT_FALSE(form->JobOpen());
  EXPECT_EQ(form->FJob, core::recJobInfo{});
}

// The first start shows the tips and reopens J1. Loading a missing job then closes it, so "None"
// is saved. The second start has tips off, so the counter stays at 1.
TEST_F(MainWindowTest, StartUpReopensTheLastJobAndShowsTipsWhenAsked) {
  AddJob("J1", "Documents");
  SetRootValue(core::kRegLastJob, "J1");
  SetShowHints(true);
  {
    std::unique_ptr<TfrmMain> form = Started();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->FJob.JobId, "J1");
    EXPECT_EQ(hintsShown_, 1);
    // The tips wait for the user: no hourglass over them.
    EXPECT_EQ(busyWhileTipsShown_, 0);
    EXPECT_EQ(user_->BusyDepth(), 0);
    ASSERT_NE(form->Log(), nullptr);
    // The log file name carries the console's own prefix.
    EXPECT_NE(form->Log()->FileName().find("HarnetConsole("), std::string::npos);
    form->LoadJob("missing", true);
  }
  EXPECT_EQ(RootValue(core::kRegLastJob), "None");
  SetShowHints(false);
  SetRootValue(core::kRegLastJob, "J1");
  {
    std::unique_ptr<TfrmMain> form = Started();
    EXPECT_EQ(hintsShown_, 1);
  }
  EXPECT_EQ(RootValue(core::kRegLastJob), "J1");
  EXPECT_TRUE(user_->Texts().empty());
}

// Each block breaks one start-up step and expects exactly one message, that step's own, and no
// tips.
TEST_F(MainWindowTest, StartUpFailuresEndTheProgramWithTheirOwnMessage) {
  AddJob("J1", "Documents");
  SetShowHints(true);
  // Builds a callable that throws the given text as a platform::Exception when invoked.
  const auto fail = [](const char* message) {
    return [message] { throw platform::Exception(message); };
  };

  // The data-access check shows its own message and nothing follows.
  {
    console::TStartupSteps steps;
    steps.checkDataAccess = [] {
      platform::Ui().MessageBox("missing objects", "Ostrel Harnet", platform::MB_OK);
      return false;
    };
    auto form = Started(false, steps);
    EXPECT_FALSE(form->isVisible());
  }
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{"missing objects"}));
  user_->ClearPrompts();

  // The real check with a library that does not load.
  {
    console::TStartupSteps steps;
    steps.checkDataAccess = [] {
      core::DataAccessProbes probes;
      probes.isInstalled = [] { return false; };
      return core::CheckDataAccess(false, nullptr, probes);
    };
    auto form = Started(false, steps);
  }
  ASSERT_EQ(user_->Texts().size(), 1u);
  // With the library reported as not installed, the real check must produce its own message and
  // end the start.
  EXPECT_EQ(Messages()[0].text.rfind("The required Microsoft data access objects are not", 0), 0u);
  user_->ClearPrompts();

  {
    console::TStartupSteps steps;
    steps.loadRegInfo = [&]() -> core::recRegInfo {
      // Invoked at once, so the step throws. The return only satisfies the lambda's declared type.
      fail("No valid data file selected.")();
      return {};
    };
    auto form = Started(false, steps);
  }
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{
                "Unable to initialize application (No valid data file selected.)"}));
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONERROR);
  user_->ClearPrompts();

  // A data file that is no database cannot be upgraded.
  testsupport::WriteFile(db_.DataFile(), std::string(4096, 'x'));
  { auto form = Started(false); }
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_EQ(Messages()[0].text.rfind("Upgrading the database failed\r\n\r\nContact Ostrel Support "
                                     "and provide the error message\r\n\r\nError Message ",
                                     0),
            0u);
  // The prefix above is 103 characters, so more than 110 means at least some error text follows
  // "Error Message ".
  EXPECT_GT(Messages()[0].text.size(), 110u);
  EXPECT_EQ(hintsShown_, 0);
}

// A store saved as UTF-16 is named before anything else asks, with no
// hourglass over the message; the console starts on the default settings
// and leaves the file as it was, also when it closes.
TEST_F(MainWindowTest, AStoreThatCannotBeReadIsNamedFirstAndLeftAsItIs) {
  AddJob("J1", "Documents");
  // A byte-order mark followed by every ASCII character plus a zero byte gives a little-endian
  // UTF-16 copy of the store text.
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel "
                                  "Harnet]\r\n\"Last Job\"=\"J1\"\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  const fs::path store = platform::RegistryStorePath();
  testsupport::WriteFile(store, utf16);
  int busyAtFirstPrompt = -1;
  // Records the busy depth only at the first prompt, to prove the warning appears with no
  // hourglass over it.
  user_->OnPrompt([&](const testsupport::Prompt&) {
    if (busyAtFirstPrompt < 0) busyAtFirstPrompt = user_->BusyDepth();
  });
  {
    std::unique_ptr<TfrmMain> form = Started();
    EXPECT_TRUE(form->isVisible());
    // The store names J1 as the last job, but since it cannot be read the start uses defaults and
    // opens no job.
    EXPECT_TRUE(form->FJob.JobId.empty());
    EXPECT_EQ(hintsShown_, 1);
    form->close();
  }
  const std::vector<testsupport::Prompt> prompts = user_->Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].kind, testsupport::PromptKind::Message);
  EXPECT_EQ(prompts[0].caption, "Ostrel Harnet");
  EXPECT_EQ(FlagsOf(prompts[0]), platform::MB_OK | platform::MB_ICONWARNING);
  EXPECT_EQ(
      prompts[0].text.rfind(
          "Cannot read the registry store " + store.string() + ": it is saved as UTF-16 text", 0),
      0u)
      << prompts[0].text;
  EXPECT_NE(prompts[0].text.find("they are not saved."), std::string::npos) << prompts[0].text;
  EXPECT_EQ(busyAtFirstPrompt, 0);
  // Neither start-up nor closing may rewrite the unreadable store.
  EXPECT_EQ(testsupport::ReadFile(store), utf16);
}

// A start that fails, perhaps for a passing reason, keeps the user's last
// job and window place for the next start; only a window that started saves
// them. A last job whose own loading fails is the exception (see below).
TEST_F(MainWindowTest, AFailedStartKeepsTheLastJobAndThePlace) {
  AddJob("J1", "Documents");
  SetShowHints(true);
  // Makes the upgrade a no-op, so the "database unreachable" case fails later, when the data is
  // opened.
  const auto noUpgrade = [](console::TStartupSteps& steps) {
    steps.upgradeDatabase = [](const std::string&) {};
  };
  struct Case {
    const char* name;
    std::function<void(console::TStartupSteps&)> steps;
    std::function<void()> breakIt = {}, mendIt = {};
  };
  const std::vector<Case> cases = {
      {"settings",
       [](console::TStartupSteps& steps) {
         steps.loadRegInfo = []() -> core::recRegInfo {
           throw platform::Exception("No valid data file selected.");
         };
       }},
      {"upgrade",
       [](console::TStartupSteps& steps) {
         steps.upgradeDatabase = [](const std::string&) {
           throw platform::Exception("database is locked");
         };
       }},
      {"database unreachable",
       [&](console::TStartupSteps& steps) {
         noUpgrade(steps);
         steps.loadRegInfo = [&] {
           // Starts from the real settings and points the connection string at a file "away.db"
           // next to the data file.
           core::recRegInfo info = core::LoadRegInfo();
           const std::string file = db_.DataFile().string();
           info.ConnectionString.replace(info.ConnectionString.find(file), file.size(),
                                         (db_.Folder() / "away.db").string());
           return info;
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the last job and position before each case, so every case shows on its own that a
    // failed start leaves them alone.
    SetRootValue(core::kRegLastJob, "J1");
    SetRootValue(core::kRegPos, "10,20,800,600");
    user_->ClearPrompts();
    if (c.breakIt) c.breakIt();
    {
      console::TStartupSteps steps;
      c.steps(steps);
      auto form = Started(false, steps);
      EXPECT_FALSE(form->isVisible());
      // FStarted stays false, which is what keeps the window from saving its place and last job.
      EXPECT_FALSE(form->FStarted);
    }
    if (c.mendIt) c.mendIt();
    ASSERT_EQ(user_->Texts().size(), 1u);
    EXPECT_EQ(RootValue(core::kRegLastJob), "J1");
    EXPECT_EQ(RootValue(core::kRegPos), "10,20,800,600");
  }
  EXPECT_EQ(hintsShown_, 0);
  // The next start reopens the job where it was; when that window goes, it
  // saves what it shows.
  user_->ClearPrompts();
  {
    // The default steps now succeed. The window reopens J1 at the kept place; moving it and
    // closing the job shows that a started window saves its current state.
    auto form = Started(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->FJob.JobId, "J1");
    form->LoadJob("missing", true);
    form->move(30, 40);
  }
  EXPECT_TRUE(user_->Texts().empty());
  EXPECT_EQ(hintsShown_, 1);
  EXPECT_EQ(RootValue(core::kRegLastJob), "None");
  // The position moved to 30,40 while the size stays 800 by 600.
  EXPECT_EQ(RootValue(core::kRegPos), "30,40,800,600");
}

// The last job whose history cannot be read ends the start, and is not the
// job to reopen: with it kept, every later start would end the same way.
// The next start opens with no job, and the window keeps its place.
TEST_F(MainWindowTest, ALastJobThatFailsToLoadIsNotReopened) {
  AddJob("J1", "Documents");
  SetRootValue(core::kRegLastJob, "J1");
  SetRootValue(core::kRegPos, "10,20,800,600");
  // Hides the History table so reading J1's history fails during start-up.
  db_.Exec("ALTER TABLE History RENAME TO OldHistory");
  console::TStartupSteps steps;
  // Skips the upgrade step, which could otherwise act on the missing table before the job load is
  // reached.
  steps.upgradeDatabase = [](const std::string&) {};
  {
    auto form = Started(false, steps);
    EXPECT_FALSE(form->isVisible());
  }
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_EQ(Messages()[0].text.rfind("Unable to initialize Harnet: ", 0), 0u);
  // The failing job is dropped as the last job, while the window position stays as it was.
  EXPECT_EQ(RootValue(core::kRegLastJob), "None");
  EXPECT_EQ(RootValue(core::kRegPos), "10,20,800,600");

  user_->ClearPrompts();
  {
    auto form = Started(true, steps);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->JobOpen());
    EXPECT_EQ(form->edtJobName->text(), QStringLiteral("No Job Open"));
  }
  EXPECT_TRUE(user_->Texts().empty());
  // Puts the table back under its own name.
  db_.Exec("ALTER TABLE OldHistory RENAME TO History");
}

// A job the user opens whose history cannot be read is not kept open: the
// header says that no job is open, Exit saves none as the job to reopen, and
// the next start opens.
TEST_F(MainWindowTest, AJobThatCouldNotBeOpenedIsNotSavedAsTheLastJob) {
  AddJob("J1", "Documents");
  AddHistory("H1", "J1", "2026-01-06 10:00:00", "Success");
  SetRootValue(core::kRegLastJob, "J1");
  console::TStartupSteps steps;
  steps.upgradeDatabase = [](const std::string&) {};
  {
    auto form = Started(true, steps);
    ASSERT_EQ(form->FJob.JobId, "J1");
    // The table is hidden only after J1 opened, so the failure comes from opening the job again
    // through the dialog.
    db_.Exec("ALTER TABLE History RENAME TO OldHistory");
    {
      console::TfrmOpenJob dialog(*form, form->Log());
      dialog.gridJobs->setCurrentCell(0, 3);
      dialog.OpenJobExecute();
      // The dialog stays unaccepted when the chosen job cannot be opened.
      EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    ASSERT_EQ(user_->Texts().size(), 1u);
    EXPECT_EQ(user_->Texts()[0].rfind("Unable to open the selected job: ", 0), 0u)
        << user_->Texts()[0];
    EXPECT_FALSE(form->JobOpen());
    EXPECT_EQ(form->edtJobName->text(), QStringLiteral("No Job Open"));
    // The header, description and history are all cleared, not left showing the job that failed.
    EXPECT_TRUE(form->memoDescription->toPlainText().isEmpty());
    EXPECT_TRUE(form->NoHistory());
    SaveScreenshot(*form, "job-that-could-not-be-opened");
    // Exit with no job open saves "None" as the last job.
    form->ExitActionExecute();
    EXPECT_FALSE(form->isVisible());
  }
  EXPECT_EQ(RootValue(core::kRegLastJob), "None");

  user_->ClearPrompts();
  {
    auto form = Started(true, steps);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->JobOpen());
  }
  EXPECT_TRUE(user_->Texts().empty());
  db_.Exec("ALTER TABLE OldHistory RENAME TO History");
}

// A job database that cannot be written, made before the indexes by run
// and by name in any letter case: the console starts on it, shows the last
// job with its history and lists the jobs.
TEST_F(MainWindowTest, AJobDatabaseThatCannotBeWrittenIsOpenedAndRead) {
  AddJob("J1", "Documents");
  AddJob("J2", "Pictures", true, "2026-01-07 10:00:00");
  AddHistory("H1", "J1", "2026-01-06 10:00:00", "Success");
  SetRootValue(core::kRegLastJob, "J1");
  // Drops the history index and rebuilds the file-name index, so the database lacks indexes the
  // console would otherwise find.
  db_.Exec(
      "DROP INDEX IxHistoryId; DROP INDEX IxFileName; "
      "CREATE INDEX IxFileName ON HistoryFiles (FileName)");
  const testsupport::ImmutableFile immutable(db_.DataFile());
  // Without root the file cannot be made immutable, so the test is skipped rather than run on a
  // writable file.
  if (!immutable.InPlace()) GTEST_SKIP() << "making a file immutable needs root";
  {
    auto form = Started();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->FJob.JobId, "J1");
    EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Documents"));
    EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H1"));
    SaveScreenshot(*form, "read-only-database");
    console::TfrmOpenJob dialog(*form, form->Log());
    // Two jobs give a count of 3, with the names read from rows 1 and 2. Pictures is listed before
    // Documents.
    ASSERT_EQ(dialog.JobRowCount(), 3);
    EXPECT_EQ(
        (QStringList{dialog.JobCell(1, console::jcJobName), dialog.JobCell(2, console::jcJobName)}),
        (QStringList{"Pictures", "Documents"}));
    dialog.show();
    QApplication::processEvents();
    SaveScreenshot(dialog, "read-only-database-jobs");
  }
  // The streamed text is only evaluated when the expectation fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
}

TEST_F(MainWindowTest, ConsoleRunsWithoutALogWhenItsFolderCannotBeMade) {
  // A plain file named "blocker" makes "blocker/logs" impossible to create as a folder.
  const std::filesystem::path blocker = db_.Folder() / "blocker";
  testsupport::WriteFile(blocker, "a file where the log folder should be");
  {
    // The registry object is scoped so the key is closed before start-up reads it.
    platform::Registry registry;
    registry.OpenKey(core::kRegLoggingKey, true);
    registry.WriteString(core::kRegLogFileLocation, (blocker / "logs").string() + "/");
  }
  // The loader would put the default back for a folder it cannot create;
  // what the console meets is a folder that fails when the log opens.
  console::TStartupSteps steps;
  steps.loadRegInfo = [&] {
    core::recRegInfo info = core::LoadRegInfo();
    info.LogLocation = (blocker / "logs").string() + "/";
    return info;
  };
  // The start must succeed and run without a log, with no message to the user.
  auto form = Started(true, steps);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Log(), nullptr);
  EXPECT_TRUE(user_->Texts().empty());
}

TEST_F(MainWindowTest, ClosingIsRefusedWhileABackupRuns) {
  std::unique_ptr<TfrmMain> form = Started();
  int closed = 0;
  QObject::connect(form.get(), &TfrmMain::Closed, [&] { ++closed; });
  // While a backup runs, Exit shows a plain OK message and the window stays open without emitting
  // Closed.
  form->FBackupRunning = true;
  form->ExitActionExecute();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{"Harnet cannot be closed until the current "
                                      "backup job is either completed or canceled"}));
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK);
  EXPECT_EQ(closed, 0);
  form->FBackupRunning = false;
  // Once the backup flag is cleared, the menu item closes the window and Closed fires exactly
  // once.
  form->mnuExit->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(closed, 1);
}

// Where no browser is installed the desktop's opener ends with a failure
// status: Help, and each wizard's Help button, say that the page could not be
// opened, and which.
TEST_F(MainWindowTest, HelpSaysWhenItsPageCouldNotBeOpened) {
  testsupport::TempDir bin;
  // A fake opener that always exits with status 3, placed first on PATH so it is found before any
  // real one.
  testsupport::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const testsupport::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  const fs::path page = db_.Folder() / "Help" / "index.html";
  fs::create_directories(page.parent_path());
  testsupport::WriteFile(page, "<html><body>Contents</body></html>\n");
  AddJob("J1", "Documents");
  const fs::path archive = db_.Folder() / "a0001.vmq";
  testsupport::WriteFile(archive, "archive");
  // H1 gets an archive file so that restoring from history has something to open.
  AddHistory("H1", "J1", "2026-01-01 10:00:00", "Success", archive.string());
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  // The opener itself, not a recording stand-in.
  platform::SetProcessStarter({});

  // The opener is not waited for: its failure is told when it ends.
  const auto waitForMessages = [&](std::size_t count) {
    // Polls for up to 60 seconds. qWait keeps the event loop running so the opener's late failure
    // report can arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (user_->Texts().size() < count && std::chrono::steady_clock::now() < deadline)
      QTest::qWait(20);
  };
  const std::string cause = " xdg-open ended with exit status 3.";
  const std::string unopened =
      "The help page \"" + page.string() + "\" could not be opened." + cause;
  // The Help menu item and the Help button each open the same page, so two identical messages are
  // expected.
  form->N5->trigger();
  form->sbHelp->click();
  waitForMessages(2);
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{unopened, unopened}));
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONERROR);

  // The wizards' Help buttons, in the real wizards.
  for (const char* library : {"Kestrin.so", "Sorvane.so"})
    platform::RegisterServerLibrary(testsupport::BinaryDir() / "bin" / library);
  for (const QString& wizard : {QStringLiteral("frmKestrin"), QStringLiteral("frmSorvane")}) {
    SCOPED_TRACE(wizard.toStdString());
    user_->ClearPrompts();
    // When the wizard opens modally, its Help button is clicked first and then Cancel, which ends
    // the wizard.
    WhenModalOpens(wizard, [&](QWidget& window) {
      ClickControl(window, "cbHelp");
      ClickControl(window, "cbCancel");
    });
    // New opens the Kestrin wizard, and restoring from history opens the Sorvane wizard.
    if (wizard == QStringLiteral("frmKestrin")) {
      form->NewActionExecute();
    } else {
      form->RestoreFromHistoryExecute();
    }
    waitForMessages(1);
    ASSERT_EQ(user_->Texts().size(), 1u);
    const std::string text = user_->Texts()[0];
    EXPECT_EQ(text.rfind("The help page \"" + (testsupport::BinaryDir() / "bin").string(), 0), 0u)
        << text;
    // Each wizard's page lies under the binary folder and ends in ".html".
    EXPECT_TRUE(text.ends_with(".html\" could not be opened." + cause)) << text;
  }
}

TEST_F(MainWindowTest, TipsComeInOrderAndNextCycles) {
  const QStringList& tips = console::HintTexts();
  // There are 17 tips, with indexes 0 to 16.
  ASSERT_EQ(tips.size(), 17);
  EXPECT_EQ(tips.front(),
            QStringLiteral("Backup archives can be password protected to protect your data"));
  EXPECT_EQ(tips.back(), QStringLiteral("If an archive file becomes corrupted a repair tool is "
                                        "provided that can often fix the file"));
  // The first tip is drawn from 0 to 15; an injected source hits both ends.
  for (const int drawn : {0, 15}) {
    int bound = 0;
    // The injected source records its bound and returns the chosen draw. A bound of 16 means the
    // first tip is drawn from 0 to 15, never the last one.
    console::TfrmHints hints(nullptr, [&](int b) {
      bound = b;
      return drawn;
    });
    EXPECT_EQ(bound, 16);
    EXPECT_EQ(hints.FTipIndex, drawn);
    EXPECT_EQ(hints.memoHint->toPlainText(), tips[drawn]);
  }
  console::TfrmHints hints(nullptr, [](int) { return 15; });
  // From 15, Next goes to 16 and then wraps to 0. Fifteen clicks from 0 then bring the index back
  // to 15.
  hints.cbNextTipClick();
  EXPECT_EQ(hints.memoHint->toPlainText(), tips[16]);
  hints.cbNextTipClick();
  EXPECT_EQ(hints.FTipIndex, 0);
  for (int i = 0; i < 15; ++i) QTest::mouseClick(hints.cbNextTip, Qt::LeftButton);
  EXPECT_EQ(hints.FTipIndex, 15);
  // The default source draws within the range too.
  for (int i = 0; i < 50; ++i) {
    console::TfrmHints drawn(nullptr);
    EXPECT_GE(drawn.FTipIndex, 0);
    EXPECT_LE(drawn.FTipIndex, 15);
  }
}

TEST_F(MainWindowTest, TipsStoreTheCheckBoxOnEveryClose) {
  platform::Registry registry;
  for (const bool ticked : {false, true, false}) {
    // Each new dialog starts with the box ticked. Closing it, through the button or close(),
    // writes Show Hints as 1 or 0.
    console::TfrmHints hints(nullptr, [](int) { return 3; });
    EXPECT_TRUE(hints.cbxShow->isChecked());
    hints.cbxShow->setChecked(ticked);
    hints.show();
    if (ticked) {
      QTest::mouseClick(hints.cbClose, Qt::LeftButton);
    } else {
      hints.close();
    }
    ASSERT_TRUE(registry.OpenKey(core::kRegRootKey, false));
    EXPECT_EQ(registry.ReadInteger(core::kRegShowHints), ticked ? 1 : 0);
    registry.CloseKey();
  }
  // After the last, unticked pass, the store file holds Show Hints as a zero dword.
  const std::string store = testsupport::ReadFile(home_ / "registry.reg");
  EXPECT_NE(store.find("\"Show Hints\"=dword:00000000"), std::string::npos);
}

TEST_F(MainWindowTest, AboutShowsTheMakersAddressAndOpensIt) {
  std::vector<std::string> opened;
  // Replaces process start with a recorder that succeeds. The expected list below then shows one
  // call with the site as its only argument.
  platform::SetProcessStarter(
      [&](const auto&, const std::vector<std::string>& arguments, const auto&) {
        opened.insert(opened.end(), arguments.begin(), arguments.end());
        return true;
      });
  console::TfrmAbout about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About Ostrel Harnet"));
  EXPECT_EQ(about.blURLClick->text(), QString::fromUtf8(core::kMakerWebSite));
  about.show();
  QTest::mouseClick(about.blURLClick, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::string>{core::kMakerWebSite}));
  SaveScreenshot(about, "about");
  QTest::mouseClick(about.cbOk, Qt::LeftButton);
  // The OK button accepts the dialog.
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST_F(MainWindowTest, Screenshots) {
  console::TfrmSplash splash;
  splash.show();
  QApplication::processEvents();
  // The splash has a fixed size and a skin that does not let it be moved.
  EXPECT_EQ(splash.size(), QSize(423, 105));
  EXPECT_FALSE(splash.Skin().Moveable());
  SaveScreenshot(splash, "splash");
  // A fixed tip index keeps the tips screenshot the same on every run.
  console::TfrmHints hints(nullptr, [](int) { return 3; });
  hints.show();
  QApplication::processEvents();
  SaveScreenshot(hints, "tips");
  hints.close();
}

}  // namespace
}  // namespace consoletest
