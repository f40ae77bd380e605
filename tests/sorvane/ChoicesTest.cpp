/*
 * Checks the exclusive choices on the restore wizard's parameters page, one group for a file that
 * already exists and one for the destination. Each choice is clicked twice with real mouse clicks,
 * and then a one-file archive is restored. For each case the loop rebuilds the output folder,
 * removes the original file, and walks a new wizard through Start, the clicks, the folder, Next
 * and Restore. It then compares the row's status, the files on disk and the number of messages
 * with what the case expects.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "core/ZipUtilities.h"
#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmSorvane.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using restoretest::RestoreMachine;
using testsupport::ReadFile;
using testsupport::WriteFile;

void Click(QAbstractButton& button) {
  // The assertion only leaves this helper. It also needs the wizard to be shown, since a hidden
  // button is not visible.
  ASSERT_TRUE(button.isVisible() && button.isEnabled()) << button.text().toStdString();
  // Clicks 8 pixels in from the left edge, half way down the button.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(8, button.height() / 2));
}

// Every exclusive choice of the parameters page, clicked once and then
// clicked again while selected: the page keeps exactly that choice, and the
// restore does what the page shows.
TEST(RestoreChoicesTest, AChoiceClickedWhileSelectedStaysSelectedAndIsWhatTheRestoreUses) {
  RestoreMachine machine;
  const fs::path original = machine / "tree" / "one.txt";
  const fs::path folder = machine / "out";
  const fs::path archive = machine / "Job0001.vmq";
  fs::create_directories(original.parent_path());
  WriteFile(original, "archived\n");
  {
    zip::TZarvo writer;
    core::PrepareZipForBackup(writer, archive.string(), "");
    writer.SetFilesList(std::vector<std::string>{original.string()});
    ASSERT_EQ(writer.CompressFiles(), 1);
  }

  using Choice = QRadioButton& (TfrmSorvane::*)();
  const std::vector<Choice> existing{&TfrmSorvane::Overwrite, &TfrmSorvane::NoOverwrite,
                                     &TfrmSorvane::PromptOverwrite};
  const std::vector<Choice> destination{&TfrmSorvane::Original, &TfrmSorvane::SelectedDir};
  struct Case {
    const char* what;
    Choice choice;
    std::vector<Choice> group;
    bool intoFolder;            // the folder is chosen after the clicks
    std::deque<int> answers;    // after "Restore the listed files ?"
    std::string originalAfter;  // "" when there is no file
    std::string folderAfter;
    // The status column after the restore: in these cases "1" goes with a file written and "2"
    // with one left as it was.
    const char* status;
  };
  // The file exists where it is restored to, except where the destination
  // is what the case is about.
  const Case cases[] = {
      {"overwrite", &TfrmSorvane::Overwrite, existing, true, {}, "", "archived\n", "1"},
      {"do not restore", &TfrmSorvane::NoOverwrite, existing, true, {}, "", "old\n", "2"},
      {"prompt, answered No",
       &TfrmSorvane::PromptOverwrite,
       existing,
       true,
       {platform::IDNO},
       "",
       "old\n",
       "2"},
      {"original locations", &TfrmSorvane::Original, destination, false, {}, "archived\n", "", "1"},
      {"selected folder", &TfrmSorvane::SelectedDir, destination, true, {}, "", "archived\n", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove(original);
    // Comparing with the existing group tells the overwrite cases from the destination cases.
    const bool aboutExisting = c.group == existing;
    // Only the overwrite cases need a file already at the destination, so that their choice has
    // something to act on.
    if (aboutExisting) WriteFile(folder / "one.txt", "old\n");

    TfrmSorvane wizard;
    wizard.FBackupFile = archive.string();
    // Shown so that Click finds the buttons visible and the mouse clicks reach them.
    wizard.show();
    wizard.cbStartClick();
    ASSERT_EQ(wizard.InnerPages().currentWidget(), &wizard.ParametersPage());
    // The overwrite cases restore into the folder, where the old file waits.
    if (aboutExisting) Click(wizard.SelectedDir());
    for (int click = 1; click <= 2; ++click) {
      SCOPED_TRACE("click " + std::to_string(click));
      Click((wizard.*c.choice)());
      for (Choice other : c.group)
        EXPECT_EQ((wizard.*other)().isChecked(), other == c.choice)
            << (wizard.*other)().text().toStdString();
    }
    // The folder box is usable only when the restore goes into a chosen folder, which is false for
    // "original locations".
    EXPECT_EQ(wizard.DestDir().isEnabled(), c.intoFolder);
    if (c.intoFolder) {
      // Unchecked, the file lands directly in the folder as one.txt. Left checked, the restore
      // rebuilds the source path below the folder, as the name test expects.
      wizard.BuildPath().setChecked(false);
      machine.User().folderAnswer = folder.string();
      wizard.cbBrowseClick();
    }
    ASSERT_TRUE(wizard.NextButton().ButtonIsEnabled());
    wizard.cbMainNextClick();
    machine.User().messages.clear();
    machine.User().answers = c.answers;
    // The first answer is the Yes to "Restore the listed files ?". The case's own answers follow
    // it.
    machine.User().answers.push_front(platform::IDYES);
    wizard.cbRestoreClick();

    EXPECT_EQ(wizard.FileCell(1, TfrmSorvane::colStatus).toStdString(), c.status);
    // The original was removed at the top of the loop, so only the "original locations" case
    // brings it back.
    EXPECT_EQ(fs::exists(original) ? ReadFile(original) : "", c.originalAfter);
    EXPECT_EQ(fs::exists(folder / "one.txt") ? ReadFile(folder / "one.txt") : "", c.folderAfter);
    // Only the prompt asks about the file that is there.
    EXPECT_EQ(machine.User().messages.size(), 1u + c.answers.size());
    // Every queued answer must have been used, none left over.
    EXPECT_TRUE(machine.User().answers.empty());
  }
}

}  // namespace
}  // namespace sorvane
