// The folder list's commands as a user runs them: the folder selection is
// answered by the script, the folder dialog is filled in and closed with its
// buttons, and what ends in the job database is read back with sqlite3.
#include <QTimer>
#include <functional>

#include "kestrin/TfrmFolder.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmFolder;
using kestrin::TfrmKestrin;
using kestrin::Wizard;
using testsupport::PromptKind;

// A row of the folder grid as it shows.
struct FolderRow {
  QString folder;
  QString include;
  QString exclude;
  QString id;
  // The defaulted comparison lets EXPECT_EQ compare whole grids row by row.
  bool operator==(const FolderRow&) const = default;
};

// gtest calls this to print rows in failure messages instead of raw bytes.
void PrintTo(const FolderRow& row, std::ostream* out) {
  *out << "{" << row.folder.toStdString() << ", " << row.include.toStdString() << ", "
       << row.exclude.toStdString() << ", " << row.id.toStdString() << "}";
}

class ListCommandsTest : public KestrinFixture {
 public:
  using KestrinFixture::user_;

  // Folders a, b and c exist under home, so every folder choice names a real directory.
  void SetUp() override {
    KestrinFixture::SetUp();
    for (const char* name : {"a", "b", "c"}) fs::create_directories(home_ / name);
  }

  // The full path of one of the test's folders.
  QString Path(const char* name) const { return QString::fromStdString(PathText(name)); }
  std::string PathText(const char* name) const { return (home_ / name).string(); }

  // Reads data rows 1 up to DataRows with columns 1 to 4, in the order FolderRow keeps them.
  static std::vector<FolderRow> Grid(TfrmKestrin& window) {
    auto* grid = Child<QTableWidget>(window, "gridFolders");
    std::vector<FolderRow> rows;
    for (int row = 1; row <= TfrmKestrin::DataRows(grid); ++row)
      rows.push_back({TfrmKestrin::Cell(grid, 1, row), TfrmKestrin::Cell(grid, 2, row),
                      TfrmKestrin::Cell(grid, 3, row), TfrmKestrin::Cell(grid, 4, row)});
    return rows;
  }

  // quote() prints NULL for Null and 'text' for text, so a Null list and an empty one differ;
  // sqlite3 joins the columns with "|".
  std::string StoredFolders() {
    return SqliteOut(
        "SELECT FolderId, JobId, Folder, quote(Include), quote(Exclude) FROM JobFolders ORDER BY "
        "FolderId;");
  }
};

// Types the lists and presses OK.
DialogAction TypeListsAndOk(QString include, QString exclude) {
  // Captures the lists by value because the returned action runs after this function has returned.
  return [include, exclude](TfrmFolder& dialog) {
    dialog.edtInclude()->setText(include);
    dialog.edtExclude()->setText(exclude);
    dialog.cbOk()->click();
  };
}

// A folder row as stored: its id, the test's folder, the lists (nullptr: Null).
struct StoredFolder {
  int id;
  const char* name;
  const char* include;
  const char* exclude;
};
// A row of the grid as expected: the test's folder, the lists, the id cell.
struct GridRow {
  const char* name;
  const char* include;
  const char* exclude;
  const char* id;
};

// Each case clears the tables, stores job J1 and its folders, opens J1 for editing, runs act, and
// checks the grid. It then saves or cancels and compares the stored JobFolders rows.
TEST_F(ListCommandsTest, FolderCommandsLeaveTheGridAndTheRowsTheyShould) {
  struct Case {
    const char* name;
    std::vector<StoredFolder> stored;  // the folders of job J1 before
    std::function<void(ListCommandsTest&, TfrmKestrin&)> act;
    std::vector<GridRow> grid;
    bool cancel;                      // Cancel instead of Save at the end
    std::vector<StoredFolder> after;  // the folders stored at the end
  };
  const Case cases[] = {
      {"add",
       {},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         // The folder answer is queued before the command asks for it.
         t.user_->ChooseFolder(t.Path("a").toStdString());
         EXPECT_TRUE(WithFolderDialog(
             w, [&] { w.AddFolderActionExecute(); }, TypeListsAndOk("doc,txt", "")));
       },
       {{"a", "doc,txt", "", "New"}},
       false,
       {{1, "a", "doc,txt", nullptr}}},
      {"add with the folder choice cancelled",
       {{4, "b", nullptr, nullptr}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         t.user_->Cancel(PromptKind::Folder);
         // With the folder choice cancelled, the dialog never shows and the stored row for b stays
         // as it was.
         EXPECT_FALSE(WithFolderDialog(
             w, [&] { w.AddFolderActionExecute(); }, TypeListsAndOk("x", "")));
       },
       {{"b", "", "", "4"}},
       false,
       {{4, "b", nullptr, nullptr}}},
      {"modify on the empty row adds a new folder",
       {},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         t.user_->ChooseFolder(t.Path("c").toStdString());
         EXPECT_TRUE(WithFolderDialog(
             w, [&] { w.ModifyFolderExecute(); },
             [](TfrmFolder& d) {
               // Modify with no row picked falls back to adding, so Browse picks c for a new row.
               d.cbBrowse()->click();
               TypeListsAndOk("", "tmp")(d);
             }));
       },
       {{"c", "", "tmp", "New"}},
       false,
       {{1, "c", nullptr, "tmp"}}},
      {"modify with a new path rewrites the row in place",
       {{7, "a", "doc", nullptr}, {8, "b", nullptr, nullptr}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         t.user_->ChooseFolder(t.Path("c").toStdString());
         // The first data row, a (id 7), is picked; the dialog opens with its lists, and Browse
         // with c then keeps id 7.
         Child<QTableWidget>(w, "gridFolders")->selectRow(0);
         EXPECT_TRUE(WithFolderDialog(
             w, [&] { w.ModifyFolderExecute(); },
             [](TfrmFolder& d) {
               EXPECT_EQ(d.edtInclude()->text(), "doc");
               d.cbBrowse()->click();
               TypeListsAndOk("txt", "")(d);
             }));
       },
       {{"c", "txt", "", "7"}, {"b", "", "", "8"}},
       false,
       {{7, "c", "txt", nullptr}, {8, "b", nullptr, nullptr}}},
      {"modify with the folder choice cancelled changes nothing",
       {{7, "a", "doc", nullptr}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         t.user_->Cancel(PromptKind::Folder);
         EXPECT_TRUE(WithFolderDialog(
             w, [&] { w.ModifyFolderExecute(); },
             [](TfrmFolder& d) {
               d.edtInclude()->setText("changed");
               d.cbBrowse()->click();
               // Cancelling Browse closes the dialog, so "changed" never reaches the grid.
               EXPECT_FALSE(d.isVisible());
             }));
       },
       {{"a", "doc", "", "7"}},
       false,
       {{7, "a", "doc", nullptr}}},
      {"adding a listed folder keeps its stored row",
       {{7, "a", "doc", "tmp"}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         t.user_->ChooseFolder(t.Path("a").toStdString());
         EXPECT_TRUE(WithFolderDialog(
             w, [&] { w.AddFolderActionExecute(); }, TypeListsAndOk("rtf", "")));
       },
       {{"a", "rtf", "", "7"}},
       false,
       {{7, "a", "rtf", nullptr}}},
      {"adding a listed folder with both lists emptied clears them",
       {{7, "a", "doc", "tmp"}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         t.user_->ChooseFolder(t.Path("a").toStdString());
         EXPECT_TRUE(WithFolderDialog(
             w, [&] { w.AddFolderActionExecute(); }, TypeListsAndOk("", "")));
       },
       {{"a", "", "", "7"}},
       false,
       {{7, "a", nullptr, nullptr}}},
      {"a selection naming a listed folder leaves its row",
       {{7, "a", "doc", "tmp"}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         // A path already listed keeps its stored lists and id; only b is added, and it is stored
         // with the next id, 8.
         w.AddFileList(
             std::vector<std::string>{t.Path("a").toStdString(), t.Path("b").toStdString()});
       },
       {{"a", "doc", "tmp", "7"}, {"b", "", "", "New"}},
       false,
       {{7, "a", "doc", "tmp"}, {8, "b", nullptr, nullptr}}},
      {"delete then Cancel stays deleted",
       {{7, "a", nullptr, nullptr}, {8, "b", nullptr, nullptr}},
       [](ListCommandsTest& t, TfrmKestrin& w) {
         // Yes is queued for the question the delete asks; row index 1 selects b, the second
         // folder.
         t.user_->Answer(platform::IDYES);
         Child<QTableWidget>(w, "gridFolders")->selectRow(1);
         w.DeleteFoldersExecute();
       },
       {{"a", "", "", "7"}},
       true,
       {{7, "a", nullptr, nullptr}}},
  };
  // Turns a null list into NULL and any other into a single-quoted literal, matching both the
  // INSERT syntax and what quote() prints; "doc" becomes 'doc'.
  auto literal = [](const char* text) {
    return text == nullptr ? std::string("NULL") : "'" + std::string(text) + "'";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing sqlite_sequence restarts the JobFolders ids, so the add cases get id 1 again rather
    // than carrying on from earlier cases.
    Sqlite(
        "DELETE FROM BackupJobs; DELETE FROM JobFolders;"
        "DELETE FROM sqlite_sequence WHERE name = 'JobFolders';"
        "INSERT INTO BackupJobs (JobId, JobName, FileName, MaintType, MaintExecute, "
        "MaintInterval) VALUES ('J1', 'Job', 'JOB', 'Manual', 'After', -1);");
    for (const StoredFolder& folder : c.stored)
      Sqlite("INSERT INTO JobFolders (FolderId, JobId, Folder, Include, Exclude) VALUES (" +
             std::to_string(folder.id) + ", 'J1', " + literal(PathText(folder.name).c_str()) +
             ", " + literal(folder.include) + ", " + literal(folder.exclude) + ");");
    // The shared wizard state is reset and the settings reloaded for each case, so nothing from
    // the previous case's window carries over.
    Wizard() = kestrin::TWizardState{};
    Wizard().WizardSettings = core::LoadRegInfo();
    TfrmKestrin window;
    window.show();
    StartEditing(window, "J1");
    c.act(*this, window);

    std::vector<FolderRow> grid;
    for (const GridRow& row : c.grid)
      grid.push_back({Path(row.name), row.include, row.exclude, row.id});
    EXPECT_EQ(Grid(window), grid);

    // The delete case cancels, yet its row stays deleted.
    if (c.cancel)
      window.reject();
    else
      window.SaveJob();
    std::string after;
    for (const StoredFolder& folder : c.after)
      after += std::to_string(folder.id) + "|J1|" + PathText(folder.name) + "|" +
               literal(folder.include) + "|" + literal(folder.exclude) + "\n";
    EXPECT_EQ(StoredFolders(), after);
    // Each queued answer must have been used; clearing the prompt log gives the next case a fresh
    // start.
    EXPECT_EQ(user_->Unanswered(), 0u);
    user_->ClearPrompts();
  }
}

// Two folder selections in one dialog: the second starts where the first
// ended; the lists reach the grid exactly as typed.
TEST_F(ListCommandsTest, TheFolderDialogRemembersItsFolderAndKeepsTheListsAsTyped) {
  // The job id is set without edit mode, and no J1 row is stored.
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.show();
  // Two answers are queued: the first for the Add command's folder choice, the second for Browse
  // inside the dialog.
  user_->ChooseFolder(Path("a").toStdString()).ChooseFolder(Path("b").toStdString());
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.AddFolderActionExecute(); },
      [](TfrmFolder& d) {
        d.cbBrowse()->click();
        TypeListsAndOk(" .doc, txt ", "a b")(d);
      }));
  const std::vector<testsupport::Prompt> prompts = user_->Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].kind, PromptKind::Folder);
  // The first choice may not create a new folder, and the second starts in a, where the first
  // ended.
  EXPECT_FALSE(prompts[0].folder.allowNew);
  EXPECT_EQ(prompts[1].folder.startFolder, Path("a").toStdString());
  // The lists come through untrimmed, leading and trailing blanks included.
  EXPECT_EQ(Grid(window), (std::vector<FolderRow>{{Path("b"), " .doc, txt ", "a b", "New"}}));
}

// Add Files: the chosen files in their order, each listed once, the same
// path in another letter case twice.
TEST_F(ListCommandsTest, AddFilesListsEachChosenFileOnce) {
  // one.txt and One.txt are separate files, and both are listed.
  for (const char* name : {"one.txt", "One.txt", "two.txt"})
    testsupport::WriteFile(home_ / "a" / name, "x");
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  const std::string folder = Path("a").toStdString() + "/";
  // The second choice repeats one.txt, which must not be listed again.
  user_->ChooseFiles({folder + "two.txt", folder + "one.txt"})
      .ChooseFiles({folder + "one.txt", folder + "One.txt"});
  window.AddFileActionExecute();
  window.AddFileActionExecute();
  auto* grid = Child<QTableWidget>(window, "gridFiles");
  std::vector<std::string> listed;
  for (int row = 1; row <= TfrmKestrin::DataRows(grid); ++row)
    listed.push_back((TfrmKestrin::Cell(grid, 2, row) + TfrmKestrin::Cell(grid, 1, row) + "|" +
                      TfrmKestrin::Cell(grid, 3, row))
                         .toStdString());
  EXPECT_EQ(listed, (std::vector<std::string>{folder + "two.txt|New", folder + "one.txt|New",
                                              folder + "One.txt|New"}));
  // The file choice allows only files that exist.
  EXPECT_TRUE(user_->Prompts()[0].file.mustExist);
}

}  // namespace
}  // namespace kestrintest
