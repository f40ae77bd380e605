/*
 * Tests the log viewing windows. LogLineColour decides which lines are coloured. TfrmViewLog reads
 * a live or saved log once, reports a missing file and then deletes itself, and saves a copy
 * through an overwrite question with a failure path. TfrmSelectLogFile lists, opens and deletes
 * older console logs, and paths that are not UTF-8 are also covered. The fixture makes a Logging
 * folder under the database folder. OpenLog creates a TLogObject there, and OpenViewer sets a
 * viewer's fields before showing it. The viewer is held in a QPointer, which becomes null once the
 * window deletes itself, so the tests can see that it was freed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "console/TfrmMain.h"
#include "console/TfrmSelectLogFile.h"
#include "console/TfrmViewLog.h"
#include "core/LogObject.h"
#include "platform/TextUtils.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

namespace fs = std::filesystem;
using console::LineColour;

TEST(LogLines, OnlyTheWritersErrorAndWarningLinesAreColoured) {
  // A line is coloured only when it starts with "<E> " or "<W> ". "<E>x" without the space, a bare
  // or embedded E or W, other tags and an empty string all stay uncoloured.
  const std::vector<std::pair<QString, LineColour>> cases = {
      {QStringLiteral("<E> 1/1/2026 Error: x"), LineColour::Red},
      {QStringLiteral("<W> 1/1/2026 Warning: y"), LineColour::Yellow},
      {QStringLiteral("aEx"), LineColour::None},
      {QStringLiteral("xWy"), LineColour::None},
      {QStringLiteral("REAL error? no"), LineColour::None},
      {QStringLiteral("<E>x"), LineColour::None},
      {QStringLiteral("<T> 1/1/2026 Trace: z"), LineColour::None},
      {QStringLiteral("<U> 1/1/2026 note"), LineColour::None},
      {QStringLiteral("E"), LineColour::None},
      {QStringLiteral("xE"), LineColour::None},
      {QString(), LineColour::None},
  };
  for (const auto& [line, colour] : cases) {
    EXPECT_EQ(console::LogLineColour(line), colour) << line.toStdString();
  }
}

class LogsTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    fs::create_directories(folder_);
  }
  // The log is created at level 3 in the test folder, with a trailing slash on the folder path.
  std::unique_ptr<core::TLogObject> OpenLog(const std::string& prefix = core::kConsoleLogPrefix) {
    return std::make_unique<core::TLogObject>(prefix, folder_.string() + "/", 3, 0,
                                              core::kConsoleLogTitle);
  }
  // A viewer as its openers make it; it frees itself.
  QPointer<console::TfrmViewLog> OpenViewer(core::TLogObject* log, bool current,
                                            const std::string& file = {}) {
    // The viewer has no parent and frees itself, so only a QPointer to it is returned.
    auto* viewer = new console::TfrmViewLog();
    viewer->FLog = log;
    viewer->FCurrentLog = current;
    viewer->FFileName = file;
    viewer->show();
    // Processing events lets the loading that happens on show run before the caller looks at the
    // grid.
    QApplication::processEvents();
    return viewer;
  }
  static QStringList Lines(const console::TfrmViewLog& viewer) {
    QStringList lines;
    for (int row = 0; row < viewer.gridLogFile->rowCount(); ++row) {
      lines << viewer.gridLogFile->item(row, 0)->text();
    }
    return lines;
  }

  fs::path folder_ = db_.Folder() / "Logging";
};

TEST_F(LogsTest, TheLiveLogIsReadOnceAndGoesOnAfterwards) {
  std::unique_ptr<core::TLogObject> log = OpenLog();
  log->AddToLog(core::kLogError, "Error: something broke");
  log->AddToLog(core::kLogWarning, "Warning: something odd");
  QPointer<console::TfrmViewLog> viewer = OpenViewer(log.get(), true);
  ASSERT_TRUE(viewer);
  const QStringList shown = Lines(*viewer);
  // The first line is the title that the log writes when it is created.
  EXPECT_EQ(shown.front(), QStringLiteral("Ostrel Harnet log file"));
  EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("Error: something broke")));
  viewer->resize(900, 400);
  SaveScreenshot(*viewer, "log-viewer");
  // This line reaches the file but not the viewer, which proves the viewer read the log once when
  // it was shown.
  log->AddToLog(core::kLogTrace, "Trace: a later line");
  QApplication::processEvents();
  EXPECT_EQ(Lines(*viewer), shown);
  EXPECT_NE(testsupport::ReadFile(log->FileName()).find("Trace: a later line"), std::string::npos);
  viewer->Exit1->trigger();
  QApplication::processEvents();
  // The posted deferred deletes are run so that a deleteLater done by the viewer takes effect and
  // the QPointer becomes null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(viewer);
}

TEST_F(LogsTest, AFileThatIsGoneIsReportedAndTheViewerFreesItself) {
  std::unique_ptr<core::TLogObject> log = OpenLog();
  // gone.log was never written, so loading fails while the viewer is shown.
  QPointer<console::TfrmViewLog> viewer =
      OpenViewer(log.get(), false, (folder_ / "gone.log").string());
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(viewer);
  ASSERT_EQ(user_->Texts().size(), 1u);
  EXPECT_EQ(Messages()[0].text.rfind("Unable to load the log file: ", 0), 0u);
  // The failure is shown as an error box with only an OK button. It is also written to the console
  // log.
  EXPECT_EQ(FlagsOf(Messages()[0]), platform::MB_OK | platform::MB_ICONERROR);
  EXPECT_NE(
      testsupport::ReadFile(log->FileName()).find("Error: Loading the log file caused an error: "),
      std::string::npos);
  // Without a console log the live log cannot be shown.
  QPointer<console::TfrmViewLog> none = OpenViewer(nullptr, true);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(none);
  EXPECT_EQ(user_->Texts().back(), "Unable to load the log file: Log file object not valid.");
}

TEST_F(LogsTest, SaveAsCopiesTheLinesAndNeverLosesTheFileItReplaces) {
  const fs::path source = folder_ / "run.log";
  testsupport::WriteFile(source, "<T> one\n<E> two\n");
  QPointer<console::TfrmViewLog> viewer = OpenViewer(nullptr, false, source.string());
  ASSERT_TRUE(viewer);
  const fs::path target = folder_ / "copy.log";
  testsupport::WriteFile(target, "the old copy\n");

  // Answered No: nothing written.
  user_->ChooseFile(target.string());
  user_->Answer(platform::IDNO);
  viewer->SaveAs1Click();
  EXPECT_EQ(testsupport::ReadFile(target), "the old copy\n");
  ASSERT_EQ(FilePrompts().size(), 1u);
  EXPECT_EQ(FilePrompts()[0].title, "Select File");
  EXPECT_EQ(FilePrompts()[0].filter, "Ostrel Log File|*.log");
  // New names are allowed, which the last step below relies on.
  EXPECT_FALSE(FilePrompts()[0].mustExist);
  EXPECT_EQ(user_->Texts().back(), "Selected file already exists. Overwrite the file?");

  // The write fails after the question: the old copy stays byte for byte.
  viewer->FWriteFile = [](const std::string&, std::string_view) {
    throw platform::Exception("No space left on device");
  };
  user_->ChooseFile(target.string());
  user_->Answer(platform::IDYES);
  viewer->SaveAs1Click();
  EXPECT_EQ(testsupport::ReadFile(target), "the old copy\n");
  EXPECT_EQ(user_->Texts().back(),
            "Unable to save the log file to the selected file: No space "
            "left on device.  The file may be open");

  // The real write replaces it.
  viewer->FWriteFile = console::TfrmViewLog().FWriteFile;
  user_->ChooseFile(target.string());
  user_->Answer(platform::IDYES);
  viewer->SaveAs1Click();
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(source));
  EXPECT_EQ(user_->Texts().back(), "Log file successfully saved");

  // A new name gets the extension and no question.
  const std::size_t questions = user_->Texts().size();
  user_->ChooseFile((folder_ / "fresh").string());
  viewer->SaveAs1Click();
  EXPECT_EQ(testsupport::ReadFile(folder_ / "fresh.log"), testsupport::ReadFile(source));
  EXPECT_EQ(user_->Texts().size(), questions + 1);
  viewer->close();
}

TEST_F(LogsTest, TheListShowsOlderConsoleLogsAndDeletesWhatIsNotInUse) {
  std::unique_ptr<core::TLogObject> live = OpenLog();
  const std::string older1 = (folder_ / "HarnetConsole(01-02-26 09-00-00 am).log").string();
  const std::string older2 = (folder_ / "HarnetConsole(01-03-26 09-00-00 am).log").string();
  testsupport::WriteFile(older1, "<T> first\n");
  testsupport::WriteFile(older2, "<E> second\n");
  // These logs have another prefix, and the name added after them differs only in letter case.
  // None of them is listed.
  for (int i = 0; i < 5; ++i) {
    testsupport::WriteFile(
        folder_ / ("OstrelBackupHistory(01-0" + std::to_string(i + 1) + "-26 09-00-00 am).log"),
        "run\n");
  }
  testsupport::WriteFile(folder_ / "harnetconsole(01-04-26 09-00-00 am).log", "other case\n");
  console::TfrmSelectLogFile dialog;
  dialog.FLog = live.get();
  dialog.FFolder = folder_.string() + "/";
  // The live console log's own file is excluded from the list.
  dialog.FExcludeName = fs::path(live->FileName()).filename().string();
  dialog.setWindowTitle(QStringLiteral("Select Console Log File to view"));
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.Rows(),
            (QStringList{QString::fromStdString(older1), QString::fromStdString(older2)}));
  SaveScreenshot(dialog, "log-file-list");

  // A range cannot be opened.
  dialog.gridLogFiles->selectAll();
  dialog.OpenSelectedLogExecute();
  EXPECT_EQ(user_->Texts().back(), "Only 1 log file can be selected for viewing at a time");

  // One opens in a viewer; a vanished one is reported.
  dialog.gridLogFiles->clearSelection();
  dialog.gridLogFiles->selectRow(0);
  dialog.OpenSelectedLogExecute();
  QApplication::processEvents();
  bool viewerOpen = false;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowTitle() == QString::fromStdString("Log File: " + older1)) {
      viewerOpen = true;
      window->close();
    }
  }
  EXPECT_TRUE(viewerOpen);
  // The file is removed while its row stays listed, and then written again so the delete step has
  // it to remove.
  fs::remove(older2);
  dialog.gridLogFiles->selectRow(1);
  dialog.OpenSelectedLogExecute();
  EXPECT_EQ(user_->Texts().back(), "The selected file cannot be found.");
  testsupport::WriteFile(older2, "<E> second\n");

  // A log another console holds open stays; the others go; one error.
  auto held =
      std::make_unique<core::TLogObject>("HarnetConsole2", folder_.string() + "/", 3, 0, "");
  const int heldRow = dialog.gridLogFiles->rowCount();
  dialog.gridLogFiles->insertRow(heldRow);
  dialog.gridLogFiles->setItem(heldRow, 0,
                               new QTableWidgetItem(QString::fromStdString(held->FileName())));
  dialog.gridLogFiles->selectAll();
  const std::size_t before = user_->Texts().size();
  // Yes answers the delete question. The two new texts are that question and a single summary
  // error for the held file.
  user_->Answer(platform::IDYES);
  dialog.cbDeleteSelectedClick();
  EXPECT_EQ(user_->Texts().size(), before + 2);
  EXPECT_EQ(user_->Texts().back(), "Errors were encounter deleting the selected file(s)");
  EXPECT_FALSE(fs::exists(older1));
  EXPECT_FALSE(fs::exists(older2));
  EXPECT_TRUE(fs::exists(held->FileName()));
  // Only the row whose file could not be deleted stays listed.
  EXPECT_EQ(dialog.Rows(), (QStringList{QString::fromStdString(held->FileName())}));
  // Once the log object is released, the file it held can be deleted.
  held.reset();
  EXPECT_TRUE(core::DeleteLogFile(fs::path(dialog.Rows().front().toStdString())));
}

// A log chosen in the console's list opens in front, as the active window,
// and takes the user's input while the list stays open for the next choice;
// only the console waits for the list. (A list modal to the whole program
// blocks the viewer: the window manager leaves a blocked window behind the
// console, and its clicks go nowhere until the list is closed.)
TEST_F(LogsTest, AViewerOpenedFromTheConsolesListIsActiveAndTakesInputAtOnce) {
  const std::string older = (folder_ / "HarnetConsole(an older run).log").string();
  testsupport::WriteFile(older, "<T> first\n<T> second\n<T> third\n");
  std::unique_ptr<console::TfrmMain> form = Started();
  form->show();
  // A click as the window system delivers it, which a blocked window refuses.
  const auto click = [](QWidget& window, QWidget& control, QPoint at) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, control.mapTo(&window, at));
    QApplication::processEvents();
  };
  QPointer<console::TfrmViewLog> viewer;
  // The callback runs while the list is open modally, because SelectLogToView1Click does not
  // return until the list closes.
  WhenModalOpens(QStringLiteral("frmSelectLogFile"), [&](QWidget& window) {
    auto& dialog = static_cast<console::TfrmSelectLogFile&>(window);
    dialog.gridLogFiles->selectRow(0);
    // After BitmapButton2 is pressed with row 0 selected, a log viewer is expected to be shown.
    ClickControl(dialog, "BitmapButton2");
    viewer = ShownLogViewer();
    if (!viewer) {
      ADD_FAILURE() << "no viewer opened";
      // The list is rejected even on failure, so that the modal call below can return.
      dialog.reject();
      return;
    }
    EXPECT_EQ(QApplication::activeWindow(), viewer.data());
    QTableWidget& grid = *viewer->gridLogFile;
    // Clicking row 2 of the viewer's grid must make it the current row, which only happens if the
    // viewer takes input while the list is open.
    click(*viewer, *grid.viewport(), grid.visualRect(grid.model()->index(2, 0)).center());
    EXPECT_EQ(grid.currentRow(), 2) << "the viewer refused the click";
    // The console itself waits: its Run button does nothing.
    click(*form, *form->spRunJob, form->spRunJob->rect().center());
    // A click on the console's Run button while the list is open produces no message.
    EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
    dialog.reject();
  });
  form->SelectLogToView1Click();
  QApplication::processEvents();
  ASSERT_TRUE(viewer);
  // The viewer is still the active window after the list has closed.
  EXPECT_EQ(QApplication::activeWindow(), viewer.data());
  viewer->close();
}

// A log folder whose name is not UTF-8: the list shows it escaped, and
// opens and deletes the very files; an old log's bytes show escaped too.
TEST_F(LogsTest, LogsInAFolderWhoseNameIsNotUtf8AreOpenedAndDeleted) {
  const fs::path folder = folder_ / "Journal \xe9t\xe9";
  fs::create_directories(folder);
  const std::string older = (folder / "HarnetConsole(01-02-26 09-00-00 am).log").string();
  testsupport::WriteFile(older, "<T> r\xe9sum\xe9.txt\n");
  console::TfrmSelectLogFile dialog;
  dialog.FFolder = folder.string() + "/";
  dialog.show();
  QApplication::processEvents();
  // The list shows the escaped form of the path.
  EXPECT_EQ(dialog.Rows(), (QStringList{QString::fromStdString(platform::PrintableText(older))}));

  dialog.gridLogFiles->selectRow(0);
  dialog.OpenSelectedLogExecute();
  EXPECT_TRUE(user_->Texts().empty()) << user_->Texts().front();
  const QPointer<console::TfrmViewLog> viewer = ShownLogViewer();
  ASSERT_TRUE(viewer);
  // The viewer keeps the original bytes of the path for opening, and shows the escaped form only
  // in its title.
  EXPECT_EQ(viewer->FFileName, older);
  EXPECT_EQ(viewer->windowTitle().toStdString(), "Log File: " + platform::PrintableText(older));
  // A byte that is not valid UTF-8 in a log line shows as a \x escape with uppercase hex digits.
  EXPECT_EQ(Lines(*viewer), (QStringList{QStringLiteral("<T> r\\xE9sum\\xE9.txt")}));
  viewer->close();

  user_->Answer(platform::IDYES);
  dialog.cbDeleteSelectedClick();
  // The delete question is the only text, so the file with the non-UTF-8 path was deleted without
  // an error.
  EXPECT_EQ(user_->Texts(), (std::vector<std::string>{"Delete selected log files?"}));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(dialog.Rows().isEmpty());
}

}  // namespace
}  // namespace consoletest
