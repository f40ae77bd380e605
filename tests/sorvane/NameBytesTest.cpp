// Every name Linux allows, backed up by the engine and brought back by each
// way the suite restores: the restore wizard's pages (all files, to a new
// folder and to the original locations), its single-file restore and the
// console's Find File. Names are bytes: none is looked up through its shown
// text.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/TfrmLocateFile.h"
#include "core/Scrambler.h"
#include "core/TBackup.h"
#include "platform/Database.h"
#include "platform/TextUtils.h"
#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmSorvane.h"
#include "support/TestSupport.h"
#include "zip/ZipBuilder.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using restoretest::RestoreMachine;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

// what labels the name in failure messages. relative holds the name's raw bytes.
struct NamedFile {
  const char* what;
  std::string relative;  // below the job's folder
};

// Built once on first call and shared by the fixture and every test. 251 'n' bytes plus ".txt"
// make the 255-byte name, the longest Linux allows for one name.
const std::vector<NamedFile>& NamedFiles() {
  static const std::vector<NamedFile> files = {
      {"UTF-8 accents", "\xc3\xa9t\xc3\xa9 \xc3\xa0 Z\xc3\xbcrich.txt"},
      {"Latin-1 bytes", "r\xe9sum\xe9.txt"},
      {"a newline", "two\nlines.txt"},
      {"a tab", "tab\there.txt"},
      {"an escape sequence", "esc\x1b[31mred\x1b[0m.txt"},
      {"leading and trailing blanks", "  blanks  "},
      {"a leading dash", "-rf"},
      {"255 bytes", std::string(251, 'n') + ".txt"},
      {"a forged log line", "a.txt\n<E> 12.13.2026 5:00:00 AM Error: FORGED LINE"},
      {"a Latin-1 folder", "dossier \xe9t\xe9/inner \xe0.txt"},
  };
  return files;
}

std::string Contents(std::size_t index) {
  // Each file gets its index in its text, and the text part asks for 200 + 37 × index: 200 for the
  // first name and 533 for the tenth. No two files share contents.
  return "file " + std::to_string(index) + ": " + testsupport::TextOfSize(200 + index * 37, 3);
}

class NameBytesTest : public testing::Test {
 protected:
  // Writes every named file below src_, then inserts job JN straight into the database with dest_
  // as its archive path. Finally it adds src_ as the job's one folder.
  NameBytesTest() {
    for (std::size_t i = 0; i < NamedFiles().size(); ++i) {
      const fs::path path = src_ / NamedFiles()[i].relative;
      fs::create_directories(path.parent_path());
      WriteFile(path, Contents(i));
    }
    fs::create_directories(dest_);
    platform::Connection connection(machine_.Database().ConnectionString());
    platform::Query insert(
        connection,
        "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, FileName, Path, "
        "RunOnce, SchedType, SchedCount, Incremental, RunSilent, MaintType, MaintFileNme, "
        "MaintExecute, MaintInterval, Protected, Pwd, Enhanced) VALUES ('JN', :pCreated, -1, "
        "'Names', '', 'NAMES', :pPath, 0, 1, 1, 0, 0, 'Manual', '', 'After', -1, 0, :pPwd, 0)");
    insert.SetDateTime("pCreated", platform::Now());
    insert.SetString("pPath", dest_.string() + "/");
    // The password column holds the empty password encrypted with the suite's key.
    insert.SetBlob("pPwd", core::EncryptText("", core::PasswordKey(), true));
    insert.ExecSQL();
    // Both stored paths end in "/", like the job path above.
    machine_.Database().AddJobFolder("JN", src_.string() + "/");
  }

  // Runs the job through the engine; answers the history row's archive.
  std::string Backup() {
    core::TBackup run("JN", nullptr);
    // Status and the archive are read straight after the object is made, with no other call.
    EXPECT_EQ(run.Status(), "Success");
    return run.ArchiveFile();
  }

  // Every file of the job's folder, by its path below it, with its bytes.
  static std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    // Only regular files are kept, so a folder shows up only through the files inside it.
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (item.is_regular_file())
        files[item.path().lexically_relative(root).string()] = ReadFile(item.path());
    }
    return files;
  }
  static std::map<std::string, std::string> Expected() {
    std::map<std::string, std::string> files;
    for (std::size_t i = 0; i < NamedFiles().size(); ++i)
      files[NamedFiles()[i].relative] = Contents(i);
    return files;
  }
  // Each file by its name shown escaped, so that a difference reads well.
  static void ExpectTree(const fs::path& root, const std::map<std::string, std::string>& expected) {
    std::map<std::string, std::string> shown;
    for (const auto& [name, bytes] : Tree(root)) shown[platform::PrintableText(name)] = bytes;
    std::map<std::string, std::string> wanted;
    for (const auto& [name, bytes] : expected) wanted[platform::PrintableText(name)] = bytes;
    for (const auto& [name, bytes] : wanted) {
      const auto found = shown.find(name);
      if (found == shown.end()) {
        ADD_FAILURE() << "missing: " << name;
      } else {
        // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints the escaped name but not both
        // contents.
        EXPECT_TRUE(found->second == bytes) << "other contents: " << name;
      }
    }
    // The second pass reports files that appeared but were not expected.
    for (const auto& [name, bytes] : shown) {
      if (!wanted.contains(name)) ADD_FAILURE() << "not expected: " << name;
    }
  }
  void ExpectSourceRestored() { ExpectTree(src_, Expected()); }
  void EmptySource() {
    // Only files are removed; their folders, the Latin-1 one included, stay for the restore to
    // fill.
    for (const NamedFile& file : NamedFiles()) fs::remove(src_ / file.relative);
  }

  // The restore wizard on the files page of archive, as a user reaches it
  // from a history row: Start, the destination, Next.
  std::unique_ptr<TfrmSorvane> FilesPage(const std::string& archive, const fs::path& folder) {
    auto wizard = std::make_unique<TfrmSorvane>();
    wizard->FBackupFile = archive;
    wizard->FJobId = "JN";
    wizard->show();
    wizard->StartButton().click();
    EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->ParametersPage());
    wizard->Overwrite().click();
    if (!folder.empty()) {
      wizard->SelectedDir().click();
      machine_.User().folderAnswer = folder.string();
      wizard->BrowseButton().click();
    }
    wizard->NextButton().click();
    EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->FilesPage());
    return wizard;
  }
  static void ExpectAllRestored(TfrmSorvane& wizard) {
    EXPECT_EQ(wizard.FileCount(), static_cast<int>(NamedFiles().size()));
    for (int row = 1; row <= wizard.FileCount(); ++row) {
      // Any row not marked "1" prints its escaped name and its message.
      EXPECT_EQ(wizard.FileCell(row, TfrmSorvane::colStatus).toStdString(), "1")
          << wizard.FileCell(row, TfrmSorvane::colFile).toStdString() << ": "
          << wizard.FileCell(row, TfrmSorvane::colMessage).toStdString();
    }
  }

  RestoreMachine machine_;
  // machine_ is declared before these members, so it is built first and they can use it.
  fs::path src_ = machine_ / "src";
  fs::path dest_ = machine_ / "dest";
};

TEST_F(NameBytesTest, EveryNameComesBackByteForByteByEveryRestore) {
  const std::string archive = Backup();
  ASSERT_TRUE(fs::exists(archive)) << archive;

  // Other ZIP programs read the archive as it is.
  const auto unzip = RunCommand("unzip -t " + ShellQuote(archive) + " </dev/null");
  EXPECT_LE(unzip.exitCode, 1) << unzip.output;  // 1: the stored leading "/" is a warning
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
  if (testsupport::HaveProgram("7z")) {
    // Runs only where 7z is installed.
    EXPECT_EQ(RunCommand("7z t " + ShellQuote(archive) + " </dev/null").exitCode, 0);
  }
  // testzip returns None when every entry checks out, and sys.exit(False) gives exit code 0.
  EXPECT_EQ(RunCommand("python3 -c 'import sys, zipfile\n"
                       "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                       ShellQuote(archive))
                .exitCode,
            0);

  // The history holds each name's bytes.
  std::set<std::string> recorded;
  // Folder and FileName joined back into the full path, so the set compares the raw bytes of each
  // name.
  for (const auto& row : machine_.Database().Rows("SELECT Folder || FileName FROM HistoryFiles"))
    recorded.insert(row[0]);
  std::set<std::string> expected;
  for (const NamedFile& file : NamedFiles()) expected.insert((src_ / file.relative).string());
  EXPECT_EQ(recorded, expected);

  // The run log: one line per entry, each name escaped inside it, no line
  // made by a name.
  const std::string logFile = machine_.Database().Scalar("SELECT LogFile FROM History");
  const std::vector<std::string> lines = testsupport::SplitLines(ReadFile(logFile));
  for (const NamedFile& file : NamedFiles()) {
    const std::string checking = "Trace: Checking file \"" +
                                 platform::PrintableText((src_ / file.relative).string()) +
                                 "\"....";
    int found = 0;
    for (const std::string& line : lines) {
      // Each name must give exactly one "Checking file" line. A newline in a name that was not
      // escaped would split it.
      if (line.find(checking) != std::string::npos) ++found;
    }
    EXPECT_EQ(found, 1) << file.what;
  }
  for (const std::string& line : lines) {
    // rfind from position 0 tests whether the line starts with "<E>". No line may start that way,
    // so the forged text stays inside its own line with its newline written as "\n".
    EXPECT_NE(line.rfind("<E>", 0), 0u) << line;
    if (line.find("FORGED") != std::string::npos) {
      EXPECT_NE(line.find("a.txt\\n<E> 12.13.2026"), std::string::npos) << line;
    }
  }

  {
    SCOPED_TRACE("restore wizard, all files to a new folder with their paths");
    const fs::path out = machine_ / "out";
    fs::create_directories(out);
    auto wizard = FilesPage(archive, out);
    // Shown escaped, on one line each.
    for (int row = 1; row <= wizard->FileCount(); ++row) {
      const QString shown = wizard->FileCell(row, TfrmSorvane::colFile);
      // Neither a raw newline nor U+FFFD, the replacement character: every byte of the name is
      // shown escaped.
      EXPECT_FALSE(shown.contains(QChar(u'\n')) || shown.contains(QChar(0xFFFD)))
          << shown.toStdString();
    }
    wizard->RestoreButton().click();
    ExpectAllRestored(*wizard);
    // src_ is absolute, and its path minus the root is rebuilt below out.
    ExpectTree(out / src_.relative_path(), Expected());
  }
  {
    SCOPED_TRACE("restore wizard, all files to their original locations");
    EmptySource();
    auto wizard = FilesPage(archive, {});
    wizard->RestoreButton().click();
    ExpectAllRestored(*wizard);
    ExpectSourceRestored();
  }
  {
    SCOPED_TRACE("restore wizard, one file at a time from its versions");
    EmptySource();
    for (const NamedFile& file : NamedFiles()) {
      const std::string path = (src_ / file.relative).string();
      TfrmSorvane wizard;
      wizard.FSingleFile = true;
      wizard.FSelectedFile = path;
      // One version, because the job ran once.
      EXPECT_EQ(wizard.LoadFileHistory(path), 1) << file.what;
      wizard.show();
      wizard.StartButton().click();
      machine_.User().messages.clear();
      wizard.RestoreButton().click();
      ASSERT_FALSE(machine_.User().messages.empty());
      EXPECT_EQ(machine_.User().messages.back().text, "The file has been successfully restored")
          << file.what;
      // The questions show the name escaped.
      EXPECT_EQ(machine_.User().messages[1].text, "The file \"" + platform::PrintableText(path) +
                                                      "\" is about to be overwritten. Continue ?");
    }
    ExpectSourceRestored();
  }
  {
    SCOPED_TRACE("Find File");
    const fs::path found = machine_ / "found";
    fs::create_directories(found);
    console::TfrmLocateFile dialog;
    dialog.FConnectionString = machine_.Database().ConnectionString();
    // % matches any run of characters, so every recorded file is found.
    dialog.FileName().setText(QStringLiteral("%"));
    dialog.SearchButton().click();
    ASSERT_EQ(dialog.ResultCount(), static_cast<int>(NamedFiles().size()));
    for (int row = 1; row <= dialog.ResultCount(); ++row) {
      // Grid rows count from 0 and Cell rows from 1.
      dialog.GridHistory().selectRow(row - 1);
      dialog.gridHistoryClick();
      machine_.User().folderAnswer = found.string();
      dialog.BrowseButton().click();
      dialog.RestoreButton().click();
      EXPECT_EQ(machine_.User().messages.back().text, "The file has been restored successfully")
          << dialog.Cell(row, console::TfrmLocateFile::colFile).toStdString();
    }
    std::map<std::string, std::string> bare;
    // Find File restores each file into the chosen folder by its bare name, without its folders.
    for (const auto& [relative, bytes] : Expected())
      bare[fs::path(relative).filename().string()] = bytes;
    ExpectTree(found, bare);

    // A name typed with the wildcard finds the Latin-1 file, and the row's
    // own destination is the folder it came from, bytes and all.
    dialog.FileName().setText(QStringLiteral("r%sum%"));
    dialog.SearchButton().click();
    ASSERT_EQ(dialog.ResultCount(), 1);
    EXPECT_EQ(dialog.Cell(1, console::TfrmLocateFile::colFile).toStdString(),
              platform::PrintableText((src_ / "r\xe9sum\xe9.txt").string()));
    dialog.FileName().setText(QStringLiteral("inner%"));
    dialog.SearchButton().click();
    ASSERT_EQ(dialog.ResultCount(), 1);
    fs::remove(src_ / NamedFiles().back().relative);
    // No folder is browsed for this row, and the file removed just above must come back to its own
    // Latin-1 folder.
    dialog.RestoreButton().click();
    ExpectSourceRestored();
  }
}

// Control characters are no longer refused; what would leave the
// destination still is: a ".." component, a symbolic link on the way, a
// NUL byte, and a relative name restored to "original locations".
TEST_F(NameBytesTest, AHostileArchiveStillWritesNothingOutsideTheDestination) {
  const fs::path out = machine_ / "out";
  const fs::path outside = machine_ / "outside";
  fs::create_directories(out);
  fs::create_directories(outside);
  // A link inside the destination leads to outside, so an entry written through it would land
  // there.
  fs::create_directory_symlink(outside, out / "link");
  const fs::path archive = machine_ / "hostile.vmq";
  zipbuilder::Write(
      archive, {zipbuilder::Entry{"../escape.txt", "1"}, zipbuilder::Entry{"a/../../up.txt", "2"},
                zipbuilder::Entry{"link/through.txt", "3"},
                zipbuilder::Entry{std::string("cut\0short.txt", 13), "4"},
                zipbuilder::Entry{"ok/two\nlines\x1b.txt", "5"}});

  auto wizard = FilesPage(archive.string(), out);
  wizard->RestoreButton().click();
  std::vector<std::string> codes;
  for (int row = 1; row <= wizard->FileCount(); ++row)
    codes.push_back(wizard->FileCell(row, TfrmSorvane::colStatus).toStdString());
  // The four entries that would leave the destination or carry a NUL get "3". Only the name with
  // control characters is written, with "1".
  EXPECT_EQ(codes, (std::vector<std::string>{"3", "3", "3", "3", "1"}));
  EXPECT_EQ(wizard->FileCell(1, TfrmSorvane::colMessage).toStdString(),
            "The stored name \"../escape.txt\" holds a \"..\" component, which could lead "
            "outside the destination folder");
  EXPECT_EQ(wizard->FileCell(4, TfrmSorvane::colMessage).toStdString(),
            "The stored name \"cut\\x00short.txt\" holds a NUL byte, which ends a name where "
            "the system reads it");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(machine_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(machine_ / "up.txt"));
  EXPECT_EQ(ReadFile(out / "ok/two\nlines\x1b.txt"), "5");

  // To the original locations only a name that holds its folder goes.
  auto original = FilesPage(archive.string(), {});
  original->RestoreButton().click();
  for (int row = 1; row <= original->FileCount(); ++row)
    EXPECT_EQ(original->FileCell(row, TfrmSorvane::colStatus).toStdString(), "3") << row;
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace sorvane
