/*
 * Drives the restore wizard through its click handlers and checks what each step shows, using a
 * RestoreMachine that provides a temporary folder, a job database and a scripted user. State and
 * Buttons reduce the eight buttons to one TButtons value, so one expectation covers them all and a
 * failure prints every state. The first test walks from the start page through the parameters and
 * files pages, a refused and a confirmed restore, Back, Next and Cancel. The second records three
 * versions of one file as history runs and restores a chosen version in single-file mode. Before
 * each click, answers are queued on the scripted user to decide the message boxes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmSorvane.h"
#include "support/TestSupport.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using restoretest::RestoreMachine;
using restoretest::Shell;
using testsupport::At;
using testsupport::ReadFile;

// What a button shows: hidden, covered buttons are "-", disabled "off".
std::string State(const ui::TBitmapButton& button) {
  // Hidden is checked first, so a hidden button reads "-" whether or not it is enabled.
  if (button.isHidden()) return "-";
  return button.ButtonIsEnabled() ? "on" : "off";
}

// The defaulted == compares the fields in declaration order, so the braced lists in the tests must
// follow that order: back, next, restore, cancel, remove, viewErrors, stop, resume.
struct TButtons {
  std::string back, next, restore, cancel, remove, viewErrors, stop, resume;
  bool operator==(const TButtons&) const = default;
};
// GoogleTest uses this to print both values when an EXPECT_EQ on TButtons fails.
std::ostream& operator<<(std::ostream& out, const TButtons& b) {
  return out << "back " << b.back << ", next " << b.next << ", restore " << b.restore
             << ", cancel " << b.cancel << ", remove " << b.remove << ", errors " << b.viewErrors
             << ", stop " << b.stop << ", resume " << b.resume;
}
// The calls are listed in the same order as the TButtons fields they fill.
TButtons Buttons(TfrmSorvane& w) {
  return {State(w.BackButton()),         State(w.NextButton()),       State(w.RestoreButton()),
          State(w.MainCancelButton()),   State(w.RemoveButton()),     State(w.ViewErrorsButton()),
          State(w.StopButton()),         State(w.ResumeButton())};
}

class NavigationTest : public testing::Test {
 protected:
  // The zip runs inside src, so one.vmq holds the bare entry a.txt with no folder part.
  NavigationTest() {
    fs::create_directories(machine_ / "src");
    testsupport::WriteFile(machine_ / "src/a.txt", "a");
    Shell(machine_ / "src", "zip -q ../one.vmq a.txt");
  }
  RestoreMachine machine_;
};

TEST_F(NavigationTest, ButtonsAndTitlesFollowThePageAndTheRun) {
  TfrmSorvane wizard;
  wizard.FBackupFile = (machine_ / "one.vmq").string();
  EXPECT_EQ(wizard.OuterPages().currentWidget(), &wizard.StartPage());

  wizard.cbStartClick();
  EXPECT_EQ(wizard.PageTitle().text(), "Restore Parameters");
  EXPECT_EQ(wizard.HelpTopic(), 403);
  // Restore is hidden on the parameters page, and Resume ("-") is covered by Stop, which reads
  // "off".
  EXPECT_EQ(Buttons(wizard), (TButtons{"on", "on", "-", "on", "on", "off", "off", "-"}));
  // A chosen folder is needed before Next, and Original Locations empties it.
  EXPECT_FALSE(wizard.DestDir().isEnabled());
  wizard.SelectedDir().setChecked(true);
  // The handler is called after each radio change so the wizard reads the new choice.
  wizard.DestCheckChangeExecute();
  // Next turns off because the chosen folder is still empty.
  EXPECT_EQ(State(wizard.NextButton()), "off");
  EXPECT_TRUE(wizard.DestDir().isEnabled());
  EXPECT_TRUE(wizard.BuildPath().isEnabled());
  // With no folder, Next leaves the inner page on Parameters.
  wizard.cbMainNextClick();
  EXPECT_EQ(wizard.InnerPages().currentWidget(), &wizard.ParametersPage());
  // PromptForFolder returns this value at the next Browse.
  machine_.User().folderAnswer = (machine_ / "src").string();
  wizard.cbBrowseClick();
  // The wizard adds a trailing "/" to the folder it takes.
  EXPECT_EQ(wizard.DestDir().text().toStdString(), (machine_ / "src").string() + "/");
  EXPECT_EQ(State(wizard.NextButton()), "on");
  wizard.Original().setChecked(true);
  wizard.DestCheckChangeExecute();
  EXPECT_TRUE(wizard.DestDir().text().isEmpty());
  EXPECT_FALSE(wizard.BuildPath().isEnabled());
  EXPECT_EQ(wizard.DestDirLabel().styleSheet(), "color: rgb(128, 128, 128);");
  // A folder that is not there is refused.
  wizard.SelectedDir().setChecked(true);
  wizard.DestCheckChangeExecute();
  // The wizard cannot create this path, so it reports the error and Next stays off.
  machine_.User().folderAnswer = "/proc/nowhere";
  wizard.cbBrowseClick();
  EXPECT_EQ(machine_.User().Texts().back(),
            "Invalid directory entered. Attempting to create the directory failed.");
  EXPECT_EQ(State(wizard.NextButton()), "off");
  machine_.User().folderAnswer = (machine_ / "src").string();
  wizard.cbBrowseClick();

  wizard.cbMainNextClick();
  EXPECT_EQ(wizard.PageTitle().text(), "Files to Restore");
  EXPECT_EQ(wizard.HelpTopic(), 403);
  EXPECT_EQ(Buttons(wizard), (TButtons{"on", "-", "on", "on", "on", "off", "off", "-"}));

  // No to the question: nothing runs.
  machine_.User().answers = {platform::IDNO};
  // The queued No answers the confirmation, so row 1 gets no status code.
  wizard.cbRestoreClick();
  EXPECT_EQ(wizard.FileCell(1, TfrmSorvane::colStatus), "");
  EXPECT_EQ(Buttons(wizard), (TButtons{"on", "-", "on", "on", "on", "off", "off", "-"}));

  // A complete run: Stop stays over Resume, disabled.
  wizard.Overwrite().setChecked(true);
  // The answer queue is now empty, so every box gets its default answer and the run completes,
  // giving row 1 the code "1".
  wizard.cbRestoreClick();
  EXPECT_EQ(wizard.FileCell(1, TfrmSorvane::colStatus), "1");
  EXPECT_EQ(Buttons(wizard), (TButtons{"on", "-", "on", "on", "on", "off", "off", "-"}));

  // Back and Next again: the title is always the page's own.
  wizard.cbMainBackClick();
  EXPECT_EQ(wizard.PageTitle().text(), "Restore Parameters");
  EXPECT_EQ(Buttons(wizard).next, "on");
  wizard.cbMainNextClick();
  EXPECT_EQ(wizard.PageTitle().text(), "Files to Restore");
  wizard.cbMainBackClick();
  // From the files page, two Backs pass through Parameters to the outer start page.
  wizard.cbMainBackClick();
  EXPECT_EQ(wizard.OuterPages().currentWidget(), &wizard.StartPage());

  // Cancel closes the wizard with Cancel.
  wizard.show();
  wizard.cbCancelClick();
  EXPECT_FALSE(wizard.isVisible());
  EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

TEST_F(NavigationTest, ShellModeRestoresTheChosenVersionIntoTheSelectedFilesFolder) {
  // One file backed up by three runs, each version in its own archive.
  const fs::path home = machine_ / "home";
  fs::create_directories(home);
  const fs::path file = home / "notes.txt";
  const char* versions[] = {"first version\n", "second version\n", "third version\n"};
  // Run r writes version r, zips it to Job000(r+1).vmq, and records history "Hr" of job J1 with
  // the file dated 1 January plus r days and size 20.
  for (int run = 0; run < 3; ++run) {
    testsupport::WriteFile(file, versions[run]);
    const std::string archive = (machine_ / ("Job000" + std::to_string(run + 1) + ".vmq")).string();
    Shell(home, "zip -q " + testsupport::ShellQuote(archive) + " notes.txt");
    const std::string history = "H" + std::to_string(run);
    machine_.AddHistory(history, "J1", archive);
    machine_.AddHistoryFile(history, "", "notes.txt", At(2024, 1, 1 + run), 20);
  }
  // The current file now differs from every stored version, so the restored contents show which
  // archive was used.
  testsupport::WriteFile(file, "edited since");

  TfrmSorvane wizard;
  wizard.FSingleFile = true;
  wizard.FSelectedFile = file.string();
  // One grid row is loaded for each history run.
  ASSERT_EQ(wizard.LoadFileHistory("notes.txt"), 3);
  wizard.cbStartClick();
  EXPECT_EQ(Buttons(wizard).restore, "on");
  EXPECT_EQ(Buttons(wizard).back, "-");

  // Row 1 is the run archived in Job0002.vmq. Row 2 is Job0001.vmq, so the newest run comes first.
  wizard.GridBackupFiles().selectRow(1);
  wizard.cbRestoreClick();
  EXPECT_EQ(ReadFile(file), "second version\n");
  const std::vector<std::string> texts = machine_.User().Texts();
  // Confirm, overwrite and done. All three are answered by default because no answers are queued.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Restore the file \"notes.txt\"\n\r\n\rFrom the archive file \"" +
                          (machine_ / "Job0002.vmq").string() + "\"");
  EXPECT_EQ(texts[1], "The file \"notes.txt\" is about to be overwritten. Continue ?");
  EXPECT_EQ(texts[2], "The file has been successfully restored");

  // No at either question leaves the file; a missing archive is reported.
  testsupport::WriteFile(file, "kept");
  // The first case answers No to the confirmation. The second answers Yes to it, then No to the
  // overwrite question.
  for (std::deque<int> answers : {std::deque<int>{platform::IDNO},
                                  std::deque<int>{platform::IDYES, platform::IDNO}}) {
    machine_.User().answers = answers;
    wizard.cbRestoreClick();
    EXPECT_EQ(ReadFile(file), "kept");
  }
  fs::remove(machine_ / "Job0001.vmq");
  wizard.GridBackupFiles().selectRow(2);
  // The list is cleared so that Texts holds only the message for the missing archive.
  machine_.User().messages.clear();
  wizard.cbRestoreClick();
  EXPECT_EQ(machine_.User().Texts(),
            std::vector<std::string>{"The backup file \"" + (machine_ / "Job0001.vmq").string() +
                                     "\" cannot be found. Restore cancelled"});
  EXPECT_EQ(ReadFile(file), "kept");
}

}  // namespace
}  // namespace sorvane
