// Field limits hold what the user types; values the program sets (a chosen
// folder, a stored job) are kept whole through the pages and a Save.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmFolder;
using kestrin::TfrmKestrin;
using kestrin::Wizard;

class LongValuesTest : public KestrinFixture {
 protected:
  // A folder whose path has length characters.
  fs::path LongFolder(std::size_t length) {
    fs::path path = home_.path();
    while (path.string().size() + 1 < length) {
      const std::size_t room = length - path.string().size() - 1;
      path /= std::string(std::min<std::size_t>(room, 100), 'f');
    }
    fs::create_directories(path);
    EXPECT_EQ(path.string().size(), length);
    return path;
  }
  std::string Stored(const std::string& sql) {
    const std::string out = SqliteOut(sql);
    return out.empty() ? out : out.substr(0, out.size() - 1);
  }
};

// A folder of 307 characters, chosen in the folder dialog or in the shell's
// selection and then opened with Modify Folder, reaches the grid and the
// database whole.
TEST_F(LongValuesTest, AFolderOf307CharactersIsListedAndStoredWhole) {
  const std::string folder = LongFolder(307).string();
  const std::string other = LongFolder(280).string();
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.show();
  C<QLineEdit>(window, "edtJobName")->setText("Long");

  user_->ChooseFolder(folder);
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.AddFolderActionExecute(); },
      [&](TfrmFolder& dialog) {
        EXPECT_EQ(dialog.edtFolder()->text().toStdString(), folder);
        dialog.cbOk()->click();
      }));
  window.AddFileList(std::vector<std::string>{other});
  auto* grid = C<QTableWidget>(window, "gridFolders");
  grid->selectRow(1);
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.ModifyFolderExecute(); },
      [&](TfrmFolder& dialog) {
        EXPECT_EQ(dialog.edtFolder()->text().toStdString(), other);
        QTest::keyClicks(dialog.edtInclude(), "txt");
        dialog.cbOk()->click();
      }));
  EXPECT_EQ(TfrmKestrin::Cell(grid, 1, 1).toStdString(), folder);
  EXPECT_EQ(TfrmKestrin::Cell(grid, 1, 2).toStdString(), other);

  window.SaveJob();
  EXPECT_EQ(
      Stored("SELECT Folder || '|' || ifnull(Include, '') FROM JobFolders ORDER BY FolderId;"),
      folder + "|\n" + other + "|txt");
}

// A stored job whose values are longer than their fields take is shown and
// saved back whole by a plain Save.
TEST_F(LongValuesTest, OverLongStoredValuesSurviveAPlainSave) {
  const std::string name(70, 'N');
  const std::string prefix(60, 'P');
  const std::string path = "/" + std::string(300, 'd') + "/";
  const std::string reuse(40, 'R');
  const std::string description(300, 'D');
  const std::string include(300, 'i');
  Sqlite(
      "INSERT INTO BackupJobs (JobId, Created, Active, JobName, Description, FileName, Path, "
      "SchedType, SchedCount, NextRun, MaintType, MaintFileNme, MaintExecute, MaintInterval, "
      "Protected, Enhanced) VALUES ('J1', '2024-01-01 00:00:00', 0, '" +
      name + "', '" + description + "', '" + prefix + "', '" + path +
      "', 1, 1, '2030-01-01 00:00:00', 'Reuse', '" + reuse +
      "', 'After', -1, 0, 0);"
      "INSERT INTO JobFolders (JobId, Folder, Include) VALUES ('J1', '/data', '" +
      include + "');");
  TfrmKestrin window;
  window.show();
  StartEditing(window, "J1");
  EXPECT_EQ(C<QLineEdit>(window, "edtJobName")->text().size(), 70);
  // The folder dialog opened on the stored row keeps its lists whole too.
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.ModifyFolderExecute(); },
      [](TfrmFolder& dialog) { dialog.cbOk()->click(); }));
  while (window.ActivePage() != TfrmKestrin::pgSummary) {
    ASSERT_TRUE(C<ui::TBitmapButton>(window, "cbMainNext")->ButtonIsEnabled())
        << window.ActivePage();
    window.cbMainNextClick();
  }
  C<ui::TBitmapButton>(window, "cbSave")->click();
  ASSERT_TRUE(C<QWidget>(window, "tsFinish")->isVisible());
  EXPECT_EQ(Stored("SELECT JobName FROM BackupJobs"), name);
  EXPECT_EQ(Stored("SELECT FileName FROM BackupJobs"), prefix);
  EXPECT_EQ(Stored("SELECT Path FROM BackupJobs"), path);
  EXPECT_EQ(Stored("SELECT MaintFileNme FROM BackupJobs"), reuse);
  EXPECT_EQ(Stored("SELECT Description FROM BackupJobs"), description);
  EXPECT_EQ(Stored("SELECT Include FROM JobFolders"), include);
}

// What the user types or pastes is held to each field's limit, an
// over-long stored value can be shortened but not lengthened, and the
// description stays one line.
TEST_F(LongValuesTest, TypedAndPastedTextIsHeldToTheFieldsLimit) {
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.show();
  // The reuse name takes typing only with its choice, which a loaded job
  // brings.
  C<QRadioButton>(window, "rbUseExisting")->setChecked(true);
  struct Case {
    const char* what;
    const char* field;
    int limit;
  };
  const Case cases[] = {
      {"job name", "edtJobName", 50},
      {"prefix", "edtBackupFilename", 50},
      {"reuse name", "edtReuseFileNme", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* edit = C<QLineEdit>(window, c.field);
    edit->clear();
    QTest::keyClicks(edit, QString(c.limit + 5, QLatin1Char('a')));
    EXPECT_EQ(edit->text().size(), c.limit) << "typed";
    edit->clear();
    QTest::keyClicks(edit, "cd");
    edit->home(false);
    QApplication::clipboard()->setText(QString(c.limit + 2, QLatin1Char('b')));
    edit->paste();
    EXPECT_EQ(edit->text(), QString(c.limit - 2, QLatin1Char('b')) + "cd") << "pasted";
    edit->paste();
    EXPECT_EQ(edit->text(), QString(c.limit - 2, QLatin1Char('b')) + "cd") << "pasted when full";

    edit->setText(QString(c.limit + 10, QLatin1Char('s')));
    EXPECT_EQ(edit->text().size(), c.limit + 10) << "set by the program";
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text().size(), c.limit + 10) << "typed into a stored value";
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text().size(), c.limit + 8) << "shortened";
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text().size(), c.limit + 8) << "typed into a shortened stored value";
  }

  auto* memo = C<QPlainTextEdit>(window, "memoDescription");
  window.cbStartClick();
  memo->setFocus();
  QTest::keyClicks(memo, QString(300, QLatin1Char('a')));
  EXPECT_EQ(memo->toPlainText().size(), 255);
  memo->clear();
  QTest::keyClicks(memo, "one");
  QTest::keyClick(memo, Qt::Key_Return);
  QApplication::clipboard()->setText("two\nthree\r\nfour");
  memo->paste();
  EXPECT_EQ(memo->toPlainText(), "onetwo three four");
  QApplication::clipboard()->setText(QString(300, QLatin1Char('p')));
  memo->paste();
  EXPECT_EQ(memo->toPlainText().size(), 255);
  EXPECT_TRUE(memo->toPlainText().startsWith("onetwo three four"));
  memo->setPlainText(QString(300, QLatin1Char('s')));
  EXPECT_EQ(memo->toPlainText().size(), 300) << "set by the program";
  QTest::keyClicks(memo, "x");
  EXPECT_EQ(memo->toPlainText().size(), 300) << "typed into a stored value";

  // The include and exclude lists of the folder dialog.
  user_->ChooseFolder(home_.path().string());
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.AddFolderActionExecute(); },
      [](TfrmFolder& dialog) {
        QTest::keyClicks(dialog.edtInclude(), QString(260, QLatin1Char('i')));
        EXPECT_EQ(dialog.edtInclude()->text().size(), 255);
        dialog.cbCancel()->click();
      }));
}

}  // namespace
}  // namespace kestrintest
