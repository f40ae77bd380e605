#include <gtest/gtest.h>

#include <QByteArray>
#include <QTableWidget>
#include <functional>

#include "console/Startup.h"
#include "console/TfrmLocateFile.h"
#include "console/TfrmMain.h"
#include "console/TfrmOpenJob.h"
#include "core/Scrambler.h"
#include "core/ZipUtilities.h"
#include "tests/console/ConsoleFixture.h"
#include "zip/TZarvo.h"

namespace consoletest {
namespace {

using console::TfrmMain;
namespace fs = std::filesystem;

const char kKeyNotKnown[] = "the key that scrambles stored passwords is not known";

// Three jobs over a settings store saved as UTF-16, which the suite cannot
// read: "Documents" and "Photos" have no password, "Secret" has one, and so
// has the run it made, both scrambled with the key the store held when it
// could still be read. The programs then run on the default settings, which
// find the same database; only the scrambler's key is not known.
class UnreadableStoreTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    fs::create_directories(source_);
    for (int i = 0; i < 3; ++i) {
      testsupport::WriteFile(source_ / ("file" + std::to_string(i) + ".txt"),
                             testsupport::TextOfSize(5000 + i * 100, i));
    }
    AddJob("J1", "Documents", true, "2026-01-05 10:00:00");
    db_.Exec("UPDATE BackupJobs SET Path = '" + backups_.string() + "/' WHERE JobId = 'J1'");
    db_.AddJobFolder("J1", source_.string() + "/");
    AddJob("J3", "Photos", true, "2026-01-04 10:00:00");
    AddProtectedJob();
    MakeStoreUnreadable();
  }

  void AddProtectedJob() {
    AddJob("J2", "Secret", true, "2026-01-06 10:00:00");
    db_.AddJobFolder("J2", source_.string() + "/");
    const std::string scrambled = core::EncryptText("s3cret", core::PasswordKey(), true);
    const std::string hex = QByteArray::fromStdString(scrambled).toHex().toStdString();
    db_.Exec("UPDATE BackupJobs SET Protected = -1, Pwd = X'" + hex + "', Path = '" +
             secretBackups_.string() + "/' WHERE JobId = 'J2'");
    fs::create_directories(secretBackups_);
    const fs::path archive = secretBackups_ / "Secret0001.vmq";
    {
      zip::TZarvo writer;
      core::PrepareZipForBackup(writer, archive.string(), "s3cret");
      writer.SetFilesList(std::vector<std::string>{(source_ / "file0.txt").string()});
      ASSERT_EQ(writer.CompressFiles(), 1);
    }
    AddHistory("H2", "J2", "2026-01-06 11:00:00", "Success", archive.string());
    db_.Exec("UPDATE History SET Pwd = X'" + hex + "' WHERE HistoryId = 'H2'");
    db_.Exec(
        "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, FileDate, Folder, FileName) "
        "VALUES ('H2', 'F2', 5000, '2026-01-06 10:59:00', '" +
        source_.string() + "/', 'file0.txt')");
  }

  void MakeStoreUnreadable() {
    store_ = testsupport::Utf16Text(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Ostrel Software\\Ostrel Harnet]\r\n"
        "\"Password Key\"=\"Only the user knows\"\r\n");
    testsupport::WriteFile(platform::RegistryStorePath(), store_);
  }

  // The console as it starts on such a store: its one message said, and
  // answered.
  std::unique_ptr<TfrmMain> StartedOnTheStore() {
    std::unique_ptr<TfrmMain> form = Started();
    EXPECT_EQ(user_->Texts().size(), 1u);
    user_->ClearPrompts();
    form->FRunEngine = console::RunBackupEngine;
    return form;
  }

  // Opens the job named name through the Open dialog, after checking that
  // the list shows every job and says nothing.
  void OpenThroughTheList(TfrmMain& form, const QString& name) {
    console::TfrmOpenJob dialog(form, form.Log());
    std::vector<std::string> names;
    int row = 0;
    for (int r = 1; r < dialog.JobRowCount(); ++r) {
      names.push_back(dialog.JobCell(r, console::jcJobName).toStdString());
      if (names.back() == name.toStdString()) row = r;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Secret", "Documents", "Photos"}));
    EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
    ASSERT_GT(row, 0);
    dialog.gridJobs->setCurrentCell(row - 1, console::jcJobName);
    dialog.OpenJobExecute();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
    EXPECT_EQ(form.edtJobName->text(), name);
  }

  void Run(TfrmMain& form) {
    user_->Answer(platform::IDYES);
    form.RunCurrentJobExecute();
    Pump([&] { return !form.FBackupRunning && form.FBackupThread == nullptr; }, 120000);
  }

  // Searches every job's history for name in the Find File dialog.
  static void Search(console::TfrmLocateFile& locate, const std::string& name) {
    locate.FileName().setText(QString::fromStdString(name));
    locate.cbSearchClick();
  }
  // The found row whose archive lies in folder.
  static int FoundRowIn(console::TfrmLocateFile& locate, const fs::path& folder) {
    for (int row = 1; row <= locate.ResultCount(); ++row) {
      if (fs::path(locate.PathOf(row, console::TfrmLocateFile::colArchive)).parent_path() == folder)
        return row;
    }
    ADD_FAILURE() << "no version found in " << folder;
    return 1;
  }

  fs::path source_ = db_.Folder() / "source";
  fs::path backups_ = db_.Folder() / "backups";
  fs::path secretBackups_ = db_.Folder() / "secret";
  std::string store_;
};

// A job without a password opens, runs through the engine and restores
// from its history and from Find File; the store stays as it was.
TEST_F(UnreadableStoreTest, AJobWithoutAPasswordOpensRunsAndRestores) {
  std::unique_ptr<TfrmMain> form = StartedOnTheStore();
  OpenThroughTheList(*form, QStringLiteral("Documents"));
  ASSERT_EQ(form->FJob.JobId, "J1");

  Run(*form);
  EXPECT_EQ(user_->Texts(), std::vector<std::string>{"Run the current backup job ?"});
  user_->ClearPrompts();
  EXPECT_EQ(form->lblBackupStatus->text(), QStringLiteral("The backup completed without errors"));
  ASSERT_EQ(form->HistoryRowCount(), 2);
  EXPECT_EQ(form->HistoryCell(1, console::colStatus), QStringLiteral("Success"));
  const fs::path archive = form->HistoryCell(1, console::colArchiveFile).toStdString();
  EXPECT_EQ(archive.parent_path(), backups_);
  testsupport::ExpectToolsAccept(archive);
  EXPECT_EQ(db_.Scalar("SELECT length(Pwd) FROM History WHERE JobId = 'J1'"), "0");

  std::vector<console::TRestoreArguments> calls;
  form->FShowRestoreWizard = [&](const console::TRestoreArguments& a) { calls.push_back(a); };
  form->sbRestore->click();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].backupFile, archive.string());
  EXPECT_EQ(calls[0].password, "");
  EXPECT_EQ(calls[0].jobId, "J1");

  // Find File lists the protected job's version too, and brings this one
  // back without asking for a password.
  {
    console::TfrmLocateFile locate(form.get());
    locate.FLog = form->Log();
    locate.FConnectionString = form->FSettings.ConnectionString;
    Search(locate, "file1.txt");
    ASSERT_EQ(locate.ResultCount(), 1);
    const fs::path out = db_.Folder() / "out";
    fs::create_directories(out);
    user_->ChooseFolder(out.string());
    locate.cbBrowseClick();
    locate.cbRestoreClick();
    EXPECT_EQ(user_->Texts(), std::vector<std::string>{"The file has been restored successfully"});
    EXPECT_EQ(testsupport::ReadFile(out / "file1.txt"),
              testsupport::ReadFile(source_ / "file1.txt"));
    user_->ClearPrompts();
    Search(locate, "file0.txt");
    ASSERT_EQ(locate.ResultCount(), 2);
    locate.GridHistory().selectRow(FoundRowIn(locate, backups_) - 1);
    user_->ChooseFolder(out.string());
    locate.cbBrowseClick();
    locate.cbRestoreClick();
    EXPECT_EQ(user_->Texts(), std::vector<std::string>{"The file has been restored successfully"});
    EXPECT_EQ(testsupport::ReadFile(out / "file0.txt"),
              testsupport::ReadFile(source_ / "file0.txt"));
  }
  form->close();
  form.reset();
  EXPECT_EQ(testsupport::ReadFile(platform::RegistryStorePath()), store_);
}

// The protected job opens with its history; its run, a restore from its
// history and Find File's restore of its version each say that the key is
// not known, and none of them asks for a password it cannot check.
TEST_F(UnreadableStoreTest, AProtectedJobSaysWhyItCannotRun) {
  std::unique_ptr<TfrmMain> form = StartedOnTheStore();
  OpenThroughTheList(*form, QStringLiteral("Secret"));
  ASSERT_EQ(form->FJob.JobId, "J2");
  ASSERT_EQ(form->HistoryRowCount(), 2);
  EXPECT_EQ(form->HistoryCell(1, console::colHistoryId), QStringLiteral("H2"));

  Run(*form);
  const std::string status = form->lblBackupStatus->text().toStdString();
  EXPECT_EQ(status,
            std::string("Retrieving the job information failed. The backup will not run: ") +
                kKeyNotKnown);
  EXPECT_EQ(db_.Scalar("SELECT COUNT(*) FROM History"), "1");
  EXPECT_EQ(testsupport::FolderNames(secretBackups_), std::vector<std::string>{"Secret0001.vmq"});

  std::vector<console::TRestoreArguments> calls;
  form->FShowRestoreWizard = [&](const console::TRestoreArguments& a) { calls.push_back(a); };
  user_->ClearPrompts();
  form->sbRestore->click();
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_NE(user_->Texts()[0].find(kKeyNotKnown), std::string::npos) << user_->Texts()[0];

  console::TfrmLocateFile locate(form.get());
  locate.FConnectionString = form->FSettings.ConnectionString;
  Search(locate, "file0.txt");
  ASSERT_EQ(locate.ResultCount(), 1);
  user_->ClearPrompts();
  locate.RestoreButton().click();
  ASSERT_EQ(user_->Prompts().size(), 1u);
  EXPECT_EQ(user_->Prompts()[0].kind, testsupport::PromptKind::Message);
  EXPECT_NE(user_->Texts()[0].find(kKeyNotKnown), std::string::npos) << user_->Texts()[0];
  EXPECT_TRUE(locate.Password().empty());
}

// The wizards' registration is in the store too: New and Edit say that
// the job wizard cannot be had, Restore, Select File... the restore wizard,
// and a restore from a run's history writes the same in the console log,
// each naming the wizard as the user knows it, never by its class id.
TEST_F(UnreadableStoreTest, TheWizardsThatCannotOpenAreNamedAsTheUserKnowsThem) {
  std::unique_ptr<TfrmMain> form = StartedOnTheStore();
  form->LoadJob("J1", false);
  const std::string jobWizard = "The registry store cannot be read for the job wizard: ";
  const std::string restoreWizard = "The registry store cannot be read for the restore wizard: ";
  const struct {
    const char* command;
    std::function<void()> give;
    const std::string& said;
  } commands[] = {
      {"New",
       [&] {
         user_->ClearPrompts();
         user_->Answer(platform::IDOK);
         form->mnuNew->trigger();
       },
       jobWizard},
      {"Edit",
       [&] {
         user_->ClearPrompts();
         user_->Answer(platform::IDOK);
         form->EditJob1->trigger();
       },
       jobWizard},
      {"Restore, Select File...",
       [&] {
         user_->ClearPrompts();
         user_->ChooseFile((secretBackups_ / "Secret0001.vmq").string()).Answer(platform::IDOK);
         form->FromSelectedHistory1->trigger();
       },
       restoreWizard},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    c.give();
    ASSERT_EQ(user_->Texts().size(), 1u);
    const std::string text = user_->Texts()[0];
    EXPECT_TRUE(text.starts_with(c.said)) << text;
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
  }

  // A run of the job without a password, restored from its history.
  const fs::path archive = backups_ / "Documents0001.vmq";
  fs::create_directories(backups_);
  {
    zip::TZarvo writer;
    core::PrepareZipForBackup(writer, archive.string(), "");
    writer.SetFilesList(std::vector<std::string>{(source_ / "file1.txt").string()});
    ASSERT_EQ(writer.CompressFiles(), 1);
  }
  AddHistory("H1", "J1", "2026-01-05 11:00:00", "Success", archive.string());
  form->LoadJob("J1", false);
  user_->ClearPrompts();
  form->sbRestore->click();
  EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
  const std::string log = testsupport::ReadFile(form->Log()->FileName());
  EXPECT_NE(
      log.find("Error: Restoring from the selected history caused an error: " + restoreWizard),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace consoletest
