// The job wizard as its callers meet it: comhost creates it through its
// class id from the real library, answers its prompts from a file and looks
// at its window when it shows, then cancels it.
#include <QDate>
#include <map>

#include "kestrin/JobWizard.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using testsupport::ShellQuote;

// Text as comhost prints it on one line.
std::string OneLine(const std::string& text) {
  // Builds the expected form of a text in comhost output by escaping CR as \r, LF as \n, and
  // backslash and double quote with a leading backslash; for example the text a"b followed by a
  // newline becomes a\"b\n.
  std::string result;
  for (const char c : text) {
    if (c == '\r')
      result += "\\r";
    else if (c == '\n')
      result += "\\n";
    else if (c == '\\' || c == '"')
      result += std::string("\\") + c;
    else
      result += c;
  }
  return result;
}

// What one comhost run leaves behind, sorted from its merged standard output and error; lines of
// no known kind stay only in output.
struct HostRun {
  int exitCode = 0;
  std::string output;
  // "STATE name rest" lines by name.
  std::map<std::string, std::string> state;
  // PROMPT and ANSWER lines, in order.
  std::vector<std::string> dialogue;
  // Text after "ShowWizard returned "; it stays empty when no such line is printed.
  std::string returned;
};

class ComHostWizardTest : public KestrinFixture {
 protected:
  // Every test needs the library registered with comhost first, and the Run value set here so that
  // loading the settings finds a scheduler already there.
  void SetUp() override {
    KestrinFixture::SetUp();
    // A scheduler is registered already: loading the settings starts none.
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(core::kRegRunKey, true));
    registry.WriteString(core::kRegScheduler, "/bin/true");
    // Registration takes no answers, so Host writes an empty answers file for it.
    const HostRun registered = Host("register " + ShellQuote((Bin() / "Kestrin.so").string()), {});
    ASSERT_EQ(registered.exitCode, 0) << registered.output;
  }

  static fs::path Bin() { return fs::weakly_canonical(testsupport::BinaryDir() / "bin"); }

  // Writes the answers one per line into answers.txt under the home folder before the run, so the
  // file is in place when comhost reads it, then runs comhost with standard error folded into the
  // output.
  HostRun Host(const std::string& arguments, const std::vector<std::string>& answers) {
    std::string text;
    for (const std::string& answer : answers) text += answer + "\n";
    testsupport::WriteFile(home_ / "answers.txt", text);
    HostRun run;
    const testsupport::CommandResult result = testsupport::RunCommand(
        ShellQuote((Bin() / "comhost").string()) + " " + arguments + " 2>&1");
    run.exitCode = result.exitCode;
    run.output = result.output;
    for (const std::string& line : testsupport::SplitLines(result.output)) {
      if (line.starts_with("STATE ")) {
        // The search starts at 6, just past "STATE ". "STATE edtJobName hidden=no text=\"\"" maps
        // edtJobName to the rest; a line with no second blank, such as "STATE window", gives npos,
        // so the whole remainder is the name and the value is empty.
        const std::size_t blank = line.find(' ', 6);
        run.state[line.substr(6, blank - 6)] =
            blank == std::string::npos ? std::string() : line.substr(blank + 1);
      } else if (line.starts_with("PROMPT ") || line.starts_with("ANSWER ")) {
        run.dialogue.push_back(line);
      } else if (line.starts_with("ShowWizard returned ")) {
        // 20 is the length of "ShowWizard returned ".
        run.returned = line.substr(20);
      }
    }
    return run;
  }
  // The wizard always reads its answers from the file Host writes, and --show-state makes it print
  // the STATE lines Host collects.
  HostRun RunWizard(const std::string& arguments, const std::vector<std::string>& answers) {
    return Host("kestrin --show-state --answers " + ShellQuote((home_ / "answers.txt").string()) +
                    " " + arguments,
                answers);
  }
};

TEST_F(ComHostWizardTest, EachModeOpensWithItsTextNameControlStateAndDefaults) {
  const fs::path folder = home_ / "picked";
  fs::create_directories(folder);
  testsupport::WriteFile(home_ / "note.txt", "x");
  const std::string selection =
      ShellQuote(folder.string()) + " " + ShellQuote((home_ / "note.txt").string());
  const std::string backups = backups_.string() + "/";
  struct Mode {
    const char* name;
    std::string arguments;
    const char* startText;
    bool editMode;
    std::string jobId;  // empty: a fresh id
    bool jobList;       // the job list in place of the name field
    bool defaults;      // a new job's destination, schedule and interval
    std::string folders;
    std::string files;
  };
  // Expected grid rows are comma-joined cells: a folder row has four cells (folder, include,
  // exclude, id), a file row three (name, folder, id). ",,," and ",," are the single empty row of
  // each grid, and a selection yields rows marked New.
  const Mode modes[] = {
      {"create", "--job-id 20261213A", kestrin::kCreateJobText, false, "20261213A", false, true,
       ",,,", ",,"},
      {"create without an id", "", kestrin::kCreateJobText, false, "", false, true, ",,,", ",,"},
      {"edit", "--open-existing --job-id J1", kestrin::kEditJobText, true, "J1", false, false,
       ",,,", ",,"},
      {"edit, add flag ignored", "--open-existing --add-to-existing --job-id J1",
       kestrin::kEditJobText, true, "J1", false, false, ",,,", ",,"},
      {"create for the selection", "--explorer --job-id S1 " + selection,
       kestrin::kCreateForSelectionText, false, "S1", false, true, folder.string() + ",,,New",
       "note.txt," + home_.path().string() + "/,New"},
      // The open flag still keeps a new job's defaults out.
      {"create for the selection, open flag ignored",
       "--explorer --open-existing --job-id S1 " + selection, kestrin::kCreateForSelectionText,
       false, "S1", false, false, folder.string() + ",,,New",
       "note.txt," + home_.path().string() + "/,New"},
      {"add to an existing job", "--explorer --add-to-existing --job-id S1 " + selection,
       kestrin::kAddToExistingText, true, "0", true, false, ",,,", ",,"},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    // The date is taken before the run as well as after it, so a run that crosses midnight still
    // matches one of them.
    const QDate before = QDate::currentDate();
    // No answers are given, so every mode is only looked at and cancelled, which should return 1.
    HostRun run = RunWizard(mode.arguments, {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.returned, "1") << "cancelled";
    EXPECT_TRUE(run.dialogue.empty()) << run.output;
    const std::string window = run.state["window"];
    const std::string start = "StartMessage=\"" + OneLine(mode.startText) +
                              "\" EditMode=" + (mode.editMode ? "true" : "false") + " JobId=\"";
    ASSERT_TRUE(window.starts_with(start)) << window;
    // The id is whatever lies between the expected prefix and the closing quote at the very end of
    // the window line.
    const std::string jobId = window.substr(start.size(), window.size() - start.size() - 1);
    if (mode.jobId.empty())
      EXPECT_TRUE(!jobId.empty() && jobId != "0") << jobId;
    else
      EXPECT_EQ(jobId, mode.jobId);
    // The job name field and the job list are shown in turn: in add-to-existing mode the list
    // replaces the field.
    EXPECT_EQ(run.state["edtJobName"],
              std::string("hidden=") + (mode.jobList ? "yes" : "no") + " text=\"\"");
    EXPECT_TRUE(
        run.state["cbxJobName"].starts_with(std::string("hidden=") + (mode.jobList ? "no" : "yes")))
        << run.state["cbxJobName"];
    if (mode.defaults) {
      EXPECT_EQ(run.state["edtDestination"], "hidden=no text=\"" + backups + "\"");
      const std::string date = run.state["dtNextRunDate"];
      EXPECT_TRUE(date == "hidden=no date=" + before.toString(Qt::ISODate).toStdString() ||
                  date ==
                      "hidden=no date=" + QDate::currentDate().toString(Qt::ISODate).toStdString())
          << date;
      EXPECT_EQ(run.state["cbIntervalType"], "hidden=no index=1 text=\"days\" items=5");
      EXPECT_EQ(run.state["edtIntervalCount"], "hidden=no text=\"1\"");
    } else {
      EXPECT_EQ(run.state["edtDestination"], "hidden=no text=\"\"");
      EXPECT_EQ(run.state["cbIntervalType"], "hidden=no index=-1 text=\"\" items=5");
      EXPECT_EQ(run.state["edtIntervalCount"], "hidden=no text=\"\"");
    }
    EXPECT_EQ(run.state["gridFolders"], "hidden=no rows=\"" + mode.folders + "\"");
    EXPECT_EQ(run.state["gridFiles"], "hidden=no rows=\"" + mode.files + "\"");
  }
  // After every mode has been cancelled, the job table must still be empty.
  EXPECT_EQ(db_.Scalar("SELECT count(*) FROM BackupJobs"), "0") << "cancelling writes nothing";
}

TEST_F(ComHostWizardTest, FailuresAndTheirMessages) {
  // Each expected message line is box, then the message text, then error.
  const std::string box = "PROMPT message caption=\"Ostrel Harnet\" text=\"";
  const std::string error = "\" buttons=OK icon=Error";
  // A file list that is not an array: the message, then the window.
  HostRun run = RunWizard("--explorer --job-id S2", {"OK"});
  EXPECT_EQ(run.dialogue,
            (std::vector<std::string>{box +
                                          "Error adding the selected files and folders to the job "
                                          "(Invalid file list). All the selected files and "
                                          "folders may not be shown" +
                                          error,
                                      "ANSWER OK"}));
  EXPECT_NE(run.state.count("window"), 0u) << run.output;
  EXPECT_EQ(run.returned, "1");

  // An unknown job to edit: both loading messages at Start, then -1.
  run = RunWizard("--open-existing --job-id missing --press-start", {"OK", "OK"});
  EXPECT_EQ(
      run.dialogue,
      (std::vector<std::string>{
          box + "Loading the job information caused an error: No record found for the job" + error,
          "ANSWER OK", box + "Loading the existing jobs information failed" + error, "ANSWER OK"}));
  EXPECT_EQ(run.returned, "-1");

  // A known job loads at Start; cancelling then returns 1.
  db_.Exec("INSERT INTO BackupJobs (JobId, JobName, FileName) VALUES ('J1', 'Known', 'K')");
  run = RunWizard("--open-existing --job-id J1 --press-start", {});
  EXPECT_TRUE(run.dialogue.empty()) << run.output;
  EXPECT_EQ(run.returned, "1");

  // No settings: the message and -1, and no window.
  platform::Registry registry;
  ASSERT_TRUE(registry.OpenKey(core::kRegDataKey, true));
  // Setting the data file to an empty string makes loading the settings fail before any window
  // exists.
  registry.WriteString(core::kRegDataFile, "");
  // The first prompt is answered <cancel> and the later one OK. That gives four dialogue lines,
  // the registry error sitting third, at index 2.
  run = RunWizard("--job-id J3", {"<cancel>", "OK"});
  ASSERT_EQ(run.dialogue.size(), 4u) << run.output;
  EXPECT_EQ(run.dialogue[2], box +
                                 "Retrieving the Kestrin parameters from the registry caused an "
                                 "error: No valid data file selected." +
                                 error);
  // No STATE line at all: the window never showed.
  EXPECT_TRUE(run.state.empty()) << run.output;
  EXPECT_EQ(run.returned, "-1");
}

}  // namespace
}  // namespace kestrintest
