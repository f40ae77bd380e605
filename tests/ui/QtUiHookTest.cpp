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
#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "ui/TBitmapButton.h"
#include "ui/TQtUiHook.h"
#include "ui/TfrmPassword.h"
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
      {MB_YESNOABORT | MB_ICONQUESTION, QMessageBox::Yes, IDYES, "Yes"},
      {MB_YESNOABORT | MB_ICONQUESTION, QMessageBox::No, IDNO, "Yes"},
      {MB_YESNOABORT | MB_ICONQUESTION | MB_DEFBUTTON3, QMessageBox::Abort, IDABORT, "Abort"},
  };
  ui::TQtUiHook hook;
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

TEST(QtUiHook, EscapeAndTheCloseBoxGiveTheAnswerThatDoesLeast) {
  struct Case {
    unsigned flags;
    QStringList buttons;
    int answer;
  };
  // Cancel where there is one, Abort where the question may stop the whole
  // action, No for a plain question, OK on a lone OK; never the default
  // button just because it is the default.
  const Case cases[] = {
      {MB_OK, {"OK"}, IDOK},
      {MB_OKCANCEL, {"OK", "Cancel"}, IDCANCEL},
      {MB_YESNO, {"Yes", "No"}, IDNO},
      {MB_YESNOCANCEL, {"Yes", "No", "Cancel"}, IDCANCEL},
      {MB_YESNOABORT, {"Yes", "No", "Abort"}, IDABORT},
      {MB_ABORTRETRYIGNORE, {"Abort", "Retry", "Ignore"}, IDABORT},
      {MB_RETRYCANCEL, {"Retry", "Cancel"}, IDCANCEL},
  };
  ui::TQtUiHook hook;
  for (const Case& c : cases) {
    for (bool closeBox : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.flags << (closeBox ? " close box" : " escape"));
      int answer = 0;
      QStringList buttons;
      AskFromWorker<QMessageBox>([&] { answer = hook.MessageBox("Go on?", "Question", c.flags); },
                                 [&](QMessageBox& box) {
                                   // In the order shown, left to right.
                                   QList<QAbstractButton*> shown = box.buttons();
                                   std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) {
                                     return a->x() < b->x();
                                   });
                                   for (auto* button : shown) buttons << button->text().remove('&');
                                   if (closeBox) {
                                     box.close();
                                   } else {
                                     QTest::keyClick(&box, Qt::Key_Escape);
                                   }
                                 });
      EXPECT_EQ(answer, c.answer);
      EXPECT_EQ(buttons.size(), c.buttons.size());
      for (const QString& button : c.buttons) EXPECT_TRUE(buttons.contains(button)) << button.toStdString();
    }
  }
}

TEST(QtUiHook, AFilePromptFromAWorkerGivesThePickedFileOrNothing) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "Harnet.db", "x");
  FilePrompt prompt;
  prompt.title = "Locate the Harnet database";
  prompt.filter = "Harnet database|*.db|All files|*.*";
  prompt.initialFolder = folder.path().string();
  ui::TQtUiHook hook;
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

// Types text into a file dialog's name field and presses its accept button.
void TypeAndAccept(QFileDialog& dialog, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
  QMetaObject::invokeMethod(&dialog, "accept");
}

TEST(QtUiHook, SeveralFilesComeBackInTheOrderChosen) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "a.txt", "a");
  testsupport::WriteFile(folder / "b.txt", "b");
  FilePrompt prompt;
  prompt.title = "Add Files";
  prompt.initialFolder = folder.path().string();
  ui::TQtUiHook hook;
  std::vector<std::string> answer;
  AskFromWorker<QFileDialog>([&] { answer = hook.PromptForFiles(prompt); },
                             [&](QFileDialog& dialog) {
                               EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
                               TypeAndAccept(dialog, "\"b.txt\" \"a.txt\"");
                             });
  EXPECT_EQ(answer, (std::vector<std::string>{(folder / "b.txt").string(), (folder / "a.txt").string()}));
}

TEST(QtUiHook, ASaveFileTakesANewNameAndAddsTheDefaultSuffix) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "old.log", "x");
  FilePrompt prompt;
  prompt.title = "Select File";
  prompt.filter = "Ostrel Log File|*.log";
  prompt.initialFolder = folder.path().string();
  prompt.defaultSuffix = "log";
  prompt.mustExist = false;
  ui::TQtUiHook hook;
  struct Case {
    QString typed;
    std::string answer;
  };
  // An existing file is answered without a question of the dialog's own:
  // the caller asks in its own words.
  for (const Case& c : {Case{"copy", "copy.log"}, Case{"copy.txt", "copy.txt"}, Case{"old.log", "old.log"}}) {
    SCOPED_TRACE(c.typed.toStdString());
    std::optional<std::string> answer;
    QString title;
    AskFromWorker<QFileDialog>([&] { answer = hook.PromptForSaveFile(prompt); },
                               [&](QFileDialog& dialog) {
                                 title = dialog.windowTitle();
                                 TypeAndAccept(dialog, c.typed);
                               });
    EXPECT_EQ(title, "Select File");
    EXPECT_EQ(answer, (folder / c.answer).string());
  }
}

TEST(QtUiHook, AFolderSelectionTakesATypedNewFolderOnlyWhenAllowed) {
  testsupport::TempDir folder;
  std::filesystem::create_directories(folder / "existing");
  ui::TQtUiHook hook;
  for (bool allowNew : {true, false}) {
    SCOPED_TRACE(allowNew);
    std::optional<std::string> existing;
    AskFromWorker<QFileDialog>(
        [&] { existing = hook.PromptForFolder({"", folder.path().string(), allowNew}); },
        [&](QFileDialog& dialog) { TypeAndAccept(dialog, "existing"); });
    EXPECT_EQ(existing, (folder / "existing").string());

    std::optional<std::string> typed = "unset";
    AskFromWorker<QFileDialog>(
        [&] { typed = hook.PromptForFolder({"Choose", folder.path().string(), allowNew}); },
        [&](QFileDialog& dialog) {
          EXPECT_EQ(dialog.windowTitle(), "Choose");
          // Refused, the dialog says the folder is not there and stays open.
          QTimer::singleShot(50, &dialog, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
              box->close();
            }
            QTimer::singleShot(0, &dialog, &QDialog::reject);
          });
          TypeAndAccept(dialog, "brand new");
        });
    if (allowNew) {
      EXPECT_EQ(typed, (folder / "brand new").string());
    } else {
      EXPECT_EQ(typed, std::nullopt);
    }
    // The dialog itself never makes the folder; SelectDirectory does, after asking.
    EXPECT_FALSE(std::filesystem::exists(folder / "brand new"));
  }
}

TEST(QtUiHook, ThePasswordPromptGivesWhatWasTypedOrNothing) {
  ui::TQtUiHook hook;
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    std::optional<std::string> answer = "unset";
    AskFromWorker<ui::TfrmPassword>([&] { answer = hook.PromptForPassword(); },
                                    [&](ui::TfrmPassword& form) {
                                      QTest::keyClicks(&form.edtPassword(), "Pa55 word");
                                      EXPECT_EQ(form.edtPassword().echoMode(), QLineEdit::Normal);
                                      (ok ? form.cbOk() : form.cbCancel()).click();
                                    });
    EXPECT_EQ(answer, ok ? std::optional<std::string>("Pa55 word") : std::nullopt);
  }
}

TEST(QtUiHook, NameFiltersOfTheSuitesFilterTexts) {
  using ui::NameFiltersOf;
  EXPECT_EQ(NameFiltersOf(""), QStringList());
  EXPECT_EQ(NameFiltersOf("Backup archives|*.vmq"), QStringList{"Backup archives (*.vmq)"});
  EXPECT_EQ(NameFiltersOf("Archives|*.vmq;*.zip|All|*"),
            (QStringList{"Archives (*.vmq *.zip)", "All (*)"}));
}

TEST(QtUiHook, TheBusyCursorFromAWorkerArrivesInOrder) {
  testsupport::QtApp();
  ui::TQtUiHook hook;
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
  ui::InstallQtUiHook();
  EXPECT_TRUE(Ui().CanPrompt());
  bool fromWorker = false;
  std::thread worker([&] { fromWorker = Ui().CanPrompt(); });
  worker.join();
  EXPECT_TRUE(fromWorker);
  InstallUiHook(nullptr);
  EXPECT_FALSE(Ui().CanPrompt());
}

}  // namespace
