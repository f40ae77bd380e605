/*
 * Checks how the restore wizard loads an archive given to it and shown on its start page. It
 * covers the file size text, the entries listed against what unzip lists, the encryption flag
 * taken from the first entry, the messages for unreadable, empty, missing, ZIP64, truncated and
 * overlapping archives, and loading again after going back. It also covers the password and
 * security flag found through the history, locating a moved archive, and the double-click
 * information box. The fixture writes a small source tree into a RestoreMachine and builds wizards
 * pointed at an archive. Each test then calls cbStartClick and reads the pages, the grid and the
 * messages recorded for the machine's user.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZipUtilities.h"
#include "sorvane/RestoreData.h"
#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmSorvane.h"
#include "support/TestSupport.h"
#include "zip/TZarvo.h"
#include "zip/ZipBuilder.h"

namespace sorvane {
namespace {

using restoretest::RestoreMachine;
using restoretest::Shell;
namespace fs = std::filesystem;
using restoretest::UnzipNames;
using testsupport::WriteFile;

// The tail of the message for an archive that cannot be read, which follows the quoted path. The
// cases match it exactly as it stands, double space included.
constexpr char kNotValid[] =
    "\" does not appear to be a valid  backup file. Attempt to repair the file using the "
    "\"Repair Backup File\" option under the \"Tools\" menu of the Main Console";

TEST(FileSizeTextTest, KilobytesBelowOneMegabyteAndMegabytesToTwoDecimals) {
  const struct {
    double bytes;
    const char* text;
  } cases[] = {{0, "1 Kb"},          {512, "1 Kb"},        {1536, "2 Kb"},
               {2560, "2 Kb"},       {1048575, "1024 Kb"}, {1048576, "1 Mb"},
               {1572864, "1.5 Mb"},  {1536 * 1024 + 5243, "1.51 Mb"}};
  // Below one megabyte sizes round to whole kilobytes, never under 1, so 0 and 512 both give "1
  // Kb". 1536 bytes (1.5 Kb) and 2560 (2.5 Kb) both give 2, so halves go to the even number.
  // 1048575 is still "1024 Kb" because only 1048576 and up switch units. 1572864 + 5243 bytes is
  // 1.505 Mb, shown as "1.51 Mb".
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(c.bytes), c.text) << c.bytes;

  platform::FormatSettings comma;
  comma.DecimalSeparator = ',';
  // For the rest of the test the comma is the decimal separator, so 1.5 Mb must read "1,5 Mb".
  testsupport::ScopedFormat format(comma);
  EXPECT_EQ(FileSizeText(1572864), "1,5 Mb");
}

// The names the wizard lists for an archive.
std::vector<std::string> ListedNames(TfrmSorvane& wizard) {
  std::vector<std::string> names;
  // FileCell counts rows from 1, so the loop runs from 1 to FileCount inclusive.
  for (int row = 1; row <= wizard.FileCount(); ++row)
    names.push_back(wizard.FileCell(row, TfrmSorvane::colFile).toStdString());
  return names;
}

class ArchiveLoadingTest : public testing::Test {
 protected:
  // The tree gives the archives a top-level file, a folder, a nested folder and a separate secret
  // file to zip with a password.
  ArchiveLoadingTest() {
    fs::create_directories(machine_ / "src/docs/sub");
    WriteFile(machine_ / "src/plain.txt", "plain text\n");
    WriteFile(machine_ / "src/docs/a.txt", "first\n");
    WriteFile(machine_ / "src/docs/sub/b.txt", testsupport::TextOfSize(40000));
    WriteFile(machine_ / "src/secret.txt", "secret\n");
  }

  // The wizard in console mode for an archive picked by file.
  std::unique_ptr<TfrmSorvane> Wizard(const fs::path& archive, const std::string& jobId = {}) {
    auto wizard = std::make_unique<TfrmSorvane>();
    // Only the path and job id are set. An empty job id stands for an archive picked by file,
    // which the password tests rely on.
    wizard->FBackupFile = archive.string();
    wizard->FJobId = jobId;
    return wizard;
  }

  // Provides the folder the archives are written to (through operator /) and the User() whose
  // recorded messages and answers the tests read.
  RestoreMachine machine_;
};

TEST_F(ArchiveLoadingTest, ListsEntriesAsUnzipDoesWithTheFirstEntryDecidingEncryption) {
  const fs::path src = machine_ / "src";
  Shell(src, "zip -qr ../zip.vmq plain.txt docs");
  Shell(src, "zip -q -P pw ../zipP.vmq docs/a.txt secret.txt");
  // mixed.vmq starts with the unencrypted plain.txt and then gets two encrypted entries. Its first
  // entry makes it count as unencrypted below.
  Shell(src, "zip -q ../mixed.vmq plain.txt && zip -q -P pw ../mixed.vmq secret.txt docs/a.txt");
  Shell(src,
      "python3 -c \"import zipfile\nwith zipfile.ZipFile('../py.vmq', 'w', "
      "zipfile.ZIP_DEFLATED) as z:\n z.write('docs/a.txt')\n z.writestr('x/y.txt', 'y')\n "
      "z.write('plain.txt')\"");
  {
    zip::TZarvo writer;
    // The suite's own writer, with the password "pw", so its archive must read as encrypted. The
    // braces end the writer before any wizard reads the file.
    core::PrepareZipForBackup(writer, (machine_ / "engine.vmq").string(), "pw");
    writer.SetFilesList(std::vector<std::string>{(src / "plain.txt").string(), (src / "docs/sub/b.txt").string()});
    writer.CompressFiles();
  }

  const struct {
    const char* archive;
    bool encrypted;
  } cases[] = {{"zip.vmq", false},
               {"zipP.vmq", true},
               {"mixed.vmq", false},
               {"py.vmq", false},
               {"engine.vmq", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path archive = machine_ / c.archive;
    auto wizard = Wizard(archive);
    wizard->cbStartClick();
    // gtest streams the message only when the expectation fails, so front() is reached only when
    // there is a message to show.
    EXPECT_TRUE(machine_.User().messages.empty()) << machine_.User().Texts().front();
    // Vector equality makes the wizard list the same names as unzip, in the same order.
    EXPECT_EQ(ListedNames(*wizard), UnzipNames(archive));
    EXPECT_EQ(wizard->ArchiveEncrypted(), c.encrypted);
    EXPECT_EQ(wizard->InnerPages().currentWidget(), &wizard->ParametersPage());
    EXPECT_EQ(wizard->OuterPages().currentWidget(), &wizard->MainPage());
    EXPECT_EQ(wizard->PageTitle().text(), "Restore Parameters");
    // Every row carries its date in the format settings.
    EXPECT_FALSE(wizard->FileCell(1, TfrmSorvane::colDate).isEmpty());
  }
}

TEST_F(ArchiveLoadingTest, UnreadableAndEmptyArchivesKeepTheStartPageWithTheirMessages) {
  WriteFile(machine_ / "text.vmq", "this is not an archive at all, just some words\n");
  Shell(machine_.Temp(),
      "python3 -c \"import zipfile; zipfile.ZipFile('empty.vmq', 'w').close()\"");
  // Info-ZIP writes standard input with ZIP64 records, not knowing its size.
  Shell(machine_.Temp(), "echo x | zip -q zip64.vmq -");
  // A sound archive cut short, as a full disk leaves it.
  Shell(machine_ / "src", "zip -qr ../whole.vmq plain.txt docs");
  const std::string whole = testsupport::ReadFile(machine_ / "whole.vmq");
  // Keeping the first half drops the central directory and end record, which a ZIP file keeps at
  // its end.
  WriteFile(machine_ / "cut.vmq", whole.substr(0, whole.size() / 2));
  // Entries that share one stream, each quoting the next one's header.
  zipbuilder::Save(machine_ / "overlap.vmq", zipbuilder::QuotedChain(3, std::string(9000, 'o')));
  const struct {
    const char* archive;
    std::string message;
  } cases[] = {
      {"text.vmq", "Loading the backup file caused an error: The file \"" +
                       (machine_ / "text.vmq").string() + kNotValid},
      {"empty.vmq", "Loading the backup file caused an error: No files were found in the "
                    "backup file \"" +
                        (machine_ / "empty.vmq").string() + "\""},
      {"missing.vmq", "Loading the backup file caused an error: The file \"" +
                          (machine_ / "missing.vmq").string() + kNotValid},
      // The cause follows where the reader knows it.
      {"zip64.vmq", "Loading the backup file caused an error: The file \"" +
                        (machine_ / "zip64.vmq").string() + kNotValid +
                        "\r\n\r\nZIP64 archives are not supported: the archive uses ZIP64 "
                        "records"},
      {"cut.vmq", "Loading the backup file caused an error: The file \"" +
                      (machine_ / "cut.vmq").string() + kNotValid +
                      "\r\n\r\nThe end of the archive is missing: its directory and end record "
                      "are not in the file"},
      {"overlap.vmq", "Loading the backup file caused an error: The file \"" +
                          (machine_ / "overlap.vmq").string() + kNotValid +
                          "\r\n\r\nEntries of the archive overlap: the data of \"q0.txt\" reach "
                          "into \"q1.txt\" (and 1 more)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // Cleared for each case, so Texts() holds only this archive's message. missing.vmq is never
    // written and gets the plain message with no cause.
    machine_.User().messages.clear();
    auto wizard = Wizard(machine_ / c.archive);
    wizard->cbStartClick();
    // Exactly one message is allowed. The start page stays and no rows are listed.
    EXPECT_EQ(machine_.User().Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(wizard->OuterPages().currentWidget(), &wizard->StartPage());
    EXPECT_EQ(wizard->FileCount(), 0);
  }
}

TEST_F(ArchiveLoadingTest, StartingAgainListsEachFileOnce) {
  Shell(machine_ / "src", "zip -qr ../zip.vmq plain.txt docs");
  auto wizard = Wizard(machine_ / "zip.vmq");
  wizard->cbStartClick();
  const std::vector<std::string> first = ListedNames(*wizard);
  // zip -r also stores folder entries, so the five rows are plain.txt, docs/, docs/a.txt,
  // docs/sub/ and docs/sub/b.txt.
  ASSERT_EQ(first.size(), 5u);
  wizard->cbMainBackClick();
  EXPECT_EQ(wizard->OuterPages().currentWidget(), &wizard->StartPage());
  wizard->cbStartClick();
  // A second start on the same wizard must not append to the rows of the first.
  EXPECT_EQ(ListedNames(*wizard), first);

  // A failed load leaves the list as it was.
  wizard->cbMainBackClick();
  // Eight bytes of text replace the archive, so the next load fails.
  WriteFile(machine_ / "zip.vmq", "gone bad");
  wizard->cbStartClick();
  EXPECT_EQ(ListedNames(*wizard), first);
}

TEST_F(ArchiveLoadingTest, PasswordAndSecurityComeFromTheHistoryOfAnArchivePickedByFile) {
  Shell(machine_ / "src", "zip -q -P Secret ../protected.vmq secret.txt");
  Shell(machine_ / "src", "zip -q ../other.vmq plain.txt");
  const std::string archive = (machine_ / "protected.vmq").string();
  machine_.AddJob("J2", "Secret", true);
  machine_.AddHistory("H1", "J2", archive, "Secret");

  // Picked by file with no job id, the wizard finds the history row for this path and takes the
  // job's password and security flag from it.
  auto picked = Wizard(archive);
  picked->cbStartClick();
  EXPECT_EQ(picked->FJobPassword, "Secret");
  EXPECT_TRUE(picked->FEnhancedSecurity);
  EXPECT_TRUE(picked->ArchiveEncrypted());

  // An archive no history names keeps what the console passed.
  auto unknown = Wizard(machine_ / "other.vmq");
  unknown->FJobPassword = "given";
  unknown->cbStartClick();
  EXPECT_EQ(unknown->FJobPassword, "given");
  EXPECT_FALSE(unknown->FEnhancedSecurity);

  // A history row's archive (a job id given) makes no lookup at all.
  auto fromHistory = Wizard(archive, "J2");
  fromHistory->cbStartClick();
  EXPECT_EQ(fromHistory->FJobPassword, "");
  EXPECT_FALSE(fromHistory->FEnhancedSecurity);
}

TEST_F(ArchiveLoadingTest, AMovedArchiveIsLocatedInItsOldFolderWithoutAHistoryLookup) {
  Shell(machine_ / "src", "zip -q -P Secret ../moved.vmq secret.txt");
  fs::create_directories(machine_ / "old");
  const std::string oldPath = (machine_ / "old/gone.vmq").string();
  machine_.AddJob("J2", "Secret", true);
  machine_.AddHistory("H1", "J2", (machine_ / "moved.vmq").string(), "Secret");

  // Cancelled: the start page stays.
  auto cancelled = Wizard(oldPath, "J2");
  // No fileAnswer is set yet, so the locate prompt brings back no file and the start page stays.
  cancelled->cbStartClick();
  EXPECT_EQ(machine_.User().Texts(),
            std::vector<std::string>{"The selected backup file cannot be located"});
  ASSERT_EQ(machine_.User().filePrompts.size(), 1u);
  const platform::FilePrompt& prompt = machine_.User().filePrompts[0];
  EXPECT_EQ(prompt.title, "Locate the Ostrel Harnet file to restore from");
  EXPECT_EQ(prompt.filter, "Ostrel Harnet|*.vmq");
  // The prompt opens in the missing archive's folder, written with a trailing "/".
  EXPECT_EQ(prompt.initialFolder, (machine_ / "old").string() + "/");
  EXPECT_TRUE(prompt.mustExist);
  EXPECT_EQ(cancelled->OuterPages().currentWidget(), &cancelled->StartPage());

  // Picked: loaded, with the console's password and flag still in force.
  machine_.User().fileAnswer = (machine_ / "moved.vmq").string();
  auto located = Wizard(oldPath, "J2");
  located->FJobPassword = "console";
  located->cbStartClick();
  // The wizard now points at the picked file and loads its single entry. The password stays
  // "console" rather than the history's "Secret", since no lookup was made.
  EXPECT_EQ(located->FBackupFile, (machine_ / "moved.vmq").string());
  EXPECT_EQ(located->FileCount(), 1);
  EXPECT_EQ(located->FJobPassword, "console");
  EXPECT_FALSE(located->FEnhancedSecurity);
  EXPECT_EQ(located->OuterPages().currentWidget(), &located->MainPage());
}

TEST_F(ArchiveLoadingTest, DoubleClickShowsTheRowsFileAndDate) {
  Shell(machine_ / "src", "zip -q ../one.vmq plain.txt");
  auto wizard = Wizard(machine_ / "one.vmq");
  wizard->cbStartClick();
  ASSERT_EQ(wizard->FileCount(), 1);
  // The grid counts rows from 0, so grid row 0 is FileCell row 1.
  wizard->GridFiles().setCurrentCell(0, TfrmSorvane::colFile);
  wizard->gridFilesDblClick();
  ASSERT_EQ(machine_.User().messages.size(), 1u);
  EXPECT_EQ(machine_.User().messages[0].caption, "File Information");
  // The separators are "\n\r" twice, in that order, as the box shows them.
  EXPECT_EQ(machine_.User().messages[0].text,
            "File: plain.txt\n\r\n\rFile Date: " +
                wizard->FileCell(1, TfrmSorvane::colDate).toStdString());
}

}  // namespace
}  // namespace sorvane
