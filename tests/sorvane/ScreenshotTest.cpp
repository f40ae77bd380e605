/*
 * Drives the restore wizard and its companion dialogs through their states against a prepared test
 * machine, saving a PNG of each state under the build folder. A zip built from a small folder tree
 * feeds the console path. History rows added to the machine feed the single-file path and the
 * locate dialog. A second test draws one check box in all four enabled/checked combinations and
 * requires every checked look to differ from both unchecked looks.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <map>
#include <string>
#include <utility>

#include "console/TfrmLocateFile.h"
#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmErrors.h"
#include "sorvane/TfrmSorvane.h"
#include "support/TestSupport.h"
#include "ui/TfrmPassword.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using restoretest::RestoreMachine;
using restoretest::Shell;
using testsupport::At;

// Saves what the window shows under the build's screenshots folder.
void Save(QWidget& window, const std::string& name) {
  window.show();
  // Gives the event loop time to lay out and paint the newly shown window before it is grabbed.
  QTest::qWait(30);
  const fs::path folder = testsupport::BinaryDir() / "screenshots" / "sorvane";
  fs::create_directories(folder);
  const QPixmap picture = window.grab();
  // A failed ASSERT here returns only from Save, so the calling test keeps running and later
  // pictures are still attempted.
  ASSERT_FALSE(picture.isNull());
  // The file is the name plus ".png", so "files" becomes screenshots/sorvane/files.png.
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / (name + ".png")).string())));
}

TEST(RestoreScreenshots, EveryPageAndDialog) {
  RestoreMachine machine;
  fs::create_directories(machine / "src/home/user/documents");
  testsupport::WriteFile(machine / "src/home/user/documents/quarterly report.txt", "q");
  testsupport::WriteFile(machine / "src/home/user/documents/notes.txt", "n");
  testsupport::WriteFile(machine / "src/home/user/photo.jpg", "p");
  // Zips the home tree from inside src, so entries start with home/ and the archive lands beside
  // src as Job0001.vmq.
  Shell(machine / "src", "zip -qr ../Job0001.vmq home");

  TfrmSorvane console;
  console.FBackupFile = (machine / "Job0001.vmq").string();
  console.SetStartMessage(QStringLiteral(
      "This wizard will guide you through restoring files from the selected backup archive"));
  Save(console, "start-console");
  console.cbStartClick();
  Save(console, "parameters");
  console.SelectedDir().click();
  Save(console, "parameters-selected-dir");
  // The fixture's user hands this folder back when browsing asks for one, so it must be set before
  // cbBrowseClick.
  machine.User().folderAnswer = (machine / "out").string();
  // A photo.jpg already at the destination, with NoOverwrite checked below, gives the run an
  // existing file to meet.
  fs::create_directories(machine / "out/home/user");
  testsupport::WriteFile(machine / "out/home/user/photo.jpg", "kept");
  console.cbBrowseClick();
  console.NoOverwrite().setChecked(true);
  console.cbMainNextClick();
  Save(console, "files");
  bool grabbed = false;
  // Runs on each event pump during the restore; the flag limits the capture to the first pump at
  // row 4, which gives a mid-run picture.
  machine.User().onPump = [&] {
    if (grabbed || console.CurrentRow() != 4) return;
    grabbed = true;
    Save(console, "files-during-run");
  };
  console.cbRestoreClick();
  // Cleared so the callback, which captures locals by reference, cannot run after this scope.
  machine.User().onPump = nullptr;
  EXPECT_TRUE(grabbed);
  Save(console, "files-after-run");

  // Two archives of one job hold the same path, so LoadFileHistory finds 2 versions (1536 and
  // 1572864 bytes).
  machine.AddHistory("H1", "J1", "/backups/Documents0001.vmq");
  machine.AddHistory("H2", "J1", "/backups/Documents0002.vmq");
  machine.AddHistoryFile("H1", "/home/user/documents/", "report.txt", At(2023, 12, 31, 18), 1536);
  machine.AddHistoryFile("H2", "/home/user/documents/", "report.txt", At(2024, 1, 2, 9), 1572864);
  TfrmSorvane shell;
  shell.FSingleFile = true;
  shell.FSelectedFile = "/home/user/documents/report.txt";
  ASSERT_EQ(shell.LoadFileHistory(shell.FSelectedFile), 2);
  shell.SetDestinationFile(QString::fromStdString(shell.FSelectedFile));
  shell.SetStartMessage(QStringLiteral(
      "This wizard will provide a list of all archived versions of the selected file"));
  Save(shell, "start-shell");
  shell.cbStartClick();
  Save(shell, "versions");

  // A second name beginning with "rep", so the pattern below matches more than one file.
  machine.AddHistoryFile("H2", "/home/user/documents/", "report-2023.txt", At(2023, 6, 1), 1);
  console::TfrmLocateFile locate;
  // The locate dialog queries the machine's database directly through its connection string.
  locate.FConnectionString = machine.Database().ConnectionString();
  locate.FileName().setText(QStringLiteral("rep%"));
  locate.cbSearchClick();
  Save(locate, "locate-file");

  ui::TfrmPassword password;
  password.edtPassword().setText(QStringLiteral("Secret"));
  Save(password, "password");

  TfrmErrors errors;
  errors.Memo().appendPlainText(QStringLiteral("File:\thome/user/photo.jpg"));
  errors.Memo().appendPlainText(QStringLiteral("Error:\tThe destination file already exists"));
  // The empty line separates this entry from any that follow in the memo.
  errors.Memo().appendPlainText(QString());
  Save(errors, "errors");
}

// The colour at the centre of a check box's indicator, as drawn.
std::string IndicatorCentre(QCheckBox& box) {
  // Builds a style option from the box, asks its style where the indicator sits, grabs the widget
  // and reads the pixel at that rectangle's centre as a colour name.
  QStyleOptionButton option;
  option.initFrom(&box);
  const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
  return box.grab().toImage().pixelColor(indicator.center()).name().toStdString();
}

// "Build relative paths" starts checked and disabled (Original Locations):
// it must look checked then, or a user "checks" it and turns it off.
TEST(RestoreScreenshots, ACheckedBoxLooksCheckedWhetherEnabledOrNot) {
  RestoreMachine machine;
  fs::create_directories(machine / "src");
  testsupport::WriteFile(machine / "src/a.txt", "a");
  Shell(machine / "src", "zip -q ../one.vmq a.txt");
  TfrmSorvane wizard;
  wizard.FBackupFile = (machine / "one.vmq").string();
  wizard.cbStartClick();
  QCheckBox& box = wizard.BuildPath();
  ASSERT_TRUE(box.isChecked());
  ASSERT_FALSE(box.isEnabled());
  Save(wizard, "parameters-build-path-disabled");

  // The indicator's centre by whether the box is enabled and checked.
  std::map<std::pair<bool, bool>, std::string> drawn;
  // Fills all four (enabled, checked) combinations, each drawn fresh after the state change.
  for (const bool enabled : {false, true}) {
    for (const bool checked : {false, true}) {
      box.setEnabled(enabled);
      box.setChecked(checked);
      drawn[std::pair(enabled, checked)] = IndicatorCentre(box);
    }
  }
  // Both unchecked looks; a checked box, enabled or not, must match neither, so a disabled checked
  // box cannot pass for an unchecked one.
  const std::string unchecked[] = {drawn[std::pair(false, false)], drawn[std::pair(true, false)]};
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    for (const std::string& looksUnchecked : unchecked)
      EXPECT_NE(drawn[std::pair(enabled, true)], looksUnchecked);
  }
}

}  // namespace
}  // namespace sorvane
