/*
 * Exercises the locate-file dialog against a real job database and two real zip archives that a
 * shell call builds. The fixture zips report.txt into a protected and a plain archive, records two
 * histories and four history-file rows, and then points the dialog at the database. Search types a
 * name and presses the search button the way a user would, and Column reads one column of the
 * result grid. Every answer the user gives comes from the scripted user on machine_, which also
 * records each message and each prompt. The tests cover wildcard matching and row order, how
 * connection and query errors are reported, and restoring one chosen row through password,
 * overwrite and damaged-archive paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/TfrmLocateFile.h"
#include "sorvane/RestoreFixture.h"
#include "support/TestSupport.h"

namespace console {
namespace {

namespace fs = std::filesystem;
using restoretest::RestoreMachine;
using restoretest::Shell;
using testsupport::At;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A history over a real job database: report.txt archived by three runs
// (one of a protected job, into an archive made with zip -P), and other
// files whose names begin or end alike.
class LocateFileTest : public testing::Test {
 protected:
  LocateFileTest() {
    fs::create_directories(machine_ / "src/docs");
    WriteFile(machine_ / "src/docs/report.txt", "the archived report\n");
    // This name differs from report.txt only in letter case. It goes into the protected archive
    // next to report.txt but gets no history row, so it shows that a restore extracts only the
    // entry that was chosen.
    WriteFile(machine_ / "src/docs/Report.txt", "another file of a name in capitals\n");
    // The -P option gives the archive the password Secret, which is the same password that job J2
    // and history H2 carry.
    Shell(machine_ / "src", "zip -q -P Secret ../protected.vmq docs/report.txt docs/Report.txt");
    Shell(machine_ / "src", "zip -q ../plain.vmq docs/report.txt");
    machine_.AddJob("J2", "Secret", false);
    machine_.AddHistory("H1", "J1", (machine_ / "plain.vmq").string());
    machine_.AddHistory("H2", "J2", (machine_ / "protected.vmq").string(), "Secret");
    // The dates decide the order of the results: H2's copy (2022) comes before H1's copy (2021),
    // and the two 2020 rows come last.
    machine_.AddHistoryFile("H1", "docs/", "report.txt", At(2021, 3, 1, 10, 0, 0), 20);
    machine_.AddHistoryFile("H2", "docs/", "report.txt", At(2022, 3, 1, 10, 0, 0), 20);
    // reports.doc and myreport.txt both contain "report", but only reports.doc begins with "rep".
    // This is what the "rep%" search in the first test depends on.
    machine_.AddHistoryFile("H2", "docs/", "reports.doc", At(2020, 3, 1, 10, 0, 0), 20);
    machine_.AddHistoryFile("H2", "docs/", "myreport.txt", At(2020, 3, 1, 10, 0, 0), 20);
    // Each search reads this field, so a test can change it between searches to send the dialog to
    // a different database.
    dialog_.FConnectionString = machine_.Database().ConnectionString();
  }

  // Cell counts rows from 1 here, so row 1 up to ResultCount covers every result.
  std::vector<std::string> Column(int column) {
    std::vector<std::string> cells;
    for (int row = 1; row <= dialog_.ResultCount(); ++row)
      cells.push_back(dialog_.Cell(row, column).toStdString());
    return cells;
  }

  void Search(const std::string& text) {
    dialog_.FileName().setText(QString::fromStdString(text));
    dialog_.cbSearchClick();
  }

  RestoreMachine machine_;
  TfrmLocateFile dialog_;
};

TEST_F(LocateFileTest, SearchesByNameWithThePercentWildcardNewestFirst) {
  // The two report.txt rows come back newest first. The protected 2022 copy comes before the plain
  // 2021 copy, which is why the archive and date columns are expected in that order.
  Search("report.txt");
  EXPECT_EQ(Column(TfrmLocateFile::colFile),
            (std::vector<std::string>{"docs/report.txt", "docs/report.txt"}));
  EXPECT_EQ(Column(TfrmLocateFile::colArchive),
            (std::vector<std::string>{(machine_ / "protected.vmq").string(),
                                      (machine_ / "plain.vmq").string()}));
  EXPECT_EQ(Column(TfrmLocateFile::colDate),
            (std::vector<std::string>{platform::DateTimeToStr(At(2022, 3, 1, 10, 0, 0)),
                                      platform::DateTimeToStr(At(2021, 3, 1, 10, 0, 0))}));
  // The destination starts as the folder the file came from.
  EXPECT_EQ(dialog_.Destination().text(), "docs/");
  // No password is ever held in a cell, not even the hidden one.
  for (int row = 1; row <= dialog_.ResultCount(); ++row)
    EXPECT_TRUE(dialog_.Cell(row, TfrmLocateFile::colPassword).isEmpty());
  EXPECT_TRUE(dialog_.GridHistory().isColumnHidden(TfrmLocateFile::colPassword));

  // "%" matches any tail, so names starting with "rep" are found. That gives both report.txt rows
  // and then reports.doc from 2020, but not myreport.txt.
  Search("rep%");
  EXPECT_EQ(Column(TfrmLocateFile::colFile),
            (std::vector<std::string>{"docs/report.txt", "docs/report.txt", "docs/reports.doc"}));

  // The messages are cleared so that only this search's message is compared.
  machine_.User().messages.clear();
  Search("nothing%");
  EXPECT_EQ(dialog_.ResultCount(), 0);
  // A search that finds nothing leaves the destination as the earlier search set it.
  EXPECT_EQ(dialog_.Destination().text(), "docs/");
  EXPECT_EQ(machine_.User().Texts(),
            std::vector<std::string>{
                "This file is not available in any of the Ostrel Harnet archive files"});

  machine_.User().messages.clear();
  // An empty name is refused with its own message instead of being searched for.
  Search("");
  EXPECT_EQ(machine_.User().Texts(), std::vector<std::string>{"No file name entered"});
}

// "%" is the only wildcard the dialog offers: every other character of the
// typed name, "_" and the backslash too, stands for itself.
TEST_F(LocateFileTest, AnUnderscoreOrABackslashInTheNameMatchesOnlyItself) {
  // Each real name is paired with a look-alike. uAx.txt is what a "_" wildcard would match,
  // U_X.TXT differs only in case, and aXb.txt stands where the backslash is.
  for (const char* name : {"u_x.txt", "uAx.txt", "U_X.TXT", "a\\b.txt", "aXb.txt"})
    machine_.AddHistoryFile("H1", "docs/", name, At(2021, 3, 1, 10, 0, 0), 20);
  // The expected lists show that matching ignores letter case, since "u_x.txt" finds U_X.TXT. They
  // also show that "_" and the backslash never act as wildcards.
  const struct {
    const char* typed;
    std::vector<std::string> found;
  } cases[] = {
      {"u_x.txt", {"docs/U_X.TXT", "docs/u_x.txt"}},
      {"u_%", {"docs/U_X.TXT", "docs/u_x.txt"}},
      {"a\\b.txt", {"docs/a\\b.txt"}},
      {"%\\%", {"docs/a\\b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Search(c.typed);
    std::vector<std::string> found = Column(TfrmLocateFile::colFile);
    // Both names in each result share one date, so the rows are sorted before comparing to keep
    // the check independent of their order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(LocateFileTest, ConnectionAndQueryFailuresAreShown) {
  // none.db does not exist, so the failure happens while connecting and is reported with the
  // connection prefix.
  dialog_.FConnectionString = testsupport::JobConnectionString(machine_ / "none.db");
  Search("report.txt");
  ASSERT_EQ(machine_.User().messages.size(), 1u);
  EXPECT_EQ(
      machine_.User().messages[0].text.rfind("Connecting to the database caused an error: ", 0),
      0u);

  // The Base schema database opens without error, but the search query fails against it, so the
  // error carries the search prefix instead.
  testsupport::TestJobDatabase old(testsupport::TestJobDatabase::Schema::Base);
  dialog_.FConnectionString = old.ConnectionString();
  machine_.User().messages.clear();
  Search("report.txt");
  ASSERT_EQ(machine_.User().messages.size(), 1u);
  EXPECT_EQ(machine_.User().messages[0].text.rfind("Searching the database caused an error: ", 0),
            0u);
}

TEST_F(LocateFileTest, AProtectedVersionIsRestoredAfterAWrongAndThenTheRightPassword) {
  Search("report.txt");
  const fs::path out = machine_ / "out";
  fs::create_directories(out);
  // The folder prompt's answer is queued first, and then browsing makes out the restore
  // destination.
  machine_.User().folderAnswer = out.string();
  dialog_.cbBrowseClick();

  // Cancel abandons the restore without a word.
  dialog_.GridHistory().selectRow(0);
  // No passwords are queued, so the single prompt is cancelled. Nothing is reported and no file is
  // written.
  dialog_.cbRestoreClick();
  EXPECT_EQ(machine_.User().passwordPrompts, 1);
  EXPECT_TRUE(machine_.User().messages.empty());
  EXPECT_FALSE(fs::exists(out / "report.txt"));

  // "secret" fails on letter case alone. "Secret" then succeeds, which brings the count to three
  // prompts in all.
  machine_.User().passwords = {"secret", "Secret"};
  dialog_.cbRestoreClick();
  EXPECT_EQ(machine_.User().passwordPrompts, 3);
  EXPECT_EQ(machine_.User().Texts(),
            (std::vector<std::string>{"Invalid password entered",
                                      "The file has been restored successfully"}));
  // Exactly the chosen entry, by its last name component only.
  EXPECT_EQ(ReadFile(out / "report.txt"), "the archived report\n");
  // Only report.txt appears in out. Neither the docs folder nor Report.txt from the same archive
  // is created.
  EXPECT_EQ(testsupport::FolderNames(out), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(dialog_.Password(), "Secret");

  // The same password again asks nothing; No to the overwrite leaves the
  // file as it is, byte for byte.
  WriteFile(out / "report.txt", "the user's own copy");
  machine_.User().messages.clear();
  machine_.User().answers = {platform::IDNO};
  dialog_.cbRestoreClick();
  // The count stays at 3 because the password kept from the last restore is used again without a
  // prompt.
  EXPECT_EQ(machine_.User().passwordPrompts, 3);
  EXPECT_EQ(machine_.User().Texts(),
            std::vector<std::string>{"The destination file already exists. Overwrite the file "
                                     "with the version in the selected backup?"});
  EXPECT_EQ(ReadFile(out / "report.txt"), "the user's own copy");

  // Yes replaces it with the archived version.
  machine_.User().messages.clear();
  machine_.User().answers = {platform::IDYES};
  dialog_.cbRestoreClick();
  EXPECT_EQ(ReadFile(out / "report.txt"), "the archived report\n");
}

TEST_F(LocateFileTest, AFailedRestoreLeavesTheExistingFileAndSaysWhy) {
  // The archive's entry is damaged: its data no longer fits its CRC.
  Search("report.txt");
  const fs::path out = machine_ / "out";
  fs::create_directories(out);
  WriteFile(out / "report.txt", "the user's own copy");
  machine_.User().folderAnswer = out.string();
  dialog_.cbBrowseClick();
  // The archive is edited in place. The find asserts that the text is stored readably, so changing
  // its first letter damages the data without changing the archive's layout.
  std::string archive = ReadFile(machine_ / "plain.vmq");
  const auto at = archive.find("the archived report");
  ASSERT_NE(at, std::string::npos);
  archive[at] = 'T';
  WriteFile(machine_ / "plain.vmq", archive);

  // Row 1 is the older row from the plain archive, which is the one damaged here.
  dialog_.GridHistory().selectRow(1);
  // Yes answers the overwrite question. That question is message 0 and the error is message 1.
  machine_.User().answers = {platform::IDYES};
  dialog_.cbRestoreClick();
  ASSERT_EQ(machine_.User().messages.size(), 2u);
  // The cause follows the texts: the data no longer fit their CRC.
  const std::string& shown = machine_.User().messages[1].text;
  // The cause is nested inside two prefixes, one from the dialog and one from the restore step.
  // Only the start of the text is compared, since the rest of the CRC report may vary.
  EXPECT_EQ(shown.rfind(
                "Restoring the file caused an error: Restoring file caused an error: bad CRC ", 0),
            0u)
      << shown;
  // The user's copy survives the failed extraction, and no other file is left behind in out.
  EXPECT_EQ(ReadFile(out / "report.txt"), "the user's own copy");
  EXPECT_EQ(testsupport::FolderNames(out), std::vector<std::string>{"report.txt"});
}

}  // namespace
}  // namespace console
