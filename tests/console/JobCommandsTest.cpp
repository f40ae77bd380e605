/*
 * Drives the console main window's job commands (New, Edit, Delete, Active and Inactive) through
 * real modal windows, a recording wizard that prints its parameters to stdout, and message-box
 * answers queued on a scripted UI. TModalScript holds ordered match-and-act steps and polls the
 * active modal widget on a timer, so its steps keep running inside the nested modal loops a
 * command opens; WalkWizardToSave and NewJobSteps fill such scripts page by page. After each
 * command the checks read the database through the sqlite3 tool, the console's log file, the
 * window's widgets and the files on disk. Answers must be queued on the scripted UI before the
 * command that asks for them is triggered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "console/Startup.h"
#include "console/TfrmMain.h"
#include "core/Scrambler.h"
#include "platform/ComCreate.h"
#include "platform/TextUtils.h"
#include "platform/WizardInterfaces.h"
#include "support/ScriptedUi.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

using console::TfrmMain;
using platform::IDABORT;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;
namespace fs = std::filesystem;

// Plays the user at the windows that come up modally (the job wizard, its
// folder dialog, file choosers): each step waits until its window is the
// active modal one and then acts on it. An act may open another modal
// window; the steps after it then run inside that window's loop.
class TModalScript : public QObject {
 public:
  using Match = std::function<bool(QWidget*)>;
  using Act = std::function<void(QWidget*)>;

  // Steps run strictly in order, so a step whose match never holds blocks every later one until
  // the timeout. Returns the script so that calls chain.
  TModalScript& Then(std::string what, Match match, Act act) {
    steps_.push_back({std::move(what), std::move(match), std::move(act)});
    return *this;
  }
  // The clock starts here, so the first step's 30 s count from Start. The first Poll is queued
  // with delay 0 and runs only once an event loop spins, which is when the command under test
  // opens its first window or pumps events.
  void Start() {
    waited_.start();
    QTimer::singleShot(0, this, [this] { Poll(); });
  }
  // A timeout clears the steps as well, so the failure_ check is what tells a finished script from
  // one that gave up.
  bool Done() const { return steps_.empty() && !failure_; }
  const std::optional<std::string>& Failure() const { return failure_; }

 private:
  struct Step {
    std::string what;
    Match match;
    Act act;
  };

  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // Once a step has timed out, each poll rejects the active dialog, so every modal loop the
    // command opened returns and the command itself can end.
    if (failure_) {
      // Gets out of every window the script could not finish.
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        // Queued before reject(): closing this dialog can hand control back to an outer dialog's
        // loop, and the next poll must reject that one too. Polling stops once no QDialog is
        // modal.
        QTimer::singleShot(20, this, [this] { Poll(); });
        dialog->reject();
      }
      return;
    }
    if (steps_.empty()) return;
    // Scheduled first: an act that opens a modal window returns only when
    // that window closes, and the steps inside it must still run.
    QTimer::singleShot(20, this, [this] { Poll(); });
    // match only ever sees a visible modal widget; any other state just waits for the next poll.
    if (modal && modal->isVisible() && steps_.front().match(modal)) {
      // The step is taken off the queue before act runs, because act may block in a nested modal
      // loop, and the polls made meanwhile must find the next step at the front.
      Step step = std::move(steps_.front());
      steps_.pop_front();
      // Each step gets its own 30 s, counted from when the previous step acted.
      waited_.restart();
      step.act(modal);
    } else if (waited_.elapsed() > 30000) {
      failure_ = "waited in vain for: " + steps_.front().what + " (the active modal window is " +
                 (modal ? modal->objectName().toStdString() + " " + modal->metaObject()->className()
                        : std::string("none")) +
                 ")";
      // Emptying the queue makes the later polls take the failure branch above.
      steps_.clear();
    }
  }

  // Pending steps, front first; only Then adds to it and only Poll takes from it.
  std::deque<Step> steps_;
  // Time since Start or since the last step acted.
  QElapsedTimer waited_;
  // Set once by a timeout and never cleared; RunScripted reports it.
  std::optional<std::string> failure_;
};

// A visible child of window by name (several pages reuse a name).
template <typename T>
T* Find(QWidget* window, const char* name) {
  // findChildren searches the whole widget tree. Only a visible match counts, because several
  // wizard pages reuse a name and only the current page's widgets are shown; the first visible one
  // wins.
  for (T* child : window->findChildren<T*>(QString::fromLatin1(name))) {
    if (child->isVisible()) return child;
  }
  // The gtest failure is recorded and the throw stops the rest of the act, so no later step acts
  // on a missing widget.
  ADD_FAILURE() << "no visible " << name << " in " << window->objectName().toStdString();
  throw std::runtime_error(std::string("no visible ") + name);
}

void Click(QWidget* window, const char* name) {
  // A real mouse press and release, so the widget reacts exactly as it does to a user's click.
  QTest::mouseClick(Find<QWidget>(window, name), Qt::LeftButton);
}

void Type(QWidget* window, const char* name, const QString& text) {
  // Select-all then Delete clears through key events, so a prefilled value, such as a job name
  // loaded for editing, is replaced rather than extended. The new text then arrives key by key, as
  // typed input.
  auto* edit = Find<QLineEdit>(window, name);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// The wizard window on its start page, one of its inner pages, its finish
// page.
TModalScript::Match WizardAt(const char* outerPage, const char* innerPage = nullptr) {
  // Three checks in turn: the window's object name, the outer stack pcOuter's current page, and,
  // only if innerPage is given, the inner stack pcInner's current page. Example:
  // WizardAt("tsMain", "tsFiles") holds only while the outer page is tsMain and the inner page is
  // tsFiles. The pointers are captured as they are, so they must outlive the script; every caller
  // passes string literals.
  return [outerPage, innerPage](QWidget* modal) {
    if (modal->objectName() != QStringLiteral("frmKestrin")) return false;
    const QWidget* outer = modal->findChild<QStackedWidget*>("pcOuter")->currentWidget();
    if (outer->objectName() != QLatin1String(outerPage)) return false;
    return !innerPage ||
           modal->findChild<QStackedWidget*>("pcInner")->currentWidget()->objectName() ==
               QLatin1String(innerPage);
  };
}
TModalScript::Match WizardPage(const char* page) {
  // Every inner page of the wizard sits under the outer page tsMain.
  return WizardAt("tsMain", page);
}
bool IsFolderDialog(QWidget* modal) {
  // The folder dialog is known by its object name alone, whichever page is behind it.
  return modal->objectName() == QStringLiteral("frmFolder");
}

// What the user does on an inner page of the wizard before Next, by page.
using PageActs = std::map<std::string, TModalScript::Act>;

// Plays the wizard from Start through every inner page by Next, each page's
// act first, to Save and Close.
void WalkWizardToSave(TModalScript& script, const PageActs& acts) {
  script.Then("start page", WizardAt("tsStart"), [](QWidget* w) { Click(w, "cbStart"); });
  // Listed in the order the wizard's Next walks them. Each step waits for its own page, so a page
  // listed out of order would stall the script until the timeout.
  const std::pair<const char*, const char*> pages[] = {
      {"tsJobName", "job name page"},        {"tsDestination", "destination page"},
      {"tsFolders", "folders page"},         {"tsFiles", "files page"},
      {"tsSchedule", "schedule page"},       {"tsType", "type page"},
      {"tsMaintenance", "maintenance page"}, {"tsSecurity", "security page"}};
  for (const auto& [page, what] : pages) {
    const auto found = acts.find(page);
    // A page missing from acts gets an empty Act, which the step tests before calling, so that
    // page is simply passed with Next.
    const TModalScript::Act act = found == acts.end() ? TModalScript::Act() : found->second;
    // act is captured by value because callers pass acts as a temporary map that is destroyed
    // before the script runs.
    script.Then(what, WizardPage(page), [act](QWidget* w) {
      if (act) act(w);
      Click(w, "cbMainNext");
    });
  }
  // Save on the summary page leads to the finish page, and Close there ends the wizard's modal
  // loop.
  script.Then("summary page", WizardPage("tsSummary"), [](QWidget* w) { Click(w, "cbSave"); })
      .Then("finish page", WizardAt("tsFinish"), [](QWidget* w) { Click(w, "cbClose"); });
}

class JobCommandsTest : public ConsoleFixture {
 protected:
  // The scripted UI is created after the base fixture and before any test queues answers. The
  // format settings are reset to their defaults, so each test starts from the same settings
  // whatever an earlier test set.
  void SetUp() override {
    ConsoleFixture::SetUp();
    ui_.emplace();
    platform::SetFormatSettings(platform::FormatSettings{});
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp.
    ui_.reset();
    ConsoleFixture::TearDown();
  }

  void RegisterWizard(const char* library) {
    // Wizard libraries are looked up under the build's bin directory. A test that registers none
    // gets a wizard that cannot be created.
    platform::RegisterServerLibrary(testsupport::BinaryDir() / "bin" / library);
  }

  // The job database as the sqlite3 tool reads it.
  std::string Sqlite(const std::string& sql) const {
    // sqlite3 runs as a separate process on the data file, so it sees only what was written to
    // disk. Both the path and the SQL are shell-quoted. stderr is merged, so an SQL error lands in
    // the output that the exit-code check prints. Each row ends with a newline and its columns are
    // joined by "|", e.g. "1\n" for a count.
    const testsupport::CommandResult result =
        testsupport::RunCommand("sqlite3 " + testsupport::ShellQuote(db_.DataFile().string()) +
                                " " + testsupport::ShellQuote(sql) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  }
  // The full dump, compared before and after a command to show that nothing changed.
  std::string Dump() const { return Sqlite(".dump"); }
  std::string ConsoleLog(TfrmMain& form) const {
    // Reads the file the console's log writes to, at the time of the call.
    return testsupport::ReadFile(form.Log()->FileName());
  }
  // A plain substring test, so the expected text may be any part of a log line.
  static bool Logged(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos;
  }
  static void Screenshot(QWidget* window, const std::string& name) {
    SaveScreenshot(*window, name);
  }

  // Runs a command whose windows the script plays through.
  static void RunScripted(TModalScript& script, const std::function<void()>& command) {
    // The first poll is queued before the command runs, so polling happens inside the modal loops
    // the command opens. The command returns only when its last window has closed.
    script.Start();
    command();
    // Fails with the timeout text, or with "steps left over" when the command returned before
    // every step could match.
    EXPECT_TRUE(script.Done()) << script.Failure().value_or("steps left over");
  }

  // Optional so that SetUp can create it and TearDown can end it before the base fixture's
  // teardown.
  std::optional<testsupport::ScriptedUiScope> ui_;
  testsupport::ScriptedUi& Ui() { return **ui_; }
};

// ---- end to end, through the real job wizard ----

class JobWizardEndToEndTest : public JobCommandsTest {
 protected:
  void SetUp() override {
    JobCommandsTest::SetUp();
    // The folder holds files the job's include list "txt,doc" takes, a .tmp file its exclude list
    // drops, a .log file neither list names, and a subfolder file. The run's archive must hold the
    // first two kinds and the subfolder file, but neither the .tmp nor the .log file.
    fs::create_directories(pictures_ / "raw");
    testsupport::WriteFile(pictures_ / "beach.txt", testsupport::TextOfSize(30000, 1));
    testsupport::WriteFile(pictures_ / "notes.doc", testsupport::TextOfSize(12000, 2));
    testsupport::WriteFile(pictures_ / "scratch.tmp", "scratch");
    testsupport::WriteFile(pictures_ / "camera.log", "log");
    testsupport::WriteFile(pictures_ / "raw" / "deep.txt", testsupport::TextOfSize(5000, 3));
    testsupport::WriteFile(single_, testsupport::TextOfSize(7000, 4));
    fs::create_directories(backups_);
    // The real wizard library, whose windows the scripts below play.
    RegisterWizard("Kestrin.so");
  }

  // The steps of a new job, page by page, as a user fills them in; the
  // folder and file choices are the scripted user's.
  void NewJobSteps(TModalScript& script) {
    // The destination page's Browse uses the first folder choice, the folder dialog's Add Folder
    // the second, and the files page's Add File the file choice.
    Ui().ChooseFolder(backups_.string())
        .ChooseFolder(pictures_.string())
        .ChooseFiles({single_.string()});
    script
        .Then("start page", WizardAt("tsStart"),
              [](QWidget* w) {
                Screenshot(w, "job-wizard-01-start");
                Click(w, "cbStart");
              })
        .Then("job name page", WizardPage("tsJobName"),
              [](QWidget* w) {
                Type(w, "edtJobName", "Pictures");
                QTest::keyClicks(Find<QPlainTextEdit>(w, "memoDescription"), "Holiday pictures");
                Screenshot(w, "job-wizard-02-job-name");
                Click(w, "cbMainNext");
              })
        .Then("destination page", WizardPage("tsDestination"),
              [](QWidget* w) {
                Type(w, "edtBackupFilename", "PICS");
                // Browse is answered by the scripted UI without a modal window, so the next step
                // matches this same page again and checks what the choice filled in.
                Click(w, "cbBrowse");
              })
        .Then("destination chosen", WizardPage("tsDestination"),
              [this](QWidget* w) {
                // The chosen folder is shown with a trailing "/", and that is also how it is
                // stored in Path.
                EXPECT_EQ(Find<QLineEdit>(w, "edtDestination")->text().toStdString(),
                          backups_.string() + "/");
                Screenshot(w, "job-wizard-03-destination");
                Click(w, "cbMainNext");
              })
        .Then("folders page", WizardPage("tsFolders"), [](QWidget* w) { Click(w, "cbAddFolder"); })
        .Then("folder dialog", IsFolderDialog,
              [](QWidget* w) {
                // This step runs inside the folder dialog's own modal loop. The include and
                // exclude texts are stored as typed, which JobFolders shows as "txt,doc|tmp".
                Type(w, "edtInclude", "txt,doc");
                Type(w, "edtExclude", "tmp");
                Screenshot(w, "job-wizard-04-folder-dialog");
                Click(w, "cbOk");
              })
        .Then("folder added", WizardPage("tsFolders"),
              [](QWidget* w) {
                Screenshot(w, "job-wizard-05-folders");
                Click(w, "cbMainNext");
              })
        .Then("files page", WizardPage("tsFiles"), [](QWidget* w) { Click(w, "cbAddFile"); })
        .Then("file added", WizardPage("tsFiles"),
              [](QWidget* w) {
                // Add File also used a queued choice without a modal window, so the files page
                // matched again for this step.
                Screenshot(w, "job-wizard-06-files");
                Click(w, "cbMainNext");
              })
        .Then("schedule page", WizardPage("tsSchedule"),
              [](QWidget* w) {
                // A scheduled run on the set day and time is stored as NextRun "2031-03-04
                // 22:15:00". Count 1 with interval type index 1 is stored as SchedType 1,
                // SchedCount 1, after RunOnce 0: the "|0|1|1|" part of the expected row.
                Find<QRadioButton>(w, "rbScheduledRun")->click();
                Find<QDateEdit>(w, "dtNextRunDate")->setDate(QDate(2031, 3, 4));
                Find<QTimeEdit>(w, "dtNextRunTime")->setTime(QTime(22, 15, 0));
                Find<QCheckBox>(w, "cbxRepeat")->click();
                Type(w, "edtIntervalCount", "1");
                Find<QComboBox>(w, "cbIntervalType")->setCurrentIndex(1);
                Screenshot(w, "job-wizard-07-schedule");
                Click(w, "cbMainNext");
              })
        .Then("type page", WizardPage("tsType"),
              [](QWidget* w) {
                Find<QRadioButton>(w, "rbIncremental")->click();
                Screenshot(w, "job-wizard-08-type");
                Click(w, "cbMainNext");
              })
        .Then("maintenance page", WizardPage("tsMaintenance"),
              [](QWidget* w) {
                // The three clicks end on "delete after an interval"; together with 30 they are
                // stored as MaintType Delete, MaintExecute After, MaintInterval 30.
                Find<QRadioButton>(w, "rbDeleteExisting")->click();
                Find<QRadioButton>(w, "rbDeleteAfter")->click();
                Find<QRadioButton>(w, "rbDeleteAfterInterval")->click();
                Type(w, "edtDeleteAfter", "30");
                Screenshot(w, "job-wizard-09-maintenance");
                Click(w, "cbMainNext");
              })
        .Then("security page", WizardPage("tsSecurity"),
              [](QWidget* w) {
                // With the password box checked, Protected is stored as -1 and Pwd holds the
                // scrambled password.
                Find<QCheckBox>(w, "cbxPassword")->click();
                Type(w, "edtPassword", QString::fromStdString(kPassword));
                Screenshot(w, "job-wizard-10-security");
                Click(w, "cbMainNext");
              })
        .Then("summary page", WizardPage("tsSummary"),
              [](QWidget* w) {
                Screenshot(w, "job-wizard-11-summary");
                Click(w, "cbSave");
              })
        .Then("finish page", WizardAt("tsFinish"), [](QWidget* w) {
          Screenshot(w, "job-wizard-12-finish");
          Click(w, "cbClose");
        });
  }

  // Walks an existing job from Start to Save, changing its schedule.
  static void EditScheduleSteps(TModalScript& script) {
    WalkWizardToSave(script, {{"tsJobName",
                               [](QWidget* w) {
                                 // The wizard must have loaded the existing job's name before
                                 // anything is changed.
                                 EXPECT_EQ(Find<QLineEdit>(w, "edtJobName")->text(),
                                           QStringLiteral("Pictures"));
                               }},
                              {"tsSchedule", [](QWidget* w) {
                                 // Count 2 with interval type index 2 is what turns "|0|1|1|" into
                                 // "|0|2|2|" in the stored row.
                                 Type(w, "edtIntervalCount", "2");
                                 Find<QComboBox>(w, "cbIntervalType")->setCurrentIndex(2);
                               }}});
  }

  std::string JobRow() const {
    // The columns come in a fixed order to match the expected strings. Pwd is read through hex()
    // so that the scrambled bytes compare as text.
    return Sqlite(
        "SELECT Active, JobName, Description, FileName, Path, RunOnce, SchedType, SchedCount, "
        "NextRun, Incremental, MaintType, MaintExecute, MaintInterval, Protected, Enhanced, "
        "hex(Pwd) FROM BackupJobs;");
  }

  // Typed into the security page and used again to open the archive.
  static constexpr const char* kPassword = "Secret12";
  // Member initializers run before SetUp's body, so these paths exist when SetUp writes the files.
  fs::path pictures_ = home_ / "Pictures";
  fs::path single_ = home_ / "letter.txt";
  fs::path backups_ = home_ / "Backups";
};

TEST_F(JobWizardEndToEndTest, CreateRunEditCancelAndAFailedWizard) {
  // The fixed size and show() give the screenshots a set layout and make the main window's widgets
  // visible.
  std::unique_ptr<TfrmMain> form = Started();
  form->resize(900, 527);
  form->show();

  // New Job: the wizard creates the job and the main window opens it.
  TModalScript create;
  NewJobSteps(create);
  // The click returns only when the wizard has closed, which is why it runs inside RunScripted.
  RunScripted(create, [&] { QTest::mouseClick(form->sbNew, Qt::LeftButton); });
  ASSERT_TRUE(create.Done());
  EXPECT_EQ(Sqlite("SELECT count(*) FROM BackupJobs;"), "1\n");
  // sqlite3 ends each row with a newline, hence the "\n" added to the window's id.
  const std::string jobId = Sqlite("SELECT JobId FROM BackupJobs;");
  EXPECT_EQ(form->FJob.JobId + "\n", jobId);
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Pictures"));
  EXPECT_EQ(form->memoDescription->toPlainText(), QStringLiteral("Holiday pictures"));
  EXPECT_TRUE(form->Active1->isChecked());
  // A new job has not run yet, so it has no history.
  EXPECT_TRUE(form->NoHistory());
  // The expected Pwd comes from the same scrambler, key and flag, upper-cased like sqlite's hex().
  const std::string scrambled = core::EncryptText(kPassword, core::PasswordKey(), true);
  const std::string passwordHex =
      QByteArray::fromStdString(scrambled).toHex().toUpper().toStdString();
  // Booleans are stored as -1 and 0, e.g. Active -1, RunOnce 0, Incremental -1, Enhanced 0.
  EXPECT_EQ(JobRow(), "-1|Pictures|Holiday pictures|PICS|" + backups_.string() +
                          "/|0|1|1|2031-03-04 22:15:00|-1|Delete|After|30|-1|0|" + passwordHex +
                          "\n");
  EXPECT_EQ(Sqlite("SELECT Folder, Include, Exclude FROM JobFolders;"),
            pictures_.string() + "|txt,doc|tmp\n");
  // The single file is stored split into its folder, with a trailing "/", and its bare name.
  EXPECT_EQ(Sqlite("SELECT Folder, FileName FROM JobFiles;"),
            home_.path().string() + "/|letter.txt\n");
  Screenshot(form.get(), "main-window-after-new-job");
  EXPECT_TRUE(Logged(ConsoleLog(*form), "Trace: Opening the new job in the main console...."));

  // Run: the archive holds what the job selects and opens with its password.
  Ui().Answer(IDYES);
  // The Yes queued just before answers the message box the run command shows.
  form->RunCurrentJobExecute();
  // The run works in the background; it is done when both the running flag and the thread pointer
  // are cleared, waiting at most 120000 ms.
  Pump([&] { return !form->FBackupRunning && form->FBackupThread == nullptr; }, 120000);
  ASSERT_FALSE(form->NoHistory());
  Screenshot(form.get(), "main-window-after-run");
  EXPECT_EQ(form->HistoryCell(1, console::colStatus), QStringLiteral("Success"));
  const fs::path archive = form->HistoryCell(1, console::colArchiveFile).toStdString();
  ASSERT_TRUE(fs::is_regular_file(archive)) << archive;
  EXPECT_EQ(archive.parent_path(), backups_);
  // unzip -Z1 lists one stored path per line. Only the file names are compared, after sorting, so
  // how the archive nests folders does not matter.
  testsupport::ExpectToolsAccept(archive, kPassword);
  const testsupport::CommandResult names =
      testsupport::RunCommand("unzip -Z1 " + testsupport::ShellQuote(archive.string()));
  std::vector<std::string> stored;
  std::istringstream lines(names.output);
  for (std::string line; std::getline(lines, line);) stored.push_back(fs::path(line).filename());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"beach.txt", "deep.txt", "letter.txt", "notes.doc"}));
  // stdin comes from /dev/null, so unzip cannot stop to ask for another password; the wrong one
  // must make the test fail.
  const testsupport::CommandResult wrong = testsupport::RunCommand(
      "unzip -t -P wrong " + testsupport::ShellQuote(archive.string()) + " </dev/null 2>&1");
  EXPECT_NE(wrong.exitCode, 0);

  // Edit: the schedule changes, the rest stays, the window reloads the job.
  const std::string beforeEdit = JobRow();
  const std::string foldersBefore = Sqlite("SELECT * FROM JobFolders;");
  const std::string filesBefore = Sqlite("SELECT * FROM JobFiles;");
  TModalScript edit;
  EditScheduleSteps(edit);
  RunScripted(edit, [&] { QTest::mouseClick(form->spEdit, Qt::LeftButton); });
  std::string expected = beforeEdit;
  // The 7-character "|0|1|1|" is RunOnce, SchedType and SchedCount; only its first occurrence is
  // replaced.
  expected.replace(expected.find("|0|1|1|"), 7, "|0|2|2|");
  EXPECT_EQ(JobRow(), expected);
  EXPECT_EQ(Sqlite("SELECT * FROM JobFolders;"), foldersBefore);
  EXPECT_EQ(Sqlite("SELECT * FROM JobFiles;"), filesBefore);
  // The edit reloads the job without changing its history rows.
  EXPECT_EQ(form->HistoryRowCount(), 2);
  EXPECT_TRUE(
      Logged(ConsoleLog(*form), "Trace: Opening the Kestrin to modify Job Id " + form->FJob.JobId));

  // New Job cancelled on the wizard's start page: nothing but the log.
  const std::string before = Dump();
  const std::string openJob = form->FJob.JobId;
  TModalScript cancel;
  cancel.Then("start page", WizardAt("tsStart"), [](QWidget* w) { Click(w, "cbCancel"); });
  // The menu item opens the same wizard as the toolbar button clicked above.
  RunScripted(cancel, [&] { form->mnuNew->trigger(); });
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(form->FJob.JobId, openJob);
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Pictures"));
  EXPECT_EQ(form->HistoryRowCount(), 2);
  EXPECT_TRUE(Logged(ConsoleLog(*form), "Trace: Job wizard was cancelled by user"));

  // A wizard that ends with -1: the job it should edit was deleted by
  // another program. The console only logs it.
  AddJob("J2", "Gone soon");
  // J2 is opened in the window and then deleted behind its back through sqlite3, so the wizard
  // opened to edit it cannot read it.
  form->LoadJob("J2", false);
  Sqlite("DELETE FROM BackupJobs WHERE JobId = 'J2';");
  const std::string beforeFailure = Dump();
  // The wizard's own reports that the job cannot be read.
  Ui().Answer(IDOK).Answer(IDOK);
  TModalScript failing;
  failing.Then("start page", WizardAt("tsStart"), [](QWidget* w) { Click(w, "cbStart"); });
  RunScripted(failing, [&] { form->EditJob1->trigger(); });
  // Neither the database nor the open job changes; only the log records the error.
  EXPECT_EQ(Dump(), beforeFailure);
  EXPECT_EQ(form->FJob.JobId, "J2");
  EXPECT_EQ(form->edtJobName->text(), QStringLiteral("Gone soon"));
  EXPECT_TRUE(Logged(ConsoleLog(*form), "Error: The job wizard returned an error"));
  form->close();
}

// Names that are not UTF-8 (Latin-1 from an old disk): a job made for the
// shell's selection of them, then edited and saved as it is, stores their
// very bytes, and a run archives them.
class JobWizardNameBytesTest : public JobCommandsTest {
 protected:
  void SetUp() override {
    // The names below hold bytes that are not UTF-8. The default backup path goes into the
    // registry, so the wizard opened for a selection shows it as the destination without a Browse.
    JobCommandsTest::SetUp();
    fs::create_directories(folder_);
    testsupport::WriteFile(folder_ / "plage.txt", testsupport::TextOfSize(3000, 1));
    testsupport::WriteFile(folder_ / "r\xe9sum\xe9.txt", testsupport::TextOfSize(4000, 2));
    testsupport::WriteFile(single_, testsupport::TextOfSize(5000, 3));
    fs::create_directories(backups_);
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegBackupKey, true));
    registry.WriteString(core::kRegDefaultBackupPath, backups_.string() + "/");
    RegisterWizard("Kestrin.so");
  }

  // Every page passed with Next; on the job name page, nameJob acts first.
  static void WalkToSave(TModalScript& script, const TModalScript::Act& nameJob) {
    // Maintenance is set to manual, and each other page keeps what the wizard fills in.
    WalkWizardToSave(
        script,
        {{"tsJobName", nameJob},
         {"tsFolders", [](QWidget* w) { Screenshot(w, "job-wizard-latin1-folders"); }},
         {"tsMaintenance", [](QWidget* w) { Find<QRadioButton>(w, "rbManualDelete")->click(); }}});
  }

  // The stored names as hex, as the sqlite3 tool reads them.
  std::string StoredNames() const {
    // hex() compares the stored bytes exactly; quote() makes a missing include or exclude show as
    // NULL.
    return Sqlite(
        "SELECT hex(Path), hex(FileName) FROM BackupJobs; "
        "SELECT hex(Folder), quote(Include), quote(Exclude) FROM JobFolders; "
        "SELECT hex(Folder), hex(FileName) FROM JobFiles;");
  }
  static std::string Hex(const std::string& bytes) {
    // Upper-case, as sqlite's hex() writes it.
    return QByteArray::fromStdString(bytes).toHex().toUpper().toStdString();
  }

  // Each path contains bytes that are not valid UTF-8.
  fs::path folder_ = home_ / "Photos \xe9t\xe9";
  fs::path single_ = home_ / "lettre \xe0 Ren\xe9.txt";
  fs::path backups_ = home_ / "Sauvegard\xe9s";
};

TEST_F(JobWizardNameBytesTest, TheShellsSelectionAnEditAndARunKeepTheBytes) {
  // The shell-side caller's call: a job for the selection.
  platform::ComPtr<platform::ITKestrin> wizard =
      platform::CreateComObject<platform::ITKestrin>(platform::CLASS_TKestrin);
  // The selection holds a folder and a file, each passed as a string VARIANT.
  const platform::VARIANT selection =
      platform::VARIANT::ArrayOf({platform::VARIANT::FromString(folder_.string()),
                                  platform::VARIANT::FromString(single_.string())});
  TModalScript create;
  // This step only checks and clicks nothing, so the start page stays and WalkToSave's first step
  // matches it at the next poll. Each byte that is not UTF-8 is shown as a backslash, x and two
  // upper-case hex digits.
  create.Then("shown escaped", WizardAt("tsStart"), [this](QWidget* w) {
    const auto cell = [w](const char* grid, int column) {
      const QTableWidgetItem* item = w->findChild<QTableWidget*>(grid)->item(0, column);
      return item ? item->text().toStdString() : std::string("(none)");
    };
    EXPECT_EQ(cell("gridFolders", 1), platform::PrintableText(folder_.string()));
    EXPECT_EQ(cell("gridFiles", 1), "lettre \\xE0 Ren\\xE9.txt");
    EXPECT_EQ(w->findChild<QLineEdit*>("edtDestination")->text().toStdString(),
              platform::PrintableText(backups_.string() + "/"));
  });
  WalkToSave(create, [](QWidget* w) { Type(w, "edtJobName", "Photos"); });
  // -2 is set first, so a call that never ran cannot pass as 0.
  platform::HRESULT result = -2;
  RunScripted(create, [&] {
    result =
        wizard->ShowWizard(selection, platform::ToVariantBool(false),
                           platform::ToVariantBool(false), platform::ToVariantBool(true), "S1");
  });
  EXPECT_EQ(result, 0);
  const std::string stored = StoredNames();
  // Expected: Path is the registry default with its "/" and FileName is the wizard's default; the
  // folder has NULL include and exclude; the single file is split into the home folder with "/"
  // and its bare name.
  EXPECT_EQ(stored, Hex(backups_.string() + "/") + "|" + Hex("OSTRELBACKUP") + "\n" +
                        Hex(folder_.string()) + "|NULL|NULL\n" + Hex(home_.path().string() + "/") +
                        "|" + Hex(single_.filename().string()) + "\n");

  // Edited from the console and saved as it stands: every byte stays.
  std::unique_ptr<TfrmMain> form = Started();
  // The same job is opened in the console and saved unchanged through the wizard; the hex must
  // stay equal.
  form->LoadJob("S1", false);
  TModalScript edit;
  WalkToSave(edit, [](QWidget*) {});
  RunScripted(edit, [&] { form->EditJob1->trigger(); });
  EXPECT_EQ(StoredNames(), stored);

  // The shell's selection added to the job, chosen by its stored name.
  Sqlite("UPDATE BackupJobs SET JobName = CAST(x'" + Hex("Photos \xe9t\xe9") + "' AS TEXT);");
  const fs::path added = folder_ / "ajout\xe9.txt";
  testsupport::WriteFile(added, testsupport::TextOfSize(2000, 4));
  TModalScript addTo;
  WalkToSave(addTo, [](QWidget* w) {
    auto* jobs = Find<QComboBox>(w, "cbxJobName");
    // The job list shows the stored name escaped, but choosing it must still find the job by its
    // stored bytes.
    EXPECT_EQ(jobs->itemText(0), QStringLiteral("Photos \\xE9t\\xE9"));
    jobs->setCurrentIndex(0);
    // setCurrentIndex does not emit QComboBox::activated, which fires only for a user's choice, so
    // the signal is emitted by hand.
    emit jobs->activated(0);
  });
  RunScripted(addTo, [&] {
    // The first true makes the wizard add the selection to a job that already exists; the empty id
    // leaves the choice of job to the job name page.
    result = wizard->ShowWizard(
        platform::VARIANT::ArrayOf({platform::VARIANT::FromString(added.string())}),
        platform::ToVariantBool(true), platform::ToVariantBool(false),
        platform::ToVariantBool(true), "");
  });
  EXPECT_EQ(result, 0);
  // Saving through the chosen job keeps its name's bytes.
  EXPECT_EQ(Sqlite("SELECT hex(JobName) FROM BackupJobs;"), Hex("Photos \xe9t\xe9") + "\n");
  // ORDER BY 1 sorts by the hex text, so the new file's row comes before the home folder's.
  EXPECT_EQ(Sqlite("SELECT hex(Folder) || '|' || hex(FileName) FROM JobFiles ORDER BY 1;"),
            Hex(folder_.string() + "/") + "|" + Hex(added.filename().string()) + "\n" +
                Hex(home_.path().string() + "/") + "|" + Hex(single_.filename().string()) + "\n");
  // Reloaded, so that the run uses the file added by the wizard.
  form->LoadJob("S1", false);

  // A run archives each of them.
  Ui().Answer(IDYES);
  form->RunCurrentJobExecute();
  Pump([&] { return !form->FBackupRunning && form->FBackupThread == nullptr; }, 120000);
  EXPECT_EQ(Sqlite("SELECT Status FROM History;"), "Success\n");
  // A folder with NULL include takes every file in it, so all three appear next to the single
  // file.
  EXPECT_EQ(Sqlite("SELECT hex(Folder) || '|' || hex(FileName) FROM HistoryFiles ORDER BY 1;"),
            Hex(folder_.string() + "/") + "|" + Hex("ajout\xe9.txt") + "\n" +
                Hex(folder_.string() + "/") + "|" + Hex("plage.txt") + "\n" +
                Hex(folder_.string() + "/") + "|" + Hex("r\xe9sum\xe9.txt") + "\n" +
                Hex(home_.path().string() + "/") + "|" + Hex(single_.filename().string()) + "\n");
  const std::string archive = form->HistoryFile(1, console::colArchiveFile);
  EXPECT_EQ(fs::path(archive).parent_path(), backups_);
  // No password was set, so the tools must open it without one.
  testsupport::ExpectToolsAccept(archive);
  form->close();
}

// ---- the wizard's parameters and results, through a recording server ----

TEST_F(JobCommandsTest, TheWizardGetsTheCommandsValuesAndAFailureOnlyLogs) {
  // The recording wizard answers -1 for an id that is not a number.
  RegisterWizard("RecorderKestrin.so");
  // J1 exists and is open, so Edit has a job to pass.
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  const std::string before = Dump();

  // The recording wizard asks whether to go on after each call.
  Ui().Answer(IDYES).Answer(IDYES);
  // The recording wizard prints its parameters to stdout. Flushing before reading makes sure
  // buffered output is captured.
  testing::internal::CaptureStdout();
  form->mnuNew->trigger();
  std::fflush(stdout);
  std::map<std::string, std::string> records = Records(testing::internal::GetCapturedStdout());
  EXPECT_EQ(records.at("OLEFileList"), "empty");
  EXPECT_EQ(records.at("bAddToExisting"), "0 false");
  EXPECT_EQ(records.at("bOpenExisting"), "0 false");
  EXPECT_EQ(records.at("bOpenedFromExplorer"), "0 false");
  // The console makes up a new id and passes it quoted; it may be neither empty nor the open job's
  // id.
  const std::string newId = records.at("sJobId");
  EXPECT_NE(newId, "\"\"");
  EXPECT_NE(newId, "\"J1\"");

  testing::internal::CaptureStdout();
  form->EditJob1->trigger();
  std::fflush(stdout);
  records = Records(testing::internal::GetCapturedStdout());
  EXPECT_EQ(records.at("OLEFileList"), "empty");
  EXPECT_EQ(records.at("bAddToExisting"), "0 false");
  // Edit sets the open-existing flag as VARIANT true, which the record shows as -1.
  EXPECT_EQ(records.at("bOpenExisting"), "-1 true");
  EXPECT_EQ(records.at("bOpenedFromExplorer"), "0 false");
  EXPECT_EQ(records.at("sJobId"), "\"J1\"");

  // Both ended with -1: only the log tells.
  EXPECT_EQ(Ui().Texts(), std::vector<std::string>(2, "Recorded the call. Go on?"));
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(form->FJob.JobId, "J1");
  const std::string log = ConsoleLog(*form);
  // Strips the surrounding quotes, e.g. "\"abc\"" becomes "abc".
  const std::string quotedId = newId.substr(1, newId.size() - 2);
  EXPECT_TRUE(Logged(log, "Trace: The new Job Id is " + quotedId));
  EXPECT_TRUE(Logged(log,
                     "Warning: Job wizard did not complete successfully for the creation of "
                     "a new job"));
  EXPECT_TRUE(Logged(log, "Error: The job wizard returned an error"));
}

TEST_F(JobCommandsTest, EditReloadsOnlyASavedJob) {
  // The recording wizard answers the job id read as a number.
  RegisterWizard("RecorderKestrin.so");
  struct Case {
    const char* jobId;
    bool historyReadable;
    const char* shownName;  // in the window afterwards
    std::vector<std::string> messages;
    const char* logLine;
  };
  // The recording wizard returns the id read as a number, so id "0" ends as saved and reloaded,
  // "1" as cancelled and "2" as an error. The last case saves but cannot read the history, so the
  // window closes the job.
  const Case cases[] = {
      {"0", true, "Renamed", {}, "Trace: Opening the job in the main console...."},
      {"1", true, "Original", {}, "Trace: Job wizard was cancelled by user"},
      {"2", true, "Original", {}, "Error: The job wizard returned an error"},
      // Saved, but its history cannot be read: the job is not kept open.
      {"0",
       false,
       "No Job Open",
       {"The changes to the job were saved successfully, but loading the new information caused "
        "an error: no such table: History"},
       "Error: Opening the job 0 caused an errorno such table: History"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jobId) + (c.historyReadable ? "" : ", history unreadable"));
    // Only one job at a time, so the unqualified UPDATE below renames just it.
    db_.Exec("DELETE FROM BackupJobs");
    AddJob(c.jobId, "Original");
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob(c.jobId, false);
    // What the wizard would have saved.
    db_.Exec("UPDATE BackupJobs SET JobName = 'Renamed'");
    // A renamed History table makes the reload's history query fail.
    if (!c.historyReadable) db_.Exec("ALTER TABLE History RENAME TO HistoryElsewhere");
    Ui().ClearPrompts();
    Ui().Answer(IDYES);
    // One OK for each message the case expects.
    for (std::size_t i = 0; i < c.messages.size(); ++i) Ui().Answer(IDOK);
    testing::internal::CaptureStdout();
    form->EditJob1->trigger();
    // The recording wizard's output is read only to end the capture.
    testing::internal::GetCapturedStdout();
    std::vector<std::string> texts = Ui().Texts();
    texts.erase(texts.begin());  // the recording wizard's own question
    EXPECT_THAT(texts, testing::ElementsAreArray(c.messages));
    EXPECT_EQ(form->edtJobName->text().toStdString(), c.shownName);
    // Only the case whose reload failed leaves no job open.
    EXPECT_EQ(form->JobOpen(), c.historyReadable);
    EXPECT_TRUE(Logged(ConsoleLog(*form), c.logLine));
    // Restored so that the next case starts with a readable history.
    if (!c.historyReadable) db_.Exec("ALTER TABLE HistoryElsewhere RENAME TO History");
  }
}

TEST_F(JobCommandsTest, AWizardThatCannotBeCreatedIsReported) {
  // No wizard registered at all.
  AddJob("J1", "Documents");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  // One OK for each command, since both fail to create the wizard.
  Ui().Answer(IDOK).Answer(IDOK);
  form->mnuNew->trigger();
  form->EditJob1->trigger();
  const std::vector<std::string> texts = Ui().Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(texts[0].empty());
  // Both commands report the creation failure with the same message.
  EXPECT_EQ(texts[0], texts[1]);
  // Zero shows that each failure path ended the busy state it began.
  EXPECT_EQ(Ui().BusyDepth(), 0);
}

TEST_F(JobCommandsTest, CommandsThatNeedAnOpenJob) {
  std::unique_ptr<TfrmMain> form = Started();
  struct Case {
    QAction* item;
    const char* message;
  };
  const Case cases[] = {
      {form->EditJob1, "No job currently open that can be edited"},
      {form->mnuDelete, "There is no job open to delete"},
      // With no job open the inactive mark is shown; the other item acts.
      {form->Active1, "There is no job open to set the status for"},
  };
  for (const Case& c : cases) {
    Ui().ClearPrompts();
    Ui().Answer(IDOK);
    c.item->trigger();
    // Each command must show exactly one message, with the error icon, and do nothing else.
    ASSERT_EQ(Ui().Prompts().size(), 1u) << c.message;
    EXPECT_EQ(Ui().Prompts()[0].text, c.message);
    EXPECT_EQ(Ui().Prompts()[0].icon, platform::MB_ICONERROR);
  }
  EXPECT_EQ(Ui().BusyDepth(), 0);
}

// ---- Delete ----

class DeleteJobTest : public JobCommandsTest {
 protected:
  void SetUp() override {
    // Two jobs, so each deletion can be checked to leave the other job's rows alone.
    JobCommandsTest::SetUp();
    fs::create_directories(runs_);
    AddJob("J1", "Documents");
    db_.AddJobFolder("J1", "/data/", "txt");
    db_.AddJobFile("F1", "J1", "/etc/", "hosts");
    AddJob("J2", "Other");
    db_.AddJobFolder("J2", "/other/");
  }

  // Adds a successful run with one HistoryFiles row, whose FileId is "X" plus the history id so
  // that it stays unique.
  void AddRun(const std::string& historyId, const std::string& jobId, const std::string& archive,
              const std::string& log) {
    char runDate[32];
    // The day of the month is 1 plus runs modulo 28, so it stays valid; e.g. the third call gives
    // day 03.
    std::snprintf(runDate, sizeof runDate, "2026-01-%02d 10:00:00", 1 + runs++ % 28);
    AddHistory(historyId, jobId, runDate, "Success", archive, log);
    db_.Exec(
        "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, FileDate, Folder, FileName) "
        "VALUES ('" +
        historyId + "', 'X" + historyId + "', 1, '2026-01-01 10:00:00', '/data/', 'a.txt')");
  }
  // Each file holds its own name as content; rewriting it restores it after a case deleted it.
  fs::path File(const std::string& name) {
    testsupport::WriteFile(runs_ / name, name);
    return runs_ / name;
  }

  // The rows of each table that belong to each job, as sqlite3 counts them.
  std::string Rows() const {
    // One line per job: its jobs, folders, files, history rows, the HistoryFiles rows of its runs,
    // and the total HistoryFiles count. E.g. "J1|0|0|0|0|0|1" is J1 fully gone with one
    // HistoryFiles row left in the database.
    return Sqlite(
        "SELECT j, (SELECT count(*) FROM BackupJobs WHERE JobId = j), "
        "(SELECT count(*) FROM JobFolders WHERE JobId = j), "
        "(SELECT count(*) FROM JobFiles WHERE JobId = j), "
        "(SELECT count(*) FROM History WHERE JobId = j), "
        "(SELECT count(*) FROM HistoryFiles WHERE HistoryId IN "
        "(SELECT HistoryId FROM History WHERE JobId = j)), "
        "(SELECT count(*) FROM HistoryFiles) FROM (SELECT 'J1' AS j UNION SELECT 'J2');");
  }

  // Not reset between cases, so the run dates keep advancing within a test.
  int runs = 0;
  fs::path runs_ = home_ / "runs";
};

TEST_F(DeleteJobTest, EachAnswerLeavesWhatItSays) {
  const std::string jobQuestion = "Delete the current backup job (Documents) ?";
  // J1 has two runs in each case, hence "2 time(s)".
  const std::string runsQuestion =
      "The current job has already been run 2 time(s).\r\n\r\nDelete the backup archive file(s) "
      "for all these execution histories ?";
  const std::string warning = "Warning: About to permanently delete the archive files. Continue ?";
  struct Case {
    const char* what;
    std::vector<int> answers;
    std::vector<std::string> asked;  // every message, in order
    bool jobDeleted;
    bool archivesDeleted;
  };
  // Abort at either archive question cancels the whole deletion. No at either keeps the archives
  // but still deletes the job.
  const Case cases[] = {
      {"No to the job", {IDNO}, {jobQuestion}, false, false},
      {"Abort at the first archive question",
       {IDYES, IDABORT},
       {jobQuestion, runsQuestion},
       false,
       false},
      {"No: the archives stay",
       {IDYES, IDNO, IDOK},
       {jobQuestion, runsQuestion, "Deletion complete"},
       true,
       false},
      {"Yes then Abort",
       {IDYES, IDYES, IDABORT},
       {jobQuestion, runsQuestion, warning},
       false,
       false},
      {"Yes then No: the archives stay",
       {IDYES, IDYES, IDNO, IDOK},
       {jobQuestion, runsQuestion, warning, "Deletion complete"},
       true,
       false},
      {"Yes then Yes: the archives go",
       {IDYES, IDYES, IDYES, IDOK},
       {jobQuestion, runsQuestion, warning, "Deletion complete"},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with fresh runs and freshly written files.
    db_.Exec("DELETE FROM History; DELETE FROM HistoryFiles;");
    const fs::path a1 = File("a1.vmq"), a2 = File("a2.vmq"), l1 = File("l1.log"),
                   l2 = File("l2.log"), other = File("other.vmq");
    AddRun("H1", "J1", a1.string(), l1.string());
    AddRun("H2", "J1", a2.string(), l2.string());
    AddRun("H3", "J2", other.string(), "");
    // Recreates J1 when an earlier case deleted it.
    if (Sqlite("SELECT count(*) FROM BackupJobs WHERE JobId = 'J1';") == "0\n") {
      AddJob("J1", "Documents");
      db_.AddJobFolder("J1", "/data/", "txt");
      db_.AddJobFile("F1", "J1", "/etc/", "hosts");
    }
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    const std::string rowsBefore = Rows();
    Ui().ClearPrompts();
    for (int answer : c.answers) Ui().Answer(answer);
    form->mnuDelete->trigger();
    EXPECT_EQ(Ui().Texts(), c.asked);
    if (c.jobDeleted) {
      // J1 is gone with its runs, while J2 keeps its job row, folder, run and that run's file.
      EXPECT_EQ(Rows(), "J1|0|0|0|0|0|1\nJ2|1|1|0|1|1|1\n");
      EXPECT_FALSE(form->JobOpen());
      EXPECT_EQ(form->edtJobName->text(), QString());
      EXPECT_TRUE(form->NoHistory());
    } else {
      EXPECT_EQ(Rows(), rowsBefore);
      EXPECT_EQ(form->FJob.JobId, "J1");
    }
    EXPECT_EQ(fs::exists(a1), !c.archivesDeleted);
    EXPECT_EQ(fs::exists(a2), !c.archivesDeleted);
    // The logs go whenever the job goes; only Yes at both archive questions also deletes the
    // archives.
    EXPECT_EQ(fs::exists(l1), !c.jobDeleted);
    EXPECT_EQ(fs::exists(l2), !c.jobDeleted);
    // Another job's archive is never touched.
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(Ui().BusyDepth(), 0);
  }
}

TEST_F(DeleteJobTest, AJobWithoutHistoryIsDeletedWithoutTheArchiveQuestions) {
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  // J1 has no runs here, so only the job question and the completion message are asked.
  Ui().Answer(IDYES).Answer(IDOK);
  form->mnuDelete->trigger();
  EXPECT_EQ(Ui().Texts(), (std::vector<std::string>{"Delete the current backup job (Documents) ?",
                                                    "Deletion complete"}));
  // The last column is 0 as well, because this test added no HistoryFiles rows.
  EXPECT_EQ(Rows(), "J1|0|0|0|0|0|0\nJ2|1|1|0|0|0|0\n");
  EXPECT_TRUE(Logged(ConsoleLog(*form),
                     "Trace: There is no execution history for the job that needs to be deleted"));
}

TEST_F(DeleteJobTest, OnlyFilesThatNoOtherHistoryNamesAreDeleted) {
  // Runs in a folder of its own, so that relative names could resolve.
  const fs::path previous = fs::current_path();
  // In the runs folder a relative name such as "relative.vmq" would name an existing file, which
  // must still be left alone.
  fs::current_path(runs_);
  const fs::path relative = File("relative.vmq");
  // A file literally named "None" shows that this name is taken as no archive at all.
  const fs::path none = File("None");
  const fs::path reused = File("reused.vmq");
  const fs::path shared = File("shared.vmq");
  const fs::path sharedLog = File("shared.log");
  std::unique_ptr<TfrmMain> form = Started();
  // The console's own log is held open by it, as another console's would be.
  const std::string heldLog = form->Log()->FileName();
  struct Run {
    const char* id;
    const char* job;
    std::string archive;
    std::string log;
  };
  const Run history[] = {
      {"H1", "J1", "", ""},
      {"H2", "J1", "None", "None"},
      {"H3", "J1", "relative.vmq", "relative.vmq"},
      // Two runs that reused one archive: the last one takes it along.
      {"H4", "J1", reused.string(), ""},
      {"H5", "J1", reused.string(), ""},
      // An archive and a log another job's run still names.
      {"H6", "J1", shared.string(), sharedLog.string()},
      {"H7", "J2", shared.string(), sharedLog.string()},
      {"H8", "J1", (runs_ / "gone.vmq").string(), heldLog},
  };
  for (const Run& run : history) AddRun(run.id, run.job, run.archive, run.log);
  form->LoadJob("J1", false);
  // Yes to the job, to the archives and to the warning, then OK to the completion message.
  Ui().Answer(IDYES).Answer(IDYES).Answer(IDYES).Answer(IDOK);
  form->mnuDelete->trigger();
  // Restored straight after the command, so a failing check cannot leave the current folder
  // changed.
  fs::current_path(previous);
  EXPECT_EQ(Ui().Texts().back(), "Deletion complete");
  // Relative names and "None" are passed over, even though files with those names exist here.
  EXPECT_TRUE(fs::exists(relative));
  EXPECT_TRUE(fs::exists(none));
  // Both J1 runs named it, so the last of them deletes it.
  EXPECT_FALSE(fs::exists(reused));
  // J2's run H7 still names these, so they stay.
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(sharedLog));
  // The console's own open log is kept, although J1's run names it.
  EXPECT_TRUE(fs::exists(heldLog));
  // Only J2's run is left.
  EXPECT_EQ(Sqlite("SELECT HistoryId FROM History;"), "H7\n");
  const std::string log = ConsoleLog(*form);
  EXPECT_TRUE(Logged(log, "Trace: No archive file defined for the execution history"));
  EXPECT_TRUE(Logged(log, "Trace: The archive file no longer exists"));
  EXPECT_TRUE(Logged(log, "Trace: Deleting the archive file \"" + reused.string() + "\""));
  EXPECT_TRUE(Logged(log, "Trace: Another execution history still uses the archive file"));
}

TEST_F(DeleteJobTest, AFailedStatementStopsOrIsPassedOver) {
  struct Case {
    const char* what;
    const char* trigger;  // the statement that is refused
    std::vector<std::string> messages;
    const char* rows;
    bool archiveKept;
  };
  // The trigger refuses one delete, which shows the order of steps: history first, then
  // JobFolders, JobFiles and BackupJobs. A refused history delete is passed over and keeps H1, its
  // file row and its archive. A later refusal stops the deletion after the history is gone, as the
  // rows show, e.g. "J1|1|0|1" for refused JobFiles.
  const Case cases[] = {
      {"history rows refused: logged, the job still goes",
       "CREATE TRIGGER refuse BEFORE DELETE ON History BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       {"Deletion complete"},
       "J1|0|0|0|1|1|2\nJ2|1|1|0|1|1|2\n",
       true},
      {"JobFolders refused: the deletion stops there",
       "CREATE TRIGGER refuse BEFORE DELETE ON JobFolders BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END;",
       {"Deleting the JobFolders caused an error: refused"},
       "J1|1|1|1|0|0|1\nJ2|1|1|0|1|1|1\n",
       false},
      {"JobFiles refused",
       "CREATE TRIGGER refuse BEFORE DELETE ON JobFiles BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       {"Deleting the JobFiles caused an error: refused"},
       "J1|1|0|1|0|0|1\nJ2|1|1|0|1|1|1\n",
       false},
      {"BackupJobs refused",
       "CREATE TRIGGER refuse BEFORE DELETE ON BackupJobs BEGIN SELECT RAISE(ABORT, 'refused'); "
       "END;",
       {"Deleting the backup job caused an error: refused"},
       "J1|1|0|0|0|0|1\nJ2|1|1|0|1|1|1\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from empty tables with no trigger.
    db_.Exec(
        "DROP TRIGGER IF EXISTS refuse; DELETE FROM BackupJobs; DELETE FROM JobFolders; "
        "DELETE FROM JobFiles; DELETE FROM History; DELETE FROM HistoryFiles;");
    AddJob("J1", "Documents");
    db_.AddJobFolder("J1", "/data/", "txt");
    db_.AddJobFile("F1", "J1", "/etc/", "hosts");
    AddJob("J2", "Other");
    db_.AddJobFolder("J2", "/other/");
    const fs::path archive = File("kept.vmq");
    AddRun("H1", "J1", archive.string(), "");
    AddRun("H2", "J2", "None", "");
    // Created after the setup rows are in, so that only the console's deletes are refused.
    db_.Exec(c.trigger);
    std::unique_ptr<TfrmMain> form = Started();
    form->LoadJob("J1", false);
    Ui().ClearPrompts();
    // Yes to the job, the archives and the warning.
    Ui().Answer(IDYES).Answer(IDYES).Answer(IDYES);
    for (std::size_t i = 0; i < c.messages.size(); ++i) Ui().Answer(IDOK);
    form->mnuDelete->trigger();
    std::vector<std::string> texts = Ui().Texts();
    // The three questions are dropped, leaving only what follows the refusal.
    texts.erase(texts.begin(), texts.begin() + 3);
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(Rows(), c.rows);
    // A history whose rows stay keeps its archive.
    EXPECT_EQ(fs::exists(archive), c.archiveKept);
  }
}

TEST_F(DeleteJobTest, ADatabaseThatCannotBeOpenedCancelsTheDeletion) {
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  const std::string rowsBefore = Rows();
  // The connection string points at a database file that does not exist, so opening it for the
  // deletion fails.
  form->FSettings.ConnectionString =
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (home_ / "missing.db").string() +
      ";Persist Security Info=False";
  // Yes to the job question, OK to the error.
  Ui().Answer(IDYES).Answer(IDOK);
  form->mnuDelete->trigger();
  ASSERT_EQ(Ui().Texts().size(), 2u);
  // The text has to begin and end as given; the error in between comes from the database layer.
  EXPECT_EQ(Ui().Texts()[1].rfind("Deleting the job caused an error (", 0), 0u) << Ui().Texts()[1];
  EXPECT_TRUE(Ui().Texts()[1].ends_with("). Deletion cancelled")) << Ui().Texts()[1];
  // Nothing was deleted and the job is still open.
  EXPECT_EQ(Rows(), rowsBefore);
  EXPECT_TRUE(form->JobOpen());
}

// ---- Active / Inactive ----

TEST_F(JobCommandsTest, ActiveAndInactiveSetTheFlagAsTheSchedulerReadsIt) {
  AddJob("J1", "Documents", /*active=*/true);
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  struct Case {
    const char* what;
    QAction* item;
    const char* message;  // nullptr: nothing happens
    const char* flag;     // the stored Active column afterwards
  };
  // The cases run in order, each on the state the previous one left. Choosing the state the job is
  // already in shows no message.
  const Case cases[] = {
      {"already active", form->Active1, nullptr, "-1\n"},
      {"to inactive", form->InActive1, "The jobs status has been set to Inactive", "0\n"},
      {"already inactive", form->InActive1, nullptr, "0\n"},
      {"to active", form->Active1, "The jobs status has been set to Active", "-1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ui().ClearPrompts();
    // An OK is queued only when a message is expected.
    if (c.message) Ui().Answer(IDOK);
    c.item->trigger();
    EXPECT_EQ(Ui().Texts(),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(Sqlite("SELECT Active FROM BackupJobs;"), c.flag);
    // Stored -1 means active and 0 inactive, and the window's flag and both marks have to agree
    // with it.
    const bool active = std::string(c.flag) == "-1\n";
    EXPECT_EQ(form->FJob.Active, active);
    EXPECT_EQ(form->Active1->isChecked(), active);
    EXPECT_EQ(form->InActive1->isChecked(), !active);
  }
  // The flag is stored as an integer, not as text.
  EXPECT_EQ(Sqlite("SELECT typeof(Active) FROM BackupJobs;"), "integer\n");

  // A job another program deleted: the update matches nothing and succeeds.
  Sqlite("DELETE FROM BackupJobs;");
  Ui().ClearPrompts();
  Ui().Answer(IDOK);
  // The update matches no row and still counts as done, so the marks switch to Inactive.
  form->InActive1->trigger();
  EXPECT_EQ(Ui().Texts(), std::vector<std::string>{"The jobs status has been set to Inactive"});
  EXPECT_TRUE(form->InActive1->isChecked());
  EXPECT_FALSE(form->Active1->isChecked());

  // A refused update: reported, the marks stay.
  AddJob("J1", "Documents", /*active=*/false);
  // J1 was added back as inactive while the window still shows Inactive; the trigger then refuses
  // Active's update.
  db_.Exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON BackupJobs BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END;");
  Ui().ClearPrompts();
  Ui().Answer(IDOK);
  form->Active1->trigger();
  // A refused update is reported with sqlite's error text.
  EXPECT_EQ(Ui().Texts(),
            std::vector<std::string>{"Setting the jobs status caused an error: refused"});
  // The marks and the job's flag keep the state from before the refused command.
  EXPECT_TRUE(form->InActive1->isChecked());
  EXPECT_FALSE(form->Active1->isChecked());
  EXPECT_FALSE(form->FJob.Active);
}

}  // namespace
}  // namespace consoletest
