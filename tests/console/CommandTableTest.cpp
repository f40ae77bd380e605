/*
 * Drives every command of the console's main window the way a user gives it, each on a freshly
 * built scene: a real database with job J1 and its two archived runs, and job J2 with none. Each
 * Command entry says how the command is given, the answers the scripted user will give, the modal
 * window that must open and what is done inside it, the prompts expected in order, a check
 * afterwards and an optional step before. The single test loop rebuilds the scene, starts the
 * console on J1, installs scripted answers and a modal handler, gives the command, then compares
 * prompts and modal appearance before the check. Process starts are recorded instead of run, and
 * the window is closed after every command.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <functional>

#include "console/Startup.h"
#include "console/TfrmLocateFile.h"
#include "console/TfrmMain.h"
#include "console/TfrmOpenJob.h"
#include "console/TfrmSelectLogFile.h"
#include "core/DataAccess.h"
#include "core/Scrambler.h"
#include "core/ZipUtilities.h"
#include "platform/ComCreate.h"
#include "support/ScriptedUi.h"
#include "tests/console/ConsoleFixture.h"
#include "zip/TZarvo.h"

namespace consoletest {
namespace {

namespace fs = std::filesystem;
using console::TfrmMain;

// How the console shows run H2's date.
const std::string kShownRunDate = "2/1/2026 10:00:00 AM";
using testsupport::PromptKind;
using testsupport::ScriptedUi;

// Every command of the main window's menus, toolbar and history popup, each
// given as the user gives it to a console started on a real database with a
// job of two archived runs.
class CommandTableTest : public ConsoleFixture {
 protected:
  // The user's side of one command.
  struct Command {
    // Shown through SCOPED_TRACE so a failing expectation names its command.
    const char* name;
    // Gives the command on the started main window; Item and Button build these from member
    // pointers.
    std::function<void(TfrmMain&)> give;
    // What the user will answer, in order.
    std::function<void(ScriptedUi&)> answers = [](ScriptedUi&) {};
    // The modal window the command shows, and what the user does there
    // (nothing given: closes it at once).
    const char* modal = nullptr;
    // When null, the loop rejects the modal if it is a QDialog, which closes it without action.
    std::function<void(QWidget&)> inModal = nullptr;
    // Every prompt, as "text" for message boxes and "kind: title" for
    // dialogs of the user interface hook.
    std::vector<std::string> prompts = {};
    // Runs after the prompts and modal checks, still inside the scripted-user scope.
    std::function<void(TfrmMain&)> check = [](TfrmMain&) {};
    // Runs on the started console before the command.
    std::function<void(TfrmMain&)> before = [](TfrmMain&) {};
  };

  // A member pointer lets a table entry name a menu action before any form exists; the returned
  // function triggers that action on whichever form it is given later.
  static std::function<void(TfrmMain&)> Item(QAction* TfrmMain::*item) {
    return [item](TfrmMain& form) { (form.*item)->trigger(); };
  }
  static std::function<void(TfrmMain&)> Button(QToolButton* TfrmMain::*button) {
    return [button](TfrmMain& form) { (form.*button)->click(); };
  }
  // Message boxes are compared by their text alone, other dialogs by kind and caption, matching
  // how the prompts lists are written.
  static std::string Shown(const testsupport::Prompt& prompt) {
    if (prompt.kind == PromptKind::Message) return prompt.text;
    return std::string(testsupport::NameOf(prompt.kind)) + ": " + prompt.caption;
  }

  // Job J1 with runs H1 and H2 (the newest, selected), each archiving
  // one.txt with its log beside it; job J2 with none.
  void Scene() {
    // The tables are emptied rather than recreated, so each command starts from the same rows
    // whatever the previous command added or deleted.
    for (const char* table : {"BackupJobs", "History", "HistoryFiles", "JobFolders"}) {
      db_.Exec(std::string("DELETE FROM ") + table);
    }
    {
      // One command sets the level to 1; every other one expects trace lines.
      platform::Registry registry;
      registry.OpenKey(core::kRegLoggingKey, true);
      registry.WriteInteger(core::kRegLogLevel, 3);
    }
    // All three folders are removed; only runs_ and source_ are recreated here.
    fs::remove_all(runs_);
    fs::remove_all(backups_);
    fs::remove_all(source_);
    fs::create_directories(runs_);
    fs::create_directories(source_);
    testsupport::WriteFile(source_ / "one.txt", "the first file\n");
    AddJob("J1", "Documents");
    AddJob("J2", "Photos", true, "2026-02-05 10:00:00");
    // J1's backup path gets a trailing slash; the toolbar Run check expects the new archive to lie
    // directly in backups_.
    db_.Exec("UPDATE BackupJobs SET Path = '" + backups_.string() + "/' WHERE JobId = 'J1'");
    db_.AddJobFolder("J1", source_.string() + "/");
    // H1 and H2 each get a real archive of one.txt, a log, a History row and one HistoryFiles row;
    // size 15 is the length of "the first file" plus its newline.
    for (const char* id : {"H1", "H2"}) {
      const std::string name = id;
      zip::TZarvo writer;
      core::PrepareZipForBackup(writer, Archive(name).string(), "");
      writer.SetFilesList(std::vector<std::string>{(source_ / "one.txt").string()});
      // CompressFiles returns the number of files compressed, here the single one.txt.
      ASSERT_EQ(writer.CompressFiles(), 1);
      testsupport::WriteFile(runs_ / (name + ".log"), "<T> the run of " + name + "\n");
      AddHistory(name, "J1", RunDate(name), "Success", Archive(name).string(),
                 (runs_ / (name + ".log")).string());
      db_.Exec(
          "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, Folder, FileName) VALUES ('" +
          name + "', 'F" + name + "', 15, '" + source_.string() + "/', 'one.txt')");
    }
  }
  // Every job, folder and file row, as text.
  std::string JobRows() const {
    // Cells are joined with "|" and rows with newlines, table after table, so any change to job,
    // folder or file rows changes the text; history rows are left out.
    std::string rows;
    for (const char* table : {"BackupJobs", "JobFolders", "JobFiles"}) {
      for (const auto& row : db_.Rows(std::string("SELECT * FROM ") + table)) {
        for (const std::string& cell : row) rows += cell + "|";
        rows += "\n";
      }
    }
    return rows;
  }
  fs::path Archive(const std::string& id) const { return runs_ / (id + ".vmq"); }
  static std::string RunDate(const std::string& id) {
    // H2 is a month later than H1, making it the newest run.
    return id == "H1" ? "2026-01-01 10:00:00" : "2026-02-01 10:00:00";
  }

  // Loads J1 and selects the first history row, which the Scene comment names as the newest run
  // H2.
  std::unique_ptr<TfrmMain> Started() {
    auto form = ConsoleFixture::Started();
    form->LoadJob("J1", false);
    form->gridHistory->setCurrentCell(0, console::colRunDate);
    return form;
  }

  // The visible log viewers' captions.
  static std::vector<std::string> ViewerCaptions() {
    std::vector<std::string> captions;
    // Only visible log viewers count, so a viewer that was hidden is not mistaken for one left
    // open.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == QStringLiteral("frmViewLog") && window->isVisible()) {
        captions.push_back(window->windowTitle().toStdString());
      }
    }
    return captions;
  }
  // Reads the level back from the store, so Logging Options is checked for saving it as well as
  // applying it.
  static int StoredLogLevel() {
    platform::Registry registry;
    registry.OpenKey(core::kRegLoggingKey, false);
    return registry.ReadInteger(core::kRegLogLevel);
  }

  // All three folders lie inside the database's folder.
  fs::path runs_ = db_.Folder() / "runs";
  fs::path backups_ = db_.Folder() / "backups";
  fs::path source_ = db_.Folder() / "source";
};

TEST_F(CommandTableTest, EveryCommandAsTheUserGivesIt) {
  // Both wizard libraries are registered so the restore and job wizard commands can create their
  // objects.
  platform::RegisterServerLibrary(testsupport::BinaryDir() / "bin" / "Sorvane.so");
  platform::RegisterServerLibrary(testsupport::BinaryDir() / "bin" / "Kestrin.so");
  std::vector<std::vector<std::string>> started;
  // Each start is recorded as the program followed by its arguments and reported as a success, so
  // Help commands can be checked without launching anything; the working folder is ignored.
  platform::SetProcessStarter(
      [&](const fs::path& program, const std::vector<std::string>& arguments, const fs::path&) {
        std::vector<std::string> call{program.string()};
        call.insert(call.end(), arguments.begin(), arguments.end());
        started.push_back(call);
        return true;
      });
  const auto closeJobWizard = [](QWidget& wizard) { ClickControl(wizard, "cbCancel"); };
  std::string jobsBefore;
  // Compares with the snapshot the loop takes after before, so a cancelled job wizard must leave
  // J1 loaded, three history rows and every job, folder and file row unchanged.
  const auto expectJobsUnchanged = [&](TfrmMain& form) {
    EXPECT_EQ(form.FJob.JobId, "J1");
    EXPECT_EQ(form.HistoryRowCount(), 3);
    EXPECT_EQ(JobRows(), jobsBefore);
  };
  const auto closeWizard = [](QWidget& wizard) { ClickControl(wizard, "cbCancel"); };
  const auto wizardOnArchive = [&](const std::string& id) {
    // Starts the wizard, checks its first listed file is one.txt from the source folder, then
    // cancels; id only labels a failure.
    return [this, id](QWidget& wizard) {
      // The wizard opens the archive it was given on Start.
      ClickControl(wizard, "cbStart");
      if (auto* files = FindControl<QTableWidget>(wizard, "gridFiles")) {
        EXPECT_EQ(files->item(0, 1)->text().toStdString(), source_.string() + "/one.txt") << id;
      }
      ClickControl(wizard, "cbMainCancel");
    };
  };
  const std::string h2Log = (runs_ / "H2.log").string();
  // Shared by both repair commands that confirm completion.
  const std::string repaired = "The backup repair completed successfully";
  // Starts at -1 so a locate dialog that never reports cannot pass as the expected 2.
  int foundVersions = -1;
  QStringList listedLogs;
  std::string olderLog;
  // Set by the form's Closed signal, which the loop connects and resets for each command.
  bool closed = false;

  // The contents page the console opens, beside the program.
  const auto writeHelpPage = [&](TfrmMain& form) {
    // The help file's folder is created first, since nothing in the scene makes it.
    fs::create_directories(fs::path(form.FHelpFile).parent_path());
    testsupport::WriteFile(form.FHelpFile, "<html><body>Contents</body></html>\n");
  };
  const std::vector<Command> commands = {
      {.name = "File > Open Job",
       .give = Item(&TfrmMain::mnuEdit),
       .modal = "frmOpenJob",
       .inModal =
           [](QWidget& window) {
             auto& dialog = static_cast<console::TfrmOpenJob&>(window);
             // JobCell is read from row 1 while setCurrentCell is given row - 1 for the same job,
             // so the two count rows one apart.
             for (int row = 1; row < dialog.JobRowCount(); ++row) {
               if (dialog.JobCell(row, console::jcJobName) == QStringLiteral("Photos")) {
                 dialog.gridJobs->setCurrentCell(row - 1, console::jcJobName);
               }
             }
             dialog.cbOpen->click();
           },
       .check =
           [](TfrmMain& form) {
             EXPECT_EQ(form.FJob.JobId, "J2");
             EXPECT_EQ(form.edtJobName->text(), QStringLiteral("Photos"));
           }},
      {.name = "toolbar Open, cancelled",
       .give = Button(&TfrmMain::spOpen),
       .modal = "frmOpenJob",
       .inModal = [](QWidget& window) { ClickControl(window, "cbCancel"); },
       .check = [](TfrmMain& form) { EXPECT_EQ(form.FJob.JobId, "J1"); }},
      {.name = "File > Run Job..., declined",
       .give = Item(&TfrmMain::RunJob1),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDNO); },
       .prompts = {"Run the current backup job ?"},
       .check =
           [](TfrmMain& form) {
             // Declining must start no backup and leave the history at three rows.
             EXPECT_FALSE(form.FBackupRunning);
             EXPECT_EQ(form.HistoryRowCount(), 3);
           }},
      {.name = "toolbar Run",
       .give = Button(&TfrmMain::spRunJob),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDYES); },
       .prompts = {"Run the current backup job ?"},
       .check =
           [&](TfrmMain& form) {
             // Pump waits until the backup has finished and its thread is gone; the grid then
             // grows from 3 to 4 rows with the new successful run first.
             Pump([&] { return !form.FBackupRunning && !form.FBackupThread; });
             ASSERT_EQ(form.HistoryRowCount(), 4);
             EXPECT_EQ(form.HistoryCell(1, console::colStatus), QStringLiteral("Success"));
             const fs::path archive = form.HistoryCell(1, console::colArchiveFile).toStdString();
             EXPECT_EQ(archive.parent_path(), backups_);
             testsupport::ExpectToolsAccept(archive);
           }},
      {.name = "toolbar Refresh",
       .give = Button(&TfrmMain::sbRefresh),
       .check =
           [](TfrmMain& form) {
             ASSERT_EQ(form.HistoryRowCount(), 4);
             EXPECT_EQ(form.HistoryCell(1, console::colHistoryId), QStringLiteral("H3"));
           },
       .before =
           [this](TfrmMain&) {
             // H3 is added behind the console's back with the latest date, so only a refresh can
             // show it, at the first history row.
             AddHistory("H3", "J1", "2026-03-01 10:00:00", "Success", "None", "");
           }},
      {.name = "Restore > From Selected History",
       .give = Item(&TfrmMain::LatestVersion1),
       .modal = "frmSorvane",
       .inModal = wizardOnArchive("H2")},
      {.name = "toolbar Restore",
       .give = Button(&TfrmMain::sbRestore),
       .modal = "frmSorvane",
       .inModal = closeWizard},
      {.name = "popup Restore",
       .give = Item(&TfrmMain::pmRestore),
       .modal = "frmSorvane",
       .inModal = closeWizard},
      {.name = "Restore > Select File...",
       .give = Item(&TfrmMain::FromSelectedHistory1),
       .answers = [&](ScriptedUi& user) { user.ChooseFile(Archive("H1").string()); },
       .modal = "frmSorvane",
       .inModal = wizardOnArchive("H1"),
       .prompts = {"open-file dialog: Select the backup file to restore from"}},
      {.name = "Tools > Repair Backup > Selected History",
       .give = Item(&TfrmMain::SelectedHistory1),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDYES).Answer(platform::IDOK); },
       .prompts = {"Repair the backup file for the selected history", repaired},
       .check = [&](TfrmMain&) { testsupport::ExpectToolsAccept(Archive("H2")); }},
      {.name = "popup Repair Backup File, declined",
       .give = Item(&TfrmMain::pmRepair),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDNO); },
       .prompts = {"Repair the backup file for the selected history"}},
      {.name = "Tools > Repair Backup > Select a File...",
       .give = Item(&TfrmMain::SelectFile1),
       .answers =
           [&](ScriptedUi& user) {
             // The file dialog returns the H1 archive, then OK dismisses the completion message.
             user.ChooseFile(Archive("H1").string()).Answer(platform::IDOK);
           },
       .prompts = {"open-file dialog: Select the backup file to repair", repaired},
       .check = [&](TfrmMain&) { testsupport::ExpectToolsAccept(Archive("H1")); }},
      {.name = "Tools > Find File In Backups...",
       .give = Item(&TfrmMain::FindFileInBackups1),
       .modal = "frmLocateFile",
       .inModal =
           [&](QWidget& window) {
             // Both runs archived one.txt, so the search should find two versions; the count is
             // kept for the check after the modal closes.
             auto& dialog = static_cast<console::TfrmLocateFile&>(window);
             dialog.FileName().setText(QStringLiteral("one.txt"));
             dialog.SearchButton().click();
             foundVersions = dialog.ResultCount();
             dialog.CloseButton().click();
           },
       .check = [&](TfrmMain&) { EXPECT_EQ(foundVersions, 2); }},
      {.name = "Logging > Logging Options",
       .give = Item(&TfrmMain::LoggingOptions1),
       .modal = "frmLoggingOptions",
       .inModal =
           [](QWidget& window) {
             // Choosing errors only sets level 1; Scene sets level 3 again before the next
             // command.
             ClickControl(window, "rbErrors");
             ClickControl(window, "cbOk");
           },
       .check =
           [](TfrmMain& form) {
             EXPECT_EQ(form.Log()->LogLevel(), 1);
             EXPECT_EQ(StoredLogLevel(), 1);
           }},
      {.name = "Logging > Console Logging > View Current Log",
       .give = Item(&TfrmMain::ViewCurrentLog1),
       .check =
           [](TfrmMain& form) {
             EXPECT_EQ(ViewerCaptions(),
                       std::vector<std::string>{"   Current Log file: " + form.Log()->FileName()});
           }},
      {.name = "Logging > Console Logging > Select Log To View",
       .give = Item(&TfrmMain::SelectLogToView1),
       .modal = "frmSelectLogFile",
       .inModal =
           [&](QWidget& window) {
             // Rows are read before cancelling, while the dialog still holds them.
             listedLogs = static_cast<console::TfrmSelectLogFile&>(window).Rows();
             ClickControl(window, "cbCancel");
           },
       .check = [&](TfrmMain&) { EXPECT_EQ(listedLogs.join(u'\n').toStdString(), olderLog); },
       .before =
           [&](TfrmMain& form) {
             // The consoles of the rows before left their logs here.
             for (const auto& entry : fs::directory_iterator(form.FSettings.LogLocation)) {
               // Only the current log is kept, so the dialog must list exactly the one older log
               // written next; LogLocation already ends with a separator.
               if (entry.path() != form.Log()->FileName()) fs::remove(entry.path());
             }
             olderLog = form.FSettings.LogLocation + "HarnetConsole 2026-01-01.log";
             testsupport::WriteFile(olderLog, "<T> an older console log\n");
           }},
      {.name = "Logging > Console Logging > Clear Current Log File",
       .give = Item(&TfrmMain::ClearCurrentLogFile1),
       .check =
           [](TfrmMain& form) {
             // The line written before the clear must be gone, while trace output written after it
             // must be present, which level 3 from Scene allows.
             const std::string log = testsupport::ReadFile(form.Log()->FileName());
             EXPECT_EQ(log.find("a line before the clear"), std::string::npos);
             EXPECT_NE(log.find("Trace: complete"), std::string::npos);
           },
       .before =
           [](TfrmMain& form) {
             core::WriteToLog(core::kLogError, "Error: a line before the clear", form.Log());
           }},
      {.name = "Logging > Selected History",
       .give = Item(&TfrmMain::Selected1),
       .check =
           [](TfrmMain&) {
             // The caption names J1's job and H2's run date as the console shows it, since H2 is
             // selected.
             EXPECT_EQ(ViewerCaptions(),
                       std::vector<std::string>{"   Log file for job \"Documents\" for " +
                                                kShownRunDate});
           }},
      {.name = "popup View Backup Log",
       .give = Item(&TfrmMain::pmViewLog),
       .check =
           [](TfrmMain&) {
             EXPECT_EQ(ViewerCaptions(),
                       std::vector<std::string>{"   Log file for job \"Documents\" for " +
                                                kShownRunDate});
           }},
      {.name = "popup Properties",
       .give = Item(&TfrmMain::pmProperties),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDOK); },
       .prompts = {"Date: " + kShownRunDate + "\n\r\n\rStatus: Success\n\r\n\rArchive File: " +
                   Archive("H2").string() + "\n\r\n\rLog file: " + h2Log + "\n\r\n\r"}},
      {.name = "popup Delete History, keeping the archive",
       .give = Item(&TfrmMain::pmDeleteHistory),
       .answers =
           [](ScriptedUi& user) {
             // Yes deletes the history, No keeps its archive, and OK dismisses the completion
             // message.
             user.Answer(platform::IDYES).Answer(platform::IDNO).Answer(platform::IDOK);
           },
       .prompts = {"Delete the selected execution history ?",
                   "Delete the archive file \"" + Archive("H2").string() +
                       "\" for the selected history ?",
                   "Deletion complete"},
       .check =
           [&](TfrmMain& form) {
             // The history drops from three rows to two with H1 first; the archive stays while the
             // log file and both database rows of H2 are gone.
             EXPECT_EQ(form.HistoryRowCount(), 2);
             EXPECT_EQ(form.HistoryCell(1, console::colHistoryId), QStringLiteral("H1"));
             EXPECT_TRUE(fs::exists(Archive("H2")));
             EXPECT_FALSE(fs::exists(h2Log));
             EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History WHERE HistoryId = 'H2'"), "0");
             EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM HistoryFiles WHERE HistoryId = 'H2'"), "0");
           }},
      {.name = "Help > Help without its page",
       .give = Item(&TfrmMain::N5),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDOK); },
       .prompts = {"The help page \"" + (db_.Folder() / "Help" / "index.html").string() +
                   "\" cannot be found."},
       .check = [&](TfrmMain&) { EXPECT_TRUE(started.empty()); }},
      {.name = "Help > Help",
       .give = Item(&TfrmMain::N5),
       .check =
           [&](TfrmMain& form) {
             // Exactly one start is expected: xdg-open with the help file's path.
             EXPECT_EQ(started,
                       (std::vector<std::vector<std::string>>{{"xdg-open", form.FHelpFile}}));
           },
       .before = writeHelpPage},
      {.name = "toolbar Help",
       .give = Button(&TfrmMain::sbHelp),
       .check =
           [&](TfrmMain& form) {
             EXPECT_EQ(started,
                       (std::vector<std::vector<std::string>>{{"xdg-open", form.FHelpFile}}));
           },
       .before = writeHelpPage},
      {.name = "Help > Online Support",
       .give = Item(&TfrmMain::OnlineSupport1),
       .check =
           [&](TfrmMain&) {
             EXPECT_EQ(started,
                       (std::vector<std::vector<std::string>>{{"xdg-open", core::kSupportPage}}));
           }},
      {.name = "Help > About...",
       .give = Item(&TfrmMain::About1),
       .modal = "frmAbout",
       .inModal = [](QWidget& window) { ClickControl(window, "cbOk"); }},
      {.name = "File > Exit",
       .give = Item(&TfrmMain::mnuExit),
       .check = [&](TfrmMain&) { EXPECT_TRUE(closed); }},
      {.name = "toolbar Exit",
       .give = Button(&TfrmMain::spExit),
       .check = [&](TfrmMain&) { EXPECT_TRUE(closed); }},
      {.name = "File > New Job, cancelled",
       .give = Item(&TfrmMain::mnuNew),
       .modal = "frmKestrin",
       .inModal = closeJobWizard,
       .check = [&](TfrmMain& form) { expectJobsUnchanged(form); }},
      {.name = "toolbar New, cancelled",
       .give = Button(&TfrmMain::sbNew),
       .modal = "frmKestrin",
       .inModal = closeJobWizard,
       .check = [&](TfrmMain& form) { expectJobsUnchanged(form); }},
      {.name = "File > Edit Job, cancelled",
       .give = Item(&TfrmMain::EditJob1),
       .modal = "frmKestrin",
       .inModal = closeJobWizard,
       .check = [&](TfrmMain& form) { expectJobsUnchanged(form); }},
      {.name = "toolbar Edit, cancelled",
       .give = Button(&TfrmMain::spEdit),
       .modal = "frmKestrin",
       .inModal = closeJobWizard,
       .check = [&](TfrmMain& form) { expectJobsUnchanged(form); }},
      {.name = "File > Delete Job, keeping the archives",
       .give = Item(&TfrmMain::mnuDelete),
       .answers =
           [](ScriptedUi& user) {
             // Yes deletes the job, No keeps the archives of its two runs, and OK dismisses the
             // completion message.
             user.Answer(platform::IDYES).Answer(platform::IDNO).Answer(platform::IDOK);
           },
       .prompts = {"Delete the current backup job (Documents) ?",
                   "The current job has already been run 2 time(s).\r\n\r\nDelete the backup "
                   "archive file(s) for all these execution histories ?",
                   "Deletion complete"},
       .check =
           [&](TfrmMain& form) {
             // No job stays open; only J2 remains in BackupJobs, and all History rows are gone
             // while both archive files stay.
             EXPECT_FALSE(form.JobOpen());
             EXPECT_EQ(form.HistoryRowCount(), 2);
             EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM BackupJobs"), "1");
             EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "0");
             EXPECT_TRUE(fs::exists(Archive("H1")));
             EXPECT_TRUE(fs::exists(Archive("H2")));
           }},
      {.name = "File > Set Job Status > Inactive",
       .give = Item(&TfrmMain::InActive1),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDOK); },
       .prompts = {"The jobs status has been set to Inactive"},
       .check =
           [&](TfrmMain& form) {
             // The store holds 0 for inactive and -1 for active, and the two menu items show the
             // state as check marks.
             EXPECT_EQ(db_.Scalar("SELECT Active FROM BackupJobs WHERE JobId = 'J1'"), "0");
             EXPECT_TRUE(form.InActive1->isChecked());
             EXPECT_FALSE(form.Active1->isChecked());
           }},
      {.name = "File > Set Job Status > Active, on an inactive job",
       .give = Item(&TfrmMain::Active1),
       .answers = [](ScriptedUi& user) { user.Answer(platform::IDOK); },
       .prompts = {"The jobs status has been set to Active"},
       .check =
           [&](TfrmMain& form) {
             EXPECT_EQ(db_.Scalar("SELECT Active FROM BackupJobs WHERE JobId = 'J1'"), "-1");
             EXPECT_TRUE(form.Active1->isChecked());
           },
       .before =
           [this](TfrmMain& form) {
             // The job is made inactive directly in the database, then refreshed so the form
             // reflects it before Active is chosen.
             db_.Exec("UPDATE BackupJobs SET Active = 0 WHERE JobId = 'J1'");
             form.sbRefreshClick();
           }},
  };

  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    // The scene is rebuilt per command, so one command's changes to rows and files cannot reach
    // the next, except the console logs noted above.
    Scene();
    std::unique_ptr<TfrmMain> form = Started();
    form->show();
    closed = false;
    // Connected on each new form, so closed reports only the current command's form.
    QObject::connect(form.get(), &TfrmMain::Closed, [&] { closed = true; });
    started.clear();
    command.before(*form);
    // Taken after before so its changes are part of the baseline that expectJobsUnchanged compares
    // against.
    jobsBefore = JobRows();
    bool modalSeen = false;
    {
      // Answers are queued and the modal handler registered before the command is given, because a
      // modal window blocks inside give until it is closed.
      testsupport::ScriptedUiScope user;
      command.answers(*user);
      if (command.modal) {
        // Runs when the named window opens modally; without inModal a dialog is rejected at once.
        WhenModalOpens(QString::fromLatin1(command.modal), [&](QWidget& window) {
          modalSeen = true;
          if (command.inModal) {
            command.inModal(window);
          } else if (auto* dialog = qobject_cast<QDialog*>(&window)) {
            dialog->reject();
          }
        });
      }
      command.give(*form);
      // Lets queued events run so prompts raised after give returns are recorded before they are
      // compared.
      QApplication::processEvents();
      std::vector<std::string> prompts;
      for (const testsupport::Prompt& prompt : user->Prompts()) prompts.push_back(Shown(prompt));
      EXPECT_EQ(prompts, command.prompts);
      EXPECT_EQ(modalSeen, command.modal != nullptr);
      command.check(*form);
    }
    // Closing the window closes the viewers a command opened.
    form->close();
    QApplication::processEvents();
    // No log viewer may survive its main window.
    EXPECT_TRUE(ViewerCaptions().empty());
  }
}

}  // namespace
}  // namespace consoletest
