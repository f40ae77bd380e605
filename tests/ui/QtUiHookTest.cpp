#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "core/ui/TQtUiHook.h"
#include "support/QtTestApp.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// What the dialog looked like when the script answered it.
struct Seen {
  QString title;
  QString text;
  QStringList buttons;
  QString defaultButton;
  bool onGuiThread = false;
};

// Runs ask on a worker thread while the GUI thread turns its event loop,
// and answers the first modal dialog that appears with answer.
template <typename Dialog>
void AskFromWorker(const std::function<void()>& ask, const std::function<void(Dialog&)>& answer) {
  testsupport::QtApp();
  QEventLoop loop;
  std::atomic<bool> done{false};
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      answer(*dialog);
    }
    if (done) loop.quit();
  });
  poll.start(10);
  std::thread worker([&] {
    ask();
    done = true;
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // never hang the suite
  loop.exec();
  worker.join();
  ASSERT_TRUE(done);
}

Seen Look(QMessageBox& box) {
  Seen seen;
  seen.title = box.windowTitle();
  seen.text = box.text();
  for (QAbstractButton* button : box.buttons()) seen.buttons << button->text().remove('&');
  if (box.defaultButton()) seen.defaultButton = box.defaultButton()->text().remove('&');
  seen.onGuiThread = QThread::currentThread() == qApp->thread();
  return seen;
}

TEST(QtUiHook, AMessageBoxFromAWorkerRunsOnTheGuiThreadAndAnswersWithTheButton) {
  struct Case {
    unsigned flags;
    QMessageBox::StandardButton press;
    int answer;
    QString defaultButton;
  };
  const Case cases[] = {
      {MB_OK, QMessageBox::Ok, IDOK, "OK"},
      {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL, "OK"},
      {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO, "Yes"},
      {MB_YESNO | MB_DEFBUTTON2, QMessageBox::Yes, IDYES, "No"},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, QMessageBox::Cancel, IDCANCEL, "Cancel"},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, QMessageBox::Ignore, IDIGNORE, "Abort"},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, QMessageBox::Retry, IDRETRY, "Retry"},  // beyond: first
  };
  core::ui::TQtUiHook hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Seen seen;
    int answer = 0;
    AskFromWorker<QMessageBox>(
        [&] { answer = hook.MessageBox("Line one\r\nLine <b>two</b>", "Ostrel Harnet", c.flags); },
        [&](QMessageBox& box) {
          seen = Look(box);
          box.button(c.press)->click();
        });
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(seen.title, "Ostrel Harnet");
    EXPECT_EQ(seen.text, "Line one\nLine <b>two</b>");
    EXPECT_EQ(seen.defaultButton, c.defaultButton);
  }
}

TEST(QtUiHook, EscapeAnswersCancelOrALoneOk) {
  struct Case {
    unsigned flags;
    int answer;
  };
  core::ui::TQtUiHook hook;
  for (const Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDCANCEL},
                       Case{MB_YESNOCANCEL | MB_DEFBUTTON1, IDCANCEL}}) {
    for (bool closeBox : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.flags << (closeBox ? " close box" : " escape"));
      int answer = 0;
      AskFromWorker<QMessageBox>([&] { answer = hook.MessageBox("Go on?", "Question", c.flags); },
                                 [&](QMessageBox& box) {
                                   if (closeBox) {
                                     box.close();
                                   } else {
                                     QTest::keyClick(&box, Qt::Key_Escape);
                                   }
                                 });
      EXPECT_EQ(answer, c.answer);
    }
  }
}

TEST(QtUiHook, AFilePromptFromAWorkerGivesThePickedFileOrNothing) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "Harnet.db", "x");
  const FilePrompt prompt{"Locate the Harnet database", "Harnet database|*.db|All files|*.*",
                          folder.path().string(), true};
  core::ui::TQtUiHook hook;
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    std::optional<std::string> answer = "unset";
    QString title;
    QStringList filters;
    AskFromWorker<QFileDialog>(
        [&] { answer = hook.PromptForFile(prompt); },
        [&](QFileDialog& dialog) {
          title = dialog.windowTitle();
          filters = dialog.nameFilters();
          if (!accept) return dialog.reject();
          dialog.selectFile(QString::fromStdString((folder / "Harnet.db").string()));
          QMetaObject::invokeMethod(&dialog, "accept");
        });
    EXPECT_EQ(title, "Locate the Harnet database");
    EXPECT_EQ(filters, (QStringList{"Harnet database (*.db)", "All files (*.*)"}));
    if (accept) {
      EXPECT_EQ(answer, (folder / "Harnet.db").string());
    } else {
      EXPECT_EQ(answer, std::nullopt);
    }
  }
}

TEST(QtUiHook, NameFiltersOfTheSuitesFilterTexts) {
  using core::ui::NameFiltersOf;
  EXPECT_EQ(NameFiltersOf(""), QStringList());
  EXPECT_EQ(NameFiltersOf("Backup archives|*.vmq"), QStringList{"Backup archives (*.vmq)"});
  EXPECT_EQ(NameFiltersOf("Archives|*.vmq;*.zip|All|*"),
            (QStringList{"Archives (*.vmq *.zip)", "All (*)"}));
}

TEST(QtUiHook, TheBusyCursorFromAWorkerArrivesInOrder) {
  testsupport::QtApp();
  core::ui::TQtUiHook hook;
  std::thread worker([&] {
    hook.SetBusyCursor(true);
    hook.SetBusyCursor(true);
    hook.SetBusyCursor(false);
  });
  worker.join();
  QApplication::processEvents();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  hook.SetBusyCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  hook.SetBusyCursor(false);  // one restore too many does no harm
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtUiHook, InstalledItServesEveryThreadThroughUi) {
  testsupport::QtApp();
  core::ui::InstallQtUiHook();
  EXPECT_TRUE(Ui().CanPrompt());
  bool fromWorker = false;
  std::thread worker([&] { fromWorker = Ui().CanPrompt(); });
  worker.join();
  EXPECT_TRUE(fromWorker);
  InstallUiHook(nullptr);
  EXPECT_FALSE(Ui().CanPrompt());
}

}  // namespace
