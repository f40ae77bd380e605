#include <gtest/gtest.h>

#include <QPixmap>
#include <QTest>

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
  QTest::qWait(30);
  const fs::path folder = testsupport::BinaryDir() / "screenshots" / "sorvane";
  fs::create_directories(folder);
  const QPixmap picture = window.grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / (name + ".png")).string())));
}

TEST(RestoreScreenshots, EveryPageAndDialog) {
  RestoreMachine machine;
  fs::create_directories(machine / "src/home/user/documents");
  testsupport::WriteFile(machine / "src/home/user/documents/quarterly report.txt", "q");
  testsupport::WriteFile(machine / "src/home/user/documents/notes.txt", "n");
  testsupport::WriteFile(machine / "src/home/user/photo.jpg", "p");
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
  machine.User().folderAnswer = (machine / "out").string();
  fs::create_directories(machine / "out/home/user");
  testsupport::WriteFile(machine / "out/home/user/photo.jpg", "kept");
  console.cbBrowseClick();
  console.NoOverwrite().setChecked(true);
  console.cbMainNextClick();
  Save(console, "files");
  bool grabbed = false;
  machine.User().onPump = [&] {
    if (grabbed || console.CurrentRow() != 4) return;
    grabbed = true;
    Save(console, "files-during-run");
  };
  console.cbRestoreClick();
  machine.User().onPump = nullptr;
  EXPECT_TRUE(grabbed);
  Save(console, "files-after-run");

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

  machine.AddHistoryFile("H2", "/home/user/documents/", "report-2023.txt", At(2023, 6, 1), 1);
  console::TfrmLocateFile locate;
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
  errors.Memo().appendPlainText(QString());
  Save(errors, "errors");
}

}  // namespace
}  // namespace sorvane
