/*
 * Tests the console's two restore commands by building a job and history rows in the fixture's
 * database, starting the main form and loading the job. Most tests swap FShowRestoreWizard for a
 * lambda that records each TRestoreArguments it receives. Other tests register a server library,
 * so the wizard is created by the platform rather than through that hook. ProtectedRun runs before
 * Started and LoadJob, so the loaded history already holds its row.
 */
#include <gtest/gtest.h>

#include <map>

#include "console/Startup.h"
#include "console/TfrmMain.h"
#include "core/Scrambler.h"
#include "core/ZipUtilities.h"
#include "platform/ComCreate.h"
#include "support/ScriptedUi.h"
#include "tests/console/ConsoleFixture.h"
#include "zip/TZarvo.h"

namespace consoletest {
namespace {

using console::TfrmMain;
namespace fs = std::filesystem;

class RestoreCommandsTest : public ConsoleFixture {
 protected:
  // Gives J1 Enhanced = -1 and one history row whose archive exists on disk, with a password
  // stored as a scrambled blob.
  void ProtectedRun() {
    AddJob("J1", "Documents");
    db_.Exec("UPDATE BackupJobs SET Enhanced = -1 WHERE JobId = 'J1'");
    fs::create_directories(runs_);
    testsupport::WriteFile(runs_ / "a0001.vmq", "archive");
    AddHistory("H1", "J1", "2026-01-01 10:00:00", "Success", (runs_ / "a0001.vmq").string());
    // The scrambled bytes go into SQL as a hex literal (X'…'), so no byte can break the quoting;
    // the tests expect the console to read "s3cret" back from them.
    const std::string scrambled = core::EncryptText("s3cret", core::PasswordKey(), true);
    db_.Exec("UPDATE History SET Pwd = X'" +
             QByteArray::fromStdString(scrambled).toHex().toStdString() + "'");
  }

  fs::path runs_ = db_.Folder() / "runs";
};

TEST_F(RestoreCommandsTest, BothCommandsHandTheWizardItsSevenValues) {
  ProtectedRun();
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  std::vector<console::TRestoreArguments> calls;
  form->FShowRestoreWizard = [&](const console::TRestoreArguments& a) { calls.push_back(a); };
  // sbRestore restores from the selected history row, so calls[0] carries its password, enhanced
  // flag and job id. FromSelectedHistory1 is the command that prompts for a file, so calls[1]
  // carries that file alone, with an empty password and job id.
  form->sbRestore->click();
  // Set before the trigger, because the open-file prompt is answered during it.
  user_->ChooseFile((runs_ / "a0001.vmq").string());
  form->FromSelectedHistory1->trigger();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].singleFile);
  EXPECT_EQ(calls[0].backupFile, (runs_ / "a0001.vmq").string());
  EXPECT_EQ(calls[0].password, "s3cret");
  EXPECT_TRUE(calls[0].enhancedSecurity);
  EXPECT_FALSE(calls[0].mostRecent);
  EXPECT_EQ(calls[0].jobId, "J1");
  EXPECT_FALSE(calls[1].singleFile);
  EXPECT_EQ(calls[1].backupFile, (runs_ / "a0001.vmq").string());
  EXPECT_EQ(calls[1].password, "");
  EXPECT_FALSE(calls[1].enhancedSecurity);
  EXPECT_FALSE(calls[1].mostRecent);
  EXPECT_EQ(calls[1].jobId, "");
  ASSERT_EQ(FilePrompts().size(), 1u);
  EXPECT_EQ(FilePrompts()[0].title, "Select the backup file to restore from");
  EXPECT_EQ(FilePrompts()[0].filter, "Ostrel Harnet Archive|*.vmq");
  EXPECT_TRUE(user_->Texts().empty());
}

TEST_F(RestoreCommandsTest, MissingArchivesAndAFailingWizard) {
  AddJob("J1", "Documents");
  AddHistory("H1", "J1", "2026-01-03 10:00:00", "Success", "");
  AddHistory("H2", "J1", "2026-01-02 10:00:00", "Success", "None");
  AddHistory("H3", "J1", "2026-01-01 10:00:00", "Success", "relative.vmq");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  int calls = 0;
  form->FShowRestoreWizard = [&](const console::TRestoreArguments&) { ++calls; };
  // Rows are sorted newest first, so rows 0, 1 and 2 are H1 (empty name), H2 ("None") and H3
  // (relative path). They match the three messages in order: only the empty name gets the "no file
  // associated" text.
  for (int row = 0; row < 3; ++row) {
    form->gridHistory->setCurrentCell(row, 1);
    form->RestoreFromHistoryExecute();
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(user_->Texts(),
            (std::vector<std::string>{"There is no file associated with the selected execution "
                                      "history that can be restored from",
                                      "The backup file for the selected history cannot be found",
                                      "The backup file for the selected history cannot be found"}));
  // A wizard that fails says nothing, but the console log keeps why.
  fs::create_directories(runs_);
  testsupport::WriteFile(runs_ / "b.vmq", "archive");
  db_.Exec("UPDATE History SET ArchiveFile = '" + (runs_ / "b.vmq").string() +
           "' WHERE HistoryId = 'H1'");
  // The form shows the history it loaded, so row 0 sees the new ArchiveFile only after this
  // refresh.
  form->sbRefreshClick();
  form->FShowRestoreWizard = [](const console::TRestoreArguments&) {
    throw platform::Exception("the wizard broke");
  };
  // Empties Texts so the check below covers only this failing run.
  user_->ClearPrompts();
  form->gridHistory->setCurrentCell(0, 1);
  form->RestoreFromHistoryExecute();
  EXPECT_TRUE(user_->Texts().empty());
  EXPECT_NE(testsupport::ReadFile(form->Log()->FileName()).find("the wizard broke"),
            std::string::npos);
  // A cancelled file choice does nothing.
  user_->Cancel(testsupport::PromptKind::OpenFile);
  // A cancelled open-file prompt ends the command before any wizard call or message.
  form->FromSelectedHistory1Click();
  EXPECT_TRUE(user_->Texts().empty());
}

// With the library registered, the wizard is created by the platform. The library prints each
// value it receives to stdout, and Records parses that output into name–value pairs, with booleans
// shown as "-1 true" or "0 false".
TEST_F(RestoreCommandsTest, TheWizardIsCreatedByItsClassId) {
  ProtectedRun();
  platform::RegisterServerLibrary(testsupport::BinaryDir() / "bin" / "RecorderSorvane.so");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  testing::internal::CaptureStdout();
  form->RestoreFromHistoryExecute();
  // Flushes stdout so every printed record is in the capture before it is read.
  std::fflush(stdout);
  const std::map<std::string, std::string> records =
      Records(testing::internal::GetCapturedStdout());
  EXPECT_EQ(records.at("OLEFileList"), "empty");
  EXPECT_EQ(records.at("bSingleFile"), "0 false");
  EXPECT_EQ(records.at("sBackupFile"), "\"" + (runs_ / "a0001.vmq").string() + "\"");
  EXPECT_EQ(records.at("sPassword"), "\"s3cret\"");
  EXPECT_EQ(records.at("bEnhancedSecurity"), "-1 true");
  EXPECT_EQ(records.at("bMostRecent"), "0 false");
  EXPECT_EQ(records.at("sJobId"), "\"J1\"");
}

// Writes a real archive protected by "s3cret", then deletes the originals and keeps a copy for
// comparison. The wizard must restore the files to their original place using the history's
// password.
TEST_F(RestoreCommandsTest, TheRealWizardBringsTheFilesBack) {
  // A protected backup of two files, whose originals are then lost.
  const fs::path tree = db_.Folder() / "tree";
  const fs::path copy = db_.Folder() / "copy";
  fs::create_directories(tree / "deep");
  testsupport::WriteFile(tree / "one.txt", "one\r\ntwo\n");
  testsupport::WriteFile(tree / "deep" / "two.bin", testsupport::RandomBytes(300000, 7));
  // The copy is taken before the tree is removed, so restored bytes can be compared with the
  // originals.
  fs::copy(tree, copy, fs::copy_options::recursive);
  fs::create_directories(runs_);
  const fs::path archive = runs_ / "Job0001.vmq";
  {
    zip::TZarvo writer;
    core::PrepareZipForBackup(writer, archive.string(), "s3cret");
    writer.SetFilesList(
        std::vector<std::string>{(tree / "one.txt").string(), (tree / "deep/two.bin").string()});
    ASSERT_EQ(writer.CompressFiles(), 2);
  }
  fs::remove_all(tree);
  AddJob("J1", "Documents");
  AddHistory("H1", "J1", "2026-01-01 10:00:00", "Success", archive.string());
  const std::string scrambled = core::EncryptText("s3cret", core::PasswordKey(), true);
  db_.Exec("UPDATE History SET Pwd = X'" +
           QByteArray::fromStdString(scrambled).toHex().toStdString() + "'");

  platform::RegisterServerLibrary(testsupport::BinaryDir() / "bin" / "Sorvane.so");
  std::unique_ptr<TfrmMain> form = Started();
  form->LoadJob("J1", false);
  testsupport::ScriptedUiScope user;
  // Answers the wizard's "Restore the listed files ?" question, which is the only text the user
  // sees.
  user->Answer(platform::IDYES);
  QStringList listed;
  // Starts at -1 so that if the wizard never opens, the check of 0 fails.
  int busyInWizard = -1;
  WhenModalOpens(QStringLiteral("frmSorvane"), [&](QWidget& wizard) {
    // The wizard is for the user to work in: no hourglass over it.
    busyInWizard = user->BusyDepth();
    ClickControl(wizard, "cbStart");
    ClickControl(wizard, "rbOriginal");
    ClickControl(wizard, "cbMainNext");
    if (auto* files = FindControl<QTableWidget>(wizard, "gridFiles")) {
      for (int row = 0; row < files->rowCount(); ++row) listed << files->item(row, 1)->text();
    }
    // The history's password opens the archive: nobody is asked for it.
    ClickControl(wizard, "cbRestore");
    ClickControl(wizard, "cbMainCancel");
  });
  form->sbRestore->click();

  EXPECT_EQ(listed.size(), 2);
  // 0 means no busy cursor was active while the modal wizard was open.
  EXPECT_EQ(busyInWizard, 0);
  EXPECT_EQ(user->Texts(), (std::vector<std::string>{"Restore the listed files ?"}));
  for (const char* file : {"one.txt", "deep/two.bin"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(tree / file));
    EXPECT_EQ(testsupport::ReadFile(tree / file), testsupport::ReadFile(copy / file));
  }
}

}  // namespace
}  // namespace consoletest
