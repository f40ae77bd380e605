#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

#include "core/TBackup.h"
#include "core/ZipUtilities.h"
#include "sorvane/RestoreFixture.h"
#include "sorvane/RunDisplay.h"
#include "sorvane/TfrmErrors.h"
#include "sorvane/TfrmSorvane.h"
#include "support/FaultInjection.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"
#include "zip/ZipBuilder.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using restoretest::RestoreMachine;
using restoretest::Shell;
using testsupport::ReadFile;
using testsupport::WriteFile;

enum class Destination { Original, Folder, FolderWithPaths };

class RestoreRunTest : public testing::Test {
 protected:
  RestoreRunTest() {
    src_ = machine_ / "src";
    fs::create_directories(src_ / "docs/sub");
    WriteFile(src_ / "docs/a.txt", "first file\n");
    WriteFile(src_ / "docs/sub/b.txt", testsupport::TextOfSize(70000, 3));
    WriteFile(src_ / "docs/sub/a.txt", "same name, other folder\n");
    WriteFile(src_ / "top.bin", testsupport::RandomBytes(5000, 7));
    fs::create_directories(out_);
  }

  // A wizard on the files page of archive, with the destination chosen.
  std::unique_ptr<TfrmSorvane> FilesPage(const fs::path& archive, Destination destination,
                                         const std::string& jobId = {}) {
    auto wizard = std::make_unique<TfrmSorvane>();
    wizard->FBackupFile = archive.string();
    wizard->FJobId = jobId;
    wizard->cbStartClick();
    EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->ParametersPage());
    if (destination != Destination::Original) {
      wizard->SelectedDir().setChecked(true);
      wizard->DestCheckChangeExecute();
      wizard->BuildPath().setChecked(destination == Destination::FolderWithPaths);
      machine_.User().folderAnswer = out_.string();
      wizard->cbBrowseClick();
      EXPECT_EQ(wizard->DestDir().text().toStdString(), out_.string() + "/");
    }
    wizard->cbMainNextClick();
    EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->FilesPage());
    return wizard;
  }

  // Row codes in list order.
  static std::vector<std::string> Codes(TfrmSorvane& wizard) {
    std::vector<std::string> codes;
    for (int row = 1; row <= wizard.FileCount(); ++row)
      codes.push_back(wizard.FileCell(row, TfrmSorvane::colStatus).toStdString());
    return codes;
  }
  static int RowOf(TfrmSorvane& wizard, const std::string& entry) {
    for (int row = 1; row <= wizard.FileCount(); ++row)
      if (wizard.FileCell(row, TfrmSorvane::colFile).toStdString() == entry) return row;
    return -1;
  }
  static std::string Message(TfrmSorvane& wizard, const std::string& entry) {
    return wizard.FileCell(RowOf(wizard, entry), TfrmSorvane::colMessage).toStdString();
  }

  RestoreMachine machine_;
  fs::path src_;
  fs::path out_ = machine_ / "out";
};

void ExpectSame(const fs::path& restored, const fs::path& source) {
  ASSERT_TRUE(fs::exists(restored)) << restored;
  EXPECT_EQ(testsupport::RunCommand("cmp " + testsupport::ShellQuote(restored.string()) + " " +
                                    testsupport::ShellQuote(source.string()))
                .exitCode,
            0)
      << restored;
}

TEST_F(RestoreRunTest, BatchRestoresIntoAFolderWithAndWithoutPaths) {
  Shell(src_, "zip -qr ../zip.vmq docs top.bin");
  Shell(src_, "zip -q -P pw ../zipP.vmq docs/a.txt docs/sub/b.txt top.bin");
  for (const char* archive : {"zip.vmq", "zipP.vmq"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(out_);
    fs::create_directories(out_);
    machine_.User().passwords = {"pw"};
    auto wizard = FilesPage(machine_ / archive, Destination::FolderWithPaths);
    wizard->cbRestoreClick();
    EXPECT_EQ(wizard->ErrorCount(), 0) << Message(*wizard, "docs/a.txt");
    for (const char* file : {"docs/a.txt", "docs/sub/b.txt", "top.bin"})
      ExpectSame(out_ / file, src_ / file);
    for (const std::string& code : Codes(*wizard)) EXPECT_EQ(code, "1");
  }
  // The folder entries of zip -r make their folders.
  EXPECT_TRUE(fs::is_directory(out_ / "docs/sub"));

  // Without paths every file lands in the folder itself; the second a.txt
  // meets the first (Prompt, answered Yes by default).
  fs::remove_all(out_);
  fs::create_directories(out_);
  auto flat = FilesPage(machine_ / "zip.vmq", Destination::Folder);
  flat->cbRestoreClick();
  EXPECT_EQ(testsupport::FolderNames(out_),
            (std::vector<std::string>{"a.txt", "b.txt", "top.bin"}));
  ExpectSame(out_ / "b.txt", src_ / "docs/sub/b.txt");
}

TEST_F(RestoreRunTest, AnEngineBackupComesBackToItsOriginalLocations) {
  const fs::path archive = machine_ / "Job0001.vmq";
  const fs::path tree = machine_ / "tree";
  fs::create_directories(tree / "deep/er");
  WriteFile(tree / "one.txt", "one\n");
  WriteFile(tree / "deep/er/two.bin", testsupport::RandomBytes(100000, 3));
  ::chmod((tree / "one.txt").c_str(), 0640);
  fs::copy(tree, machine_ / "copy", fs::copy_options::recursive);
  {
    zip::TZarvo writer;
    core::PrepareZipForBackup(writer, archive.string(), "");
    writer.SetFilesList(
        std::vector<std::string>{(tree / "one.txt").string(), (tree / "deep/er/two.bin").string()});
    ASSERT_EQ(writer.CompressFiles(), 2);
  }
  fs::remove_all(tree);

  auto wizard = FilesPage(archive, Destination::Original, "J1");
  wizard->cbRestoreClick();
  EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1"}));
  ExpectSame(tree / "one.txt", machine_ / "copy/one.txt");
  ExpectSame(tree / "deep/er/two.bin", machine_ / "copy/deep/er/two.bin");
  EXPECT_EQ(fs::status(tree / "one.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A backup run killed once its records were written, before its archive
// took its name: restoring that run from its history, the whole of it or
// one file's version, finds the archive that the records name.
TEST_F(RestoreRunTest, ARunKilledBeforeItsArchiveTookItsNameIsRestoredFromItsHistory) {
  const fs::path tree = machine_ / "tree";
  const fs::path dest = machine_ / "dest";
  fs::create_directories(machine_ / "copy/deep");
  WriteFile(machine_ / "copy/one.txt", "one\n");
  WriteFile(machine_ / "copy/deep/two.bin", testsupport::RandomBytes(100000, 5));
  machine_.Database().Exec(
      "UPDATE BackupJobs SET Active = -1, FileName = 'DAILY', Path = '" + dest.string() +
      "/', RunOnce = 0, SchedType = 1, SchedCount = 1, Incremental = 0, RunSilent = 0, "
      "MaintType = 'Manual', MaintFileNme = '', MaintExecute = 'After', MaintInterval = -1 "
      "WHERE JobId = 'J1'");
  machine_.Database().AddJobFolder("J1", tree.string() + "/");
  const std::string archive = (dest / "DAILY0001.vmq").string();

  for (const bool oneVersion : {false, true}) {
    SCOPED_TRACE(oneVersion ? "one file's version" : "the whole run");
    machine_.Database().Exec("DELETE FROM History; DELETE FROM HistoryFiles");
    fs::remove_all(dest);
    fs::remove_all(tree);
    fs::copy(machine_ / "copy", tree, fs::copy_options::recursive);
    ASSERT_TRUE(testsupport::KilledAtTestPoint("records-written",
                                               [] { core::TBackup run("J1", nullptr); }));
    ASSERT_EQ(machine_.Database().Scalar("SELECT ArchiveFile FROM History"), archive);
    ASSERT_FALSE(fs::exists(archive));
    machine_.User().messages.clear();
    if (oneVersion) {
      WriteFile(tree / "one.txt", "edited since");
      TfrmSorvane wizard;
      wizard.FSingleFile = true;
      wizard.FSelectedFile = (tree / "one.txt").string();
      ASSERT_EQ(wizard.LoadFileHistory(wizard.FSelectedFile), 1);
      wizard.cbStartClick();
      wizard.GridBackupFiles().selectRow(0);
      wizard.cbRestoreClick();
      EXPECT_EQ(machine_.User().Texts().back(), "The file has been successfully restored");
      ExpectSame(tree / "one.txt", machine_ / "copy/one.txt");
    } else {
      fs::remove_all(tree);
      auto wizard = FilesPage(archive, Destination::Original, "J1");
      wizard->cbRestoreClick();
      EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1"}));
      ExpectSame(tree / "one.txt", machine_ / "copy/one.txt");
      ExpectSame(tree / "deep/two.bin", machine_ / "copy/deep/two.bin");
    }
    EXPECT_TRUE(fs::exists(archive));
  }
}

TEST_F(RestoreRunTest, ExistingFilesFollowTheOverwriteChoice) {
  Shell(src_, "zip -q ../three.vmq docs/a.txt docs/sub/b.txt top.bin");
  enum Choice { Overwrite, NoOverwrite, Prompt };
  const struct {
    const char* name;
    Choice choice;
    std::deque<int> answers;  // after "Restore the listed files ?"
    std::vector<std::string> codes;
    bool stopped;
  } cases[] = {
      {"overwrite", Overwrite, {}, {"1", "1", "1"}, false},
      {"keep", NoOverwrite, {}, {"2", "2", "2"}, false},
      {"prompt yes, no, yes",
       Prompt,
       {platform::IDYES, platform::IDNO, platform::IDYES},
       {"1", "2", "1"},
       false},
      {"prompt abort", Prompt, {platform::IDYES, platform::IDABORT}, {"1", "0", ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    for (const char* file : {"docs/a.txt", "docs/sub/b.txt", "top.bin"}) {
      fs::create_directories((out_ / file).parent_path());
      WriteFile(out_ / file, std::string("old ") + file);
    }
    auto wizard = FilesPage(machine_ / "three.vmq", Destination::FolderWithPaths);
    QRadioButton* buttons[] = {&wizard->Overwrite(), &wizard->NoOverwrite(),
                               &wizard->PromptOverwrite()};
    buttons[c.choice]->setChecked(true);
    machine_.User().messages.clear();
    machine_.User().answers = c.answers;
    machine_.User().answers.push_front(platform::IDYES);
    // A question is asked with its row selected, however fast the rows go.
    std::vector<int> askedAt;
    machine_.User().onMessage = [&](const std::string& text) {
      if (text.starts_with("The file ")) askedAt.push_back(wizard->GridFiles().currentRow() + 1);
    };
    wizard->cbRestoreClick();
    machine_.User().onMessage = nullptr;
    if (c.choice == Prompt) {
      const std::vector<int> rows = {1, 2, 3};
      EXPECT_EQ(askedAt, std::vector<int>(rows.begin(), rows.begin() + c.answers.size()));
    }
    EXPECT_EQ(Codes(*wizard), c.codes);
    const char* files[] = {"docs/a.txt", "docs/sub/b.txt", "top.bin"};
    for (int i = 0; i < 3; ++i) {
      if (c.codes[i] == "1") {
        ExpectSame(out_ / files[i], src_ / files[i]);
      } else {
        EXPECT_EQ(ReadFile(out_ / files[i]), std::string("old ") + files[i]);
      }
    }
    EXPECT_EQ(wizard->ResumeButton().isHidden(), !c.stopped);
    EXPECT_EQ(wizard->StopButton().isHidden(), c.stopped);
    if (c.choice == NoOverwrite) {
      EXPECT_EQ(Message(*wizard, "top.bin"), "The destination file already exists");
      EXPECT_TRUE(wizard->ViewErrorsButton().ButtonIsEnabled());
      EXPECT_EQ(wizard->WarningCount(), 3);
    }
    if (c.choice == Prompt && !c.stopped) {
      EXPECT_EQ(Message(*wizard, "docs/sub/b.txt"), "User selected not to overwrite existing file");
      // The question names the existing file with its date and the entry
      // with the archive's date.
      const std::string question = machine_.User().messages[1].text;
      EXPECT_EQ(question.rfind("The file \r\n\r\n" + out_.string() + "/docs/a.txt (", 0), 0u)
          << question;
      EXPECT_NE(question.find("\r\n\r\nalready exists.\r\n\r\nOverwrite the file with the file "
                              "\"\r\n\r\ndocs/a.txt ("),
                std::string::npos);
      EXPECT_NE(question.find(")\r\n\r\nfrom the backup archive ?"), std::string::npos);
    }
    if (c.stopped) {
      // Resume asks again and starts with the row the run stopped on.
      machine_.User().answers = {platform::IDYES, platform::IDYES, platform::IDYES};
      wizard->cbResumeClick();
      EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1", "1"}));
      EXPECT_FALSE(wizard->StopButton().isHidden());
      EXPECT_FALSE(wizard->StopButton().ButtonIsEnabled());
    }
  }
}

TEST_F(RestoreRunTest, EachRowRestoresItsOwnEntryWhenTwoShareAName) {
  // Another program may store one name twice; the later row asks to
  // overwrite what the earlier one restored, and Yes must bring its own data.
  WriteFile(machine_ / "twice.py",
            "import sys, warnings, zipfile\n"
            "warnings.simplefilter('ignore')\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "for year, text in zip(sys.argv[2::2], sys.argv[3::2]):\n"
            "    z.writestr(zipfile.ZipInfo('same.txt', (int(year), 6, 6, 10, 0, 0)), text)\n"
            "z.close()\n");
  const struct {
    const char* name;
    const char* entries;  // year and contents of each entry, in archive order
    const char* second;   // what the second row holds
  } cases[] = {
      {"older first", "2020 first-2020 2024 second-2024", "second-2024"},
      {"newer first", "2024 first-2024 2020 second-2020", "second-2020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    Shell(machine_.Temp(), std::string("python3 twice.py twice.vmq ") + c.entries);
    auto wizard = FilesPage(machine_ / "twice.vmq", Destination::Folder);
    ASSERT_EQ(wizard->FileCount(), 2);
    wizard->PromptOverwrite().setChecked(true);
    machine_.User().messages.clear();
    machine_.User().answers = {platform::IDYES, platform::IDYES};
    wizard->cbRestoreClick();
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1"}));
    // The question named the second row's entry by its own date...
    ASSERT_EQ(machine_.User().messages.size(), 2u);
    EXPECT_NE(machine_.User().messages[1].text.find(
                  "same.txt (" + wizard->FileCell(2, TfrmSorvane::colDate).toStdString() + ")"),
              std::string::npos);
    // ...and Yes brought that entry's data, not the first one's.
    EXPECT_EQ(ReadFile(out_ / "same.txt"), c.second);
  }
}

// An entry stored without a name names no file: its row fails with that
// reason and counts as an error, not as restored, whatever the destination.
TEST_F(RestoreRunTest, ANamelessEntryIsAnErrorWithItsReason) {
  zipbuilder::Write(machine_ / "nameless.vmq",
                    {zipbuilder::Entry{"docs/a.txt", "first"}, zipbuilder::Entry{"", "12345678"}});
  for (const Destination destination :
       {Destination::FolderWithPaths, Destination::Folder, Destination::Original}) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    auto wizard = FilesPage(machine_ / "nameless.vmq", destination);
    ASSERT_EQ(RowOf(*wizard, ""), 2);
    wizard->cbRestoreClick();
    EXPECT_EQ(wizard->FileCell(2, TfrmSorvane::colStatus).toStdString(), "3");
    EXPECT_EQ(Message(*wizard, ""), "The stored name \"\" is empty, which names no file");
    EXPECT_EQ(wizard->WarningCount(), 0);
    if (destination == Destination::Original) continue;  // docs/a.txt has no original folder
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(wizard->ErrorCount(), 1);
    EXPECT_EQ(testsupport::FolderNames(out_),
              std::vector<std::string>{destination == Destination::Folder ? "a.txt" : "docs"});
  }
}

TEST_F(RestoreRunTest, HostileEntriesNeverLeaveTheDestination) {
  const fs::path sandbox = machine_ / "sandbox";
  fs::create_directories(sandbox);
  const std::string escape = (machine_ / "sandbox/../escaped/x").string();
  WriteFile(machine_ / "make.py",
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "z.writestr(sys.argv[2], 'absolute escape')\n"
            "z.writestr('a/../../x', 'relative escape')\n"
            "z.writestr('./dot/y', 'dot')\n"
            "z.writestr('docs/Case.txt', 'upper')\n"
            "z.writestr('docs/case.txt', 'lower')\n"
            "z.writestr('docs/a*b', 'star')\n"
            "i = zipfile.ZipInfo('docs/link')\n"
            "i.create_system = 3\n"
            "i.external_attr = 0o120777 << 16\n"
            "z.writestr(i, '/etc/passwd')\n"
            "z.close()\n");
  Shell(machine_.Temp(), "python3 make.py hostile.vmq " + testsupport::ShellQuote(escape));

  // With paths into a folder.
  {
    auto wizard = FilesPage(machine_ / "hostile.vmq", Destination::FolderWithPaths);
    wizard->cbRestoreClick();
    EXPECT_EQ(wizard->FileCell(RowOf(*wizard, "a/../../x"), TfrmSorvane::colStatus), "3");
    EXPECT_EQ(Message(*wizard, "a/../../x"),
              "The stored name \"a/../../x\" holds a \"..\" component, which could lead "
              "outside the destination folder");
    EXPECT_EQ(wizard->FileCell(RowOf(*wizard, "./dot/y"), TfrmSorvane::colStatus), "3");
    EXPECT_EQ(Message(*wizard, "./dot/y"),
              "The stored name \"./dot/y\" holds a \".\" component, which names no file of its "
              "own");
    EXPECT_EQ(wizard->FileCell(RowOf(*wizard, escape), TfrmSorvane::colStatus), "3");
    EXPECT_EQ(ReadFile(out_ / "docs/Case.txt"), "upper");
    EXPECT_EQ(ReadFile(out_ / "docs/case.txt"), "lower");
    EXPECT_EQ(ReadFile(out_ / "docs/a*b"), "star");
    EXPECT_FALSE(fs::is_symlink(out_ / "docs/link"));
    EXPECT_EQ(ReadFile(out_ / "docs/link"), "/etc/passwd");
    EXPECT_EQ(testsupport::FolderNames(out_), std::vector<std::string>{"docs"});
  }
  // To original locations: only absolute names without ".." may go.
  {
    auto wizard = FilesPage(machine_ / "hostile.vmq", Destination::Original);
    wizard->Overwrite().setChecked(true);
    wizard->cbRestoreClick();
    for (const std::string& code : Codes(*wizard)) EXPECT_EQ(code, "3");
    EXPECT_EQ(Message(*wizard, "docs/a*b"),
              "The stored name \"docs/a*b\" holds no original folder to restore to");
  }
  EXPECT_FALSE(fs::exists(machine_ / "escaped"));
  EXPECT_FALSE(fs::exists(machine_ / "x"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "docs"));
  EXPECT_EQ(testsupport::FolderNames(sandbox), std::vector<std::string>{});
}

TEST_F(RestoreRunTest, PasswordsFollowTheHistoryAndTheEnhancedFlag) {
  Shell(src_, "zip -q -P Secret ../protected.vmq docs/a.txt top.bin");
  const fs::path archive = machine_ / "protected.vmq";

  // A protected job without enhanced security asks nothing.
  {
    auto wizard = FilesPage(archive, Destination::FolderWithPaths, "J2");
    wizard->FJobPassword = "Secret";
    wizard->cbRestoreClick();
    EXPECT_EQ(machine_.User().passwordPrompts, 0);
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1"}));
  }
  // With enhanced security the password is asked and compared; a wrong one
  // starts nothing and the next Restore asks again.
  {
    fs::remove_all(out_);
    auto wizard = FilesPage(archive, Destination::FolderWithPaths, "J2");
    wizard->FJobPassword = "Secret";
    wizard->FEnhancedSecurity = true;
    machine_.User().messages.clear();
    machine_.User().passwords = {"secret", "Secret"};
    wizard->cbRestoreClick();
    EXPECT_EQ(machine_.User().Texts(), std::vector<std::string>{"Invalid password entered"});
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(wizard->Password(), "");
    wizard->cbRestoreClick();
    EXPECT_EQ(machine_.User().passwordPrompts, 2);
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1"}));
  }
  // Picked by file with no history: any text is taken, the bad-password
  // prompt repeats until the right one, which then serves every file.
  {
    fs::remove_all(out_);
    machine_.User().passwordPrompts = 0;
    auto wizard = FilesPage(archive, Destination::FolderWithPaths);
    machine_.User().passwords = {"guess", "wrong", "again", "Secret"};
    wizard->cbRestoreClick();
    EXPECT_EQ(machine_.User().passwordPrompts, 4);
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(wizard->Password(), "Secret");
    ExpectSame(out_ / "top.bin", src_ / "top.bin");
  }
  // Cancel at the bad-password prompt stops the run.
  {
    fs::remove_all(out_);
    auto wizard = FilesPage(archive, Destination::FolderWithPaths);
    machine_.User().passwords = {"guess", std::nullopt};
    wizard->cbRestoreClick();
    EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"3", ""}));
    EXPECT_FALSE(wizard->ResumeButton().isHidden());
    EXPECT_FALSE(fs::exists(out_ / "docs/a.txt"));
  }
}

TEST_F(RestoreRunTest, StopInALargeFileKeepsItsTargetAndResumeDoesItAgain) {
  WriteFile(src_ / "large.bin", testsupport::RandomBytes(6 << 20, 11));
  Shell(src_, "zip -q ../large.vmq docs/a.txt large.bin top.bin");
  fs::create_directories(out_);
  WriteFile(out_ / "large.bin", "the user's large file");
  auto wizard = FilesPage(machine_ / "large.vmq", Destination::Folder);
  wizard->Overwrite().setChecked(true);

  // Midway through large.bin, press Stop, and try every other command.
  bool pressed = false;
  wizard->Zip().OnFilePercentDone = nullptr;
  machine_.User().onPump = [&] {
    if (pressed || wizard->CurrentRow() != 2 || wizard->FileBar().value() < 20 ||
        wizard->FileBar().value() > 90)
      return;
    pressed = true;
    const int rows = wizard->FileCount();
    wizard->cbRestoreClick();
    wizard->cbRemoveFilesClick();
    wizard->cbMainBackClick();
    wizard->cbCancelClick();
    wizard->cbViewErrorsClick();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(wizard.get(), &escape);
    EXPECT_EQ(wizard->FileCount(), rows);
    EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->FilesPage());
    EXPECT_TRUE(wizard->Restoring());
    wizard->cbStopClick();
  };
  wizard->cbRestoreClick();
  machine_.User().onPump = nullptr;
  ASSERT_TRUE(pressed);
  EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "3", ""}));
  EXPECT_TRUE(ReadFile(out_ / "large.bin") == "the user's large file");
  EXPECT_EQ(testsupport::FolderNames(out_), (std::vector<std::string>{"a.txt", "large.bin"}));
  EXPECT_FALSE(wizard->ResumeButton().isHidden());
  EXPECT_EQ(wizard->result(), 0);

  wizard->cbResumeClick();
  EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "1", "1"}));
  ExpectSame(out_ / "large.bin", src_ / "large.bin");
  EXPECT_EQ(wizard->ErrorCount(), 1);
}

// Small files: the list shows each row's status on screen while the run
// goes on, Stop pressed among them ends the run after the file in hand,
// and no command but Stop acts during any run, a resumed one included.
TEST_F(RestoreRunTest, SmallFilesShowTheirTicksAndStopAndResumeKeepTheButtonsRight) {
  constexpr int kFiles = 8;  // all in view
  fs::create_directories(src_ / "many");
  for (int i = 0; i < kFiles; ++i)
    WriteFile(src_ / "many" / ("f" + std::to_string(100 + i)), testsupport::TextOfSize(900, i));
  Shell(src_, "zip -q ../many.vmq many/f*");
  // One file already there gives a warning, so that View Errors has
  // something to show after the first run.
  fs::create_directories(out_ / "many");
  WriteFile(out_ / "many/f101", "the user's own");
  auto wizard = FilesPage(machine_ / "many.vmq", Destination::FolderWithPaths);
  wizard->NoOverwrite().setChecked(true);
  wizard->show();
  ASSERT_EQ(wizard->FileCount(), kFiles);

  ui::TBitmapButton* idle[] = {&wizard->BackButton(), &wizard->NextButton(),
                               &wizard->MainCancelButton(), &wizard->RemoveButton(),
                               &wizard->ViewErrorsButton()};
  std::set<std::string> enabledDuringRun;
  auto checkButtons = [&] {
    for (ui::TBitmapButton* button : idle) {
      if (button->ButtonIsEnabled()) enabledDuringRun.insert(button->objectName().toStdString());
    }
  };
  // The icon cell of a row as the screen shows it.
  auto iconOnScreen = [&](const QImage& screen, int row) {
    QTableWidget& grid = wizard->GridFiles();
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, 0));
    return screen.copy(QRect(grid.viewport()->mapTo(wizard.get(), cell.topLeft()), cell.size()));
  };

  // The first run, stopped by a click at row 3 (Stop gives Cancel back at
  // once: the file in hand is all that is left of the run).
  bool stopped = false;
  machine_.User().onPump = [&] {
    if (stopped) return;
    checkButtons();
    if (wizard->CurrentRow() != 3) return;
    stopped = true;
    QTest::mouseClick(&wizard->StopButton(), Qt::LeftButton);
  };
  machine_.User().answers = {platform::IDYES};
  wizard->cbRestoreClick();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "2", "1", "", "", "", "", ""}));
  EXPECT_FALSE(fs::exists(out_ / "many/f103"));
  EXPECT_FALSE(wizard->ResumeButton().isHidden());
  EXPECT_TRUE(wizard->ViewErrorsButton().ButtonIsEnabled());

  // Resumed: the ticks reach the screen while the run goes on.
  QImage screen;
  bool waited = false;
  machine_.User().onPump = [&] {
    checkButtons();
    if (!waited && wizard->CurrentRow() == 5) {
      waited = true;
      // More than a frame without a look at the window.
      QThread::msleep(TRunDisplay::kFrameMs + 10);
    } else if (waited && screen.isNull() && wizard->CurrentRow() >= 7) {
      screen = wizard->screen()->grabWindow(wizard->winId()).toImage();
    }
  };
  machine_.User().answers = {platform::IDYES};
  QTest::mouseClick(&wizard->ResumeButton(), Qt::LeftButton);
  machine_.User().onPump = nullptr;
  ASSERT_FALSE(screen.isNull());
  const QImage restored = iconOnScreen(screen, 1);
  EXPECT_EQ(iconOnScreen(screen, 4), restored);       // restored by this run, before the grab
  EXPECT_NE(iconOnScreen(screen, 2), restored);       // the warning's own picture
  EXPECT_NE(iconOnScreen(screen, kFiles), restored);  // not reached then
  // The row the run stopped on is done again, and now finds its file there.
  EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"1", "2", "2", "1", "1", "1", "1", "1"}));
  EXPECT_EQ(ReadFile(out_ / "many/f107"), ReadFile(src_ / "many/f107"));

  EXPECT_EQ(enabledDuringRun, std::set<std::string>{});
  for (ui::TBitmapButton* button : {&wizard->BackButton(), &wizard->MainCancelButton(),
                                    &wizard->RemoveButton(), &wizard->ViewErrorsButton()})
    EXPECT_TRUE(button->ButtonIsEnabled()) << button->objectName().toStdString();
}

// Back and Next show the list again for a new run, perhaps to another
// folder: a tick left from the last run would say a file is already there.
TEST_F(RestoreRunTest, BackAndNextShowTheListWithoutTheLastRunsMarks) {
  Shell(src_, "zip -q ../three.vmq docs/a.txt docs/sub/b.txt top.bin");
  fs::create_directories(out_ / "docs");
  WriteFile(out_ / "docs/a.txt", "the user's own");
  auto wizard = FilesPage(machine_ / "three.vmq", Destination::FolderWithPaths);
  wizard->NoOverwrite().setChecked(true);
  wizard->show();
  QTableWidget& grid = wizard->GridFiles();
  // The icon cell of a row as drawn, with no row selected.
  auto iconCell = [&](int row) {
    grid.setCurrentIndex({});
    grid.clearSelection();
    return grid.viewport()->grab(grid.visualRect(grid.model()->index(row - 1, 0))).toImage();
  };
  const QImage unmarked = iconCell(1);

  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped run" : "complete run");
    machine_.User().answers = {platform::IDYES};
    bool stopping = false;
    machine_.User().onPump = [&] {
      if (!stopped || stopping || wizard->CurrentRow() != 2) return;
      stopping = true;
      wizard->cbStopClick();
    };
    wizard->cbRestoreClick();
    machine_.User().onPump = nullptr;
    ASSERT_EQ(Codes(*wizard).front(), "2");
    ASSERT_NE(Codes(*wizard)[1], "");

    wizard->cbMainBackClick();
    wizard->cbMainNextClick();
    ASSERT_EQ(wizard->InnerPages().currentWidget(), &wizard->FilesPage());
    QCoreApplication::processEvents();
    for (int row = 1; row <= wizard->FileCount(); ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(wizard->FileCell(row, TfrmSorvane::colStatus), "");
      EXPECT_EQ(wizard->FileCell(row, TfrmSorvane::colMessage), "");
      EXPECT_EQ(iconCell(row), unmarked);
    }
    // Nothing of that run is left to view or resume.
    EXPECT_FALSE(wizard->ViewErrorsButton().ButtonIsEnabled());
    EXPECT_TRUE(wizard->ResumeButton().isHidden());
    EXPECT_FALSE(wizard->StopButton().ButtonIsEnabled());
  }
}

// A symbolic link inside the chosen folder is not followed, and the row
// says so.
TEST_F(RestoreRunTest, ALinkInTheDestinationIsRefusedAndNamed) {
  Shell(src_, "zip -q ../two.vmq docs/a.txt top.bin");
  const fs::path elsewhere = machine_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(out_);
  fs::create_directory_symlink(elsewhere, out_ / "docs");
  auto wizard = FilesPage(machine_ / "two.vmq", Destination::FolderWithPaths);
  wizard->cbRestoreClick();
  EXPECT_EQ(Codes(*wizard), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(Message(*wizard, "docs/a.txt"),
            "Creating the destination directory \"" + out_.string() + "/docs/\" failed: \"" +
                out_.string() + "/docs\" is a symbolic link, which a restore does not follow");
  EXPECT_EQ(testsupport::FolderNames(elsewhere), std::vector<std::string>{});
  ExpectSame(out_ / "top.bin", src_ / "top.bin");
}

// A destination that cannot be written: the row says the system's reason,
// into a chosen folder and to the original locations alike.
TEST_F(RestoreRunTest, ADestinationThatCannotBeWrittenSaysWhy) {
  Shell(src_, "zip -q ../relative.vmq docs/a.txt");
  const fs::path original = machine_ / "original";
  fs::create_directories(original / "docs");
  WriteFile(original / "docs/a.txt", "first file\n");
  {
    zip::TZarvo writer;
    core::PrepareZipForBackup(writer, (machine_ / "absolute.vmq").string(), "");
    writer.SetFilesList(std::vector<std::string>{(original / "docs/a.txt").string()});
    ASSERT_EQ(writer.CompressFiles(), 1);
  }
  fs::remove_all(original / "docs");
  const struct {
    const char* archive;
    Destination destination;
    std::string entry;
    fs::path locked;  // made immutable: no folder can be made in it
  } cases[] = {
      {"relative.vmq", Destination::FolderWithPaths, "docs/a.txt", out_},
      {"absolute.vmq", Destination::Original, (original / "docs/a.txt").string(), original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto wizard = FilesPage(machine_ / c.archive, c.destination);
    testsupport::ImmutableFile immutable(c.locked);
    if (!immutable.InPlace()) GTEST_SKIP() << "the file system has no immutable folders";
    wizard->cbRestoreClick();
    EXPECT_EQ(Codes(*wizard), std::vector<std::string>{"3"});
    EXPECT_EQ(Message(*wizard, c.entry),
              "Creating the destination directory \"" + (c.locked / "docs").string() +
                  "/\" failed: Cannot create folder " + (c.locked / "docs").string() +
                  " (Operation not permitted)");
  }
}

TEST_F(RestoreRunTest, RemoveAndViewErrors) {
  Shell(src_, "zip -q ../three.vmq docs/a.txt docs/sub/b.txt top.bin");
  auto wizard = FilesPage(machine_ / "three.vmq", Destination::FolderWithPaths);
  // No to the question removes nothing.
  wizard->GridFiles().selectRow(0);
  machine_.User().answers = {platform::IDNO};
  wizard->cbRemoveFilesClick();
  EXPECT_EQ(wizard->FileCount(), 3);
  // Yes removes the selected range and selects its top row again.
  wizard->GridFiles().setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 5), true);
  wizard->cbRemoveFilesClick();
  ASSERT_EQ(wizard->FileCount(), 1);
  EXPECT_EQ(wizard->FileCell(1, TfrmSorvane::colFile), "top.bin");
  EXPECT_EQ(wizard->GridFiles().currentRow(), 0);

  fs::create_directories(out_);
  WriteFile(out_ / "top.bin", "kept");
  wizard->NoOverwrite().setChecked(true);
  wizard->cbRestoreClick();
  EXPECT_TRUE(wizard->ViewErrorsButton().ButtonIsEnabled());
  QString listed;
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* errors = qobject_cast<TfrmErrors*>(widget); errors && errors->isVisible()) {
        listed = errors->Memo().toPlainText();
        errors->accept();
      }
    }
  });
  wizard->cbViewErrorsClick();
  EXPECT_EQ(listed, "File:\ttop.bin\nError:\tThe destination file already exists\n");

  // The last row goes: the list is empty, Stop and View Errors are off.
  wizard->GridFiles().selectRow(0);
  wizard->cbRemoveFilesClick();
  EXPECT_EQ(wizard->FileCount(), 0);
  EXPECT_EQ(wizard->GridFiles().rowCount(), 1);
  EXPECT_FALSE(wizard->ViewErrorsButton().ButtonIsEnabled());
  EXPECT_FALSE(wizard->StopButton().ButtonIsEnabled());
  // Restore on an empty list does nothing.
  machine_.User().messages.clear();
  wizard->cbRestoreClick();
  EXPECT_TRUE(machine_.User().messages.empty());
}

}  // namespace
}  // namespace sorvane
