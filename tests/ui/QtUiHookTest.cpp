/*
 * Tests TQtUiHook, the Qt side of the platform UI hook, by calling its prompts from a worker
 * thread while the GUI thread turns a local event loop, as AskFromWorker arranges. A 10 ms timer
 * on the GUI thread finds the active modal dialog of the type a test asks for and hands it to that
 * test's answer function, which records what the dialog showed (text, buttons, cursor, colours,
 * placement) and then clicks, types, closes or rejects it so the worker's call can return. The
 * cases cover message-box flags and their return codes, escaping of bytes in messages, file, save,
 * folder and password prompts, placement over an owner window, scrolling of long text, the order
 * of busy-cursor calls and screenshots written under the build folder.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "support/QtTestApp.h"
#include "support/QtWindowChecks.h"
#include "support/TestSupport.h"
#include "ui/TBitmapButton.h"
#include "ui/TQtUiHook.h"
#include "ui/TfrmPassword.h"

using namespace platform;

namespace {

// What the dialog looked like when the script answered it.
struct Seen {
  QString title;
  QString text;
  // Button texts with the mnemonic '&' removed, so "&Yes" compares as "Yes".
  QStringList buttons;
  QString defaultButton;
  // True when the answer ran on the application's thread, which is where the dialog was found.
  bool onGuiThread = false;
};

// Runs ask on a worker thread while the GUI thread turns its event loop,
// and answers the first modal dialog that appears with answer.
template <typename Dialog>
void AskFromWorker(const std::function<void()>& ask, const std::function<void(Dialog&)>& answer) {
  // The QApplication must exist before the loop, the timer and any dialog.
  testsupport::QtApp();
  // A local loop rather than the application's exec, so the helper returns once the worker is
  // done.
  QEventLoop loop;
  std::atomic<bool> done{false};
  QTimer poll;
  // Runs on the GUI thread every 10 ms; while a dialog stays up it is answered again on each tick,
  // which is why some answer functions guard themselves with a flag.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      answer(*dialog);
    }
    // Checked after answering; the worker sets done only after its call returned, that is after
    // its dialog was answered.
    if (done) loop.quit();
  });
  poll.start(10);
  // Calls the hook as a background job would; the hook must carry the prompt to the GUI thread and
  // block this thread until it is answered.
  std::thread worker([&] {
    ask();
    done = true;
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // never hang the suite
  loop.exec();
  // Joined before any assertion can return, since destroying a joinable std::thread ends the
  // process.
  worker.join();
  ASSERT_TRUE(done);
}

// Reads the box as the user sees it, from inside the answer on the GUI thread.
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
  // Without a default-button flag the first button is the default, e.g. OK for MB_OKCANCEL;
  // MB_DEFBUTTON2 on MB_YESNO gives No and MB_DEFBUTTON3 on MB_YESNOCANCEL gives Cancel.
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
  // One hook serves every case in turn.
  ui::TQtUiHook hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Seen seen;
    int answer = 0;
    AskFromWorker<QMessageBox>(
        [&] { answer = hook.MessageBox("Line one\r\nLine <b>two</b>", "Ostrel Harnet", c.flags); },
        [&](QMessageBox& box) {
          seen = Look(box);
          // Clicking the standard button ends the box, and MessageBox returns the matching ID to
          // the worker.
          box.button(c.press)->click();
        });
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(seen.title, "Ostrel Harnet");
    // The \r\n pair arrives as one \n, and the <b> tag is passed through unchanged in the box's
    // text.
    EXPECT_EQ(seen.text, "Line one\nLine <b>two</b>");
    EXPECT_EQ(seen.defaultButton, c.defaultButton);
  }
}

// A caller may put a name into a message as the bytes it is; whatever it
// holds, the box shows its bytes, and the message's own lines stay lines.
TEST(QtUiHook, ANameInAMessageShowsItsBytesEscapedAndTheLinesStay) {
  ui::TQtUiHook hook;
  Seen seen;
  AskFromWorker<QMessageBox>(
      [&] {
        hook.MessageBox(
            "The file \"/data/r\xe9sum\xe9\x1b[2J.txt\" cannot be found\n\r\n\rTry\tagain",
            "Caf\xe9", MB_OK | MB_ICONERROR);
      },
      [&](QMessageBox& box) {
        seen = Look(box);
        box.accept();
      });
  // The \xe9 bytes and the control byte \x1b come out as \xHH text, so a name cannot change what
  // the box shows; the sequence \n\r\n\r comes out as \n\n and the tab stays.
  EXPECT_EQ(seen.text.toStdString(),
            "The file \"/data/r\\xE9sum\\xE9\\x1B[2J.txt\" cannot be found\n\nTry\tagain");
  // The caption is escaped the same way as the text.
  EXPECT_EQ(seen.title.toStdString(), "Caf\\xE9");
}

// A prompt waits for the user: the hourglass of the command that asks is
// lifted while it is up, and back when it is answered.
TEST(QtUiHook, NoHourglassWhileAPromptWaitsForTheUser) {
  testsupport::QtApp();
  ui::TQtUiHook hook;
  struct Case {
    const char* name;
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"message box", [&] { hook.MessageBox("Delete it ?", "Ostrel Harnet", MB_YESNO); }},
      {"file", [&] { hook.PromptForFile(FilePrompt{}); }},
      {"folder", [&] { hook.PromptForFolder(FolderPrompt{}); }},
      {"password", [&] { hook.PromptForPassword(); }},
  };
  // BlankCursor stands for an empty override stack, so "no cursor" can be compared like a shape.
  const auto shape = [] {
    return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                          : Qt::BlankCursor;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raises the hourglass as a command that then asks would.
    hook.SetBusyCursor(true);
    Qt::CursorShape whileAsked = Qt::BlankCursor;
    // Any dialog type is answered, since each case opens a different kind of prompt.
    AskFromWorker<QDialog>(c.ask, [&](QDialog& dialog) {
      whileAsked = shape();
      dialog.reject();
    });
    // While the prompt is up the arrow is on top of the wait cursor.
    EXPECT_EQ(whileAsked, Qt::ArrowCursor);
    EXPECT_EQ(shape(), Qt::WaitCursor);
    hook.SetBusyCursor(false);
    // A single SetBusyCursor(false) empties the stack, so the prompt left nothing of its own on
    // it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Without an hourglass a prompt sets no cursor of its own.
  Qt::CursorShape whileAsked = Qt::WaitCursor;
  AskFromWorker<QDialog>(cases[0].ask, [&](QDialog& dialog) {
    whileAsked = shape();
    dialog.reject();
  });
  // With no hourglass raised, the stack stays empty while the message box is up.
  EXPECT_EQ(whileAsked, Qt::BlankCursor);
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
                                   std::sort(shown.begin(), shown.end(),
                                             [](auto* a, auto* b) { return a->x() < b->x(); });
                                   for (auto* button : shown) buttons << button->text().remove('&');
                                   // The close box and Escape must give the same answer for each
                                   // set of buttons.
                                   if (closeBox) {
                                     box.close();
                                   } else {
                                     QTest::keyClick(&box, Qt::Key_Escape);
                                   }
                                 });
      EXPECT_EQ(answer, c.answer);
      // Count plus membership only, so the order of the buttons on screen is not pinned.
      EXPECT_EQ(buttons.size(), c.buttons.size());
      for (const QString& button : c.buttons)
        EXPECT_TRUE(buttons.contains(button)) << button.toStdString();
    }
  }
}

TEST(QtUiHook, AFilePromptFromAWorkerGivesThePickedFileOrNothing) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "Harnet.db", "x");
  FilePrompt prompt;
  prompt.title = "Locate the Harnet database";
  // The filter is label|pattern pairs; the dialog receives them as Qt name filters, e.g. "Harnet
  // database (*.db)".
  prompt.filter = "Harnet database|*.db|All files|*.*";
  prompt.initialFolder = folder.path().string();
  ui::TQtUiHook hook;
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    // Preset so that a cancelled prompt must itself set std::nullopt.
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
  // The name field found by this object name belongs to Qt's own widget file dialog; if it is not
  // there the assertion fails.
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
  // Quoted names typed together select several files, and the answer keeps the typed order, b
  // before a.
  AskFromWorker<QFileDialog>([&] { answer = hook.PromptForFiles(prompt); },
                             [&](QFileDialog& dialog) {
                               EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
                               TypeAndAccept(dialog, "\"b.txt\" \"a.txt\"");
                             });
  EXPECT_EQ(answer,
            (std::vector<std::string>{(folder / "b.txt").string(), (folder / "a.txt").string()}));
}

TEST(QtUiHook, ASaveFileTakesANewNameAndAddsTheDefaultSuffix) {
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "old.log", "x");
  FilePrompt prompt;
  prompt.title = "Select File";
  prompt.filter = "Ostrel Log File|*.log";
  prompt.initialFolder = folder.path().string();
  // Added only to a name without a suffix: "copy" becomes copy.log while "copy.txt" keeps its own.
  prompt.defaultSuffix = "log";
  // Lets a name that does not exist yet be accepted.
  prompt.mustExist = false;
  ui::TQtUiHook hook;
  struct Case {
    QString typed;
    std::string answer;
  };
  // An existing file is answered without a question of the dialog's own:
  // the caller asks in its own words.
  for (const Case& c :
       {Case{"copy", "copy.log"}, Case{"copy.txt", "copy.txt"}, Case{"old.log", "old.log"}}) {
    SCOPED_TRACE(c.typed.toStdString());
    std::optional<std::string> answer;
    QString title;
    AskFromWorker<QFileDialog>([&] { answer = hook.PromptForSaveFile(prompt); },
                               [&](QFileDialog& dialog) {
                                 title = dialog.windowTitle();
                                 TypeAndAccept(dialog, c.typed);
                               });
    EXPECT_EQ(title, "Select File");
    // Had the dialog asked about replacing old.log, that question would be the active modal widget
    // and, not being a QFileDialog, would stay unanswered until the 20 s guard ended the loop.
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
        [&] {
          // Fields in order: title, initial folder, whether a typed folder that does not exist may
          // be accepted.
          existing = hook.PromptForFolder({"", folder.path().string(), allowNew});
        },
        [&](QFileDialog& dialog) { TypeAndAccept(dialog, "existing"); });
    // A folder that exists is accepted whatever allowNew says.
    EXPECT_EQ(existing, (folder / "existing").string());

    std::optional<std::string> typed = "unset";
    bool answered = false;
    AskFromWorker<QFileDialog>(
        [&] {
          typed = hook.PromptForFolder({"Choose", folder.path().string(), allowNew});
        },
        [&](QFileDialog& dialog) {
          // A refused dialog stays open and the poll keeps ticking, so the answer runs only once.
          if (std::exchange(answered, true)) return;
          EXPECT_EQ(dialog.windowTitle(), "Choose");
          // Refused, the dialog says the folder is not there and stays open.
          if (!allowNew) {
            // After the typed name is refused, the dialog's own message box is closed and the file
            // dialog is then rejected by a queued call, once that box is gone.
            QTimer::singleShot(50, &dialog, [&dialog] {
              if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->close();
              }
              QTimer::singleShot(0, &dialog, &QDialog::reject);
            });
          }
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

// A wizard asks its questions over its own skinned window. The questions are
// the desktop's plain dialogs: they must not take on that window's style
// sheet (white labels on a light dialog cannot be read), yet stay on top of it.
TEST(QtUiHook, APromptOverASkinnedWindowKeepsItsOwnColoursAndStaysOnTop) {
  testsupport::QtApp();
  testsupport::TempDir folder;
  QDialog owner;
  owner.setGeometry(40, 30, 700, 500);
  // If the prompt took on this sheet through its owner, its label would read white and its line
  // edit green.
  owner.setStyleSheet(QStringLiteral("QLabel { color: #ffffff; } QLineEdit { color: #00ff00; }"));
  // Application-modal, so the prompt has to come up over a window that already blocks the rest of
  // the application.
  owner.setWindowModality(Qt::ApplicationModal);
  owner.show();
  ui::TQtUiHook hook;
  FilePrompt filePrompt;
  filePrompt.initialFolder = folder.path().string();
  struct Case {
    const char* name;
    const char* label;  // a label of the prompt, by object name
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"message box", "qt_msgbox_label",
       [&] { hook.MessageBox("Restore the listed files ?", "Ostrel Harnet", MB_YESNO); }},
      {"file", "lookInLabel", [&] { hook.PromptForFile(filePrompt); }},
      {"folder", "lookInLabel",
       [&] {
         hook.PromptForFolder({"", folder.path().string(), false});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QColor labelColour;
    QColor editColour;
    QWindow* transientParent = nullptr;
    int offCentre = -1;
    bool seen = false;
    AskFromWorker<QDialog>(c.ask, [&](QDialog& dialog) {
      // Until the prompt is up, the active modal widget is the owner itself; it is skipped, and
      // only the first prompt seen is measured.
      if (&dialog == &owner || std::exchange(seen, true)) return;
      // Looked up by the object name Qt gives that label inside its own dialog.
      auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(c.label));
      if (label) labelColour = label->palette().color(label->foregroundRole());
      if (auto* edit = dialog.findChild<QLineEdit*>()) {
        editColour = edit->palette().color(edit->foregroundRole());
      }
      // The transient parent ties the prompt's window to the owner's, so the window manager keeps
      // it above.
      transientParent = dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr;
      // Distance between the two centres in pixels, summed along x and y; up to 4 is taken as
      // centred.
      offCentre = (dialog.geometry().center() - owner.geometry().center()).manhattanLength();
      dialog.reject();
    });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(labelColour.isValid());
    EXPECT_NE(labelColour, QColor(Qt::white));
    EXPECT_NE(editColour, QColor(Qt::green));
    EXPECT_EQ(transientParent, owner.windowHandle());
    EXPECT_GE(offCentre, 0);
    EXPECT_LE(offCentre, 4);
  }
}

// A message of more lines than any screen shows.
std::string TallText() {
  // 300 lines, each ending in \r\n: far more lines than a screen shows.
  std::string text;
  for (int i = 1; i <= 300; ++i) {
    text += "Line " + std::to_string(i) +
            ": \\x7FELF garbage (neither a [folder] line nor a name=value line)\r\n";
  }
  return text + "These lines are not watched";
}

// Each prompt is made where it shows, centred over the window the user works
// in and kept on top of it, also the second of two questions asked in a row:
// between them the desktop has not yet handed the activation back to that
// window.
TEST(QtUiHook, PromptsAreMadeCentredOverTheirWindowOneAfterAnother) {
  testsupport::QtApp();
  testsupport::TempDir folder;
  QWidget owner;
  owner.setGeometry(60, 40, 640, 500);
  owner.show();
  // The active window is the one each prompt has to be centred over and kept above.
  owner.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  ui::TQtUiHook hook;
  FilePrompt filePrompt;
  filePrompt.initialFolder = folder.path().string();
  // Three runs of 90 letters without a space, so the box cannot wrap them at words.
  const std::string longText = "Creating the destination directory \"/home/user/" +
                               std::string(90, 'a') + "/" + std::string(90, 'b') + "/" +
                               std::string(90, 'c') + "\" failed: No space left on device";
  struct Case {
    const char* name;
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"message box", [&] { hook.MessageBox("Delete it ?", "Ostrel Harnet", MB_YESNO); }},
      {"long message", [&] { hook.MessageBox(longText, "Ostrel Harnet", MB_OK); }},
      {"file", [&] { hook.PromptForFile(filePrompt); }},
      {"save file", [&] { hook.PromptForSaveFile(filePrompt); }},
      {"folder",
       [&] {
         hook.PromptForFolder({"", folder.path().string(), false});
       }},
      {"password", [&] { hook.PromptForPassword(); }},
  };
  struct Seen {
    std::optional<QRect> made;
    QRect shown;
    QWindow* transientParent = nullptr;
  };
  for (const Case& c : cases) {
    // Records the geometry each dialog is given when it is made, to compare with where it is
    // shown.
    testsupport::CreationPlaces created;
    std::vector<Seen> seen;
    AskFromWorker<QDialog>(
        [&] {
          // Asked twice in a row: the second question comes while no window is active.
          c.ask();
          c.ask();
        },
        [&](QDialog& dialog) {
          seen.push_back(
              {created.Of(dialog), dialog.geometry(), dialog.windowHandle()->transientParent()});
          dialog.reject();
          // The desktop gives the activation back only a little later.
          QApplication::setActiveWindow(nullptr);
        });
    ASSERT_EQ(seen.size(), 2u) << c.name;
    for (std::size_t asked = 0; asked < seen.size(); ++asked) {
      SCOPED_TRACE(testing::Message() << c.name << ", question " << asked + 1);
      ASSERT_TRUE(seen[asked].made);
      // The prompt is made at the place where it is shown rather than moved there afterwards.
      EXPECT_EQ(*seen[asked].made, seen[asked].shown);
      // Up to the frame that the desktop adds round the prompt.
      EXPECT_LE((seen[asked].shown.center() - owner.frameGeometry().center()).manhattanLength(), 4);
      EXPECT_EQ(seen[asked].transientParent, owner.windowHandle());
    }
    // Makes the owner active again before the next kind of prompt.
    owner.activateWindow();
  }
}

// The window manager cuts a caption that does not fit the box's title bar.
TEST(QtUiHook, AShortMessageStillHasRoomForItsCaption) {
  ui::TQtUiHook hook;
  int width = 0;
  int captionWidth = 0;
  AskFromWorker<QMessageBox>(
      [&] { hook.MessageBox("Deletion complete", "Ostrel Harnet", MB_OK | MB_ICONINFORMATION); },
      [&](QMessageBox& box) {
        width = box.width();
        captionWidth = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle());
        box.accept();
      });
  EXPECT_GT(captionWidth, 0);
  // The box is at least 120 px wider than its caption's text in the box's font, although a message
  // this short would need less.
  EXPECT_GE(width, captionWidth + 120);
}

// A message taller than the screen keeps its end and its buttons on the
// screen: the box fits in the screen's free area and its whole text scrolls
// inside it, wrapped to the box's width.
TEST(QtUiHook, ALongMessageScrollsInsideTheScreen) {
  std::string words;
  // 3000 words with spaces: one paragraph that has to wrap.
  for (int i = 0; i < 3000; ++i) words += "word" + std::to_string(i) + " ";
  struct Case {
    const char* name;
    std::string text;
    bool scrolls;
  };
  const Case cases[] = {
      {"many lines", TallText(), true},
      {"one long paragraph", words, true},
      {"one long name", "The file \"/" + std::string(20000, 'n') + "\" cannot be found", true},
      {"a short message", "Deletion complete", false},
  };
  ui::TQtUiHook hook;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRect frame;
    QRect available;
    QString text;
    QString scrolled;
    int downwards = -1;
    int sideways = -1;
    AskFromWorker<QMessageBox>(
        [&] { hook.MessageBox(c.text, "Ostrel File Vigrel", MB_OK | MB_ICONERROR); },
        [&](QMessageBox& box) {
          frame = box.frameGeometry();
          available = box.screen()->availableGeometry();
          text = box.text();
          const auto* field = box.findChild<QPlainTextEdit*>();
          // The scrolling field is visible only for text that needs it; a short message leaves
          // scrolled empty.
          if (field != nullptr && field->isVisible()) {
            scrolled = field->toPlainText();
            downwards = field->verticalScrollBar()->maximum();
            sideways = field->horizontalScrollBar()->maximum();
          }
          box.accept();
        });
    // The whole frame, decorations included, lies inside the screen's free area.
    EXPECT_TRUE(available.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    if (c.scrolls) {
      EXPECT_EQ(scrolled, text);
      EXPECT_GT(downwards, 0);
      // No horizontal scrolling, so even the single long name is wrapped to the box's width.
      EXPECT_EQ(sideways, 0);
    } else {
      EXPECT_TRUE(scrolled.isEmpty());
    }
  }
}

TEST(QtUiHook, ThePasswordPromptGivesWhatWasTypedOrNothing) {
  ui::TQtUiHook hook;
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    std::optional<std::string> answer = "unset";
    AskFromWorker<ui::TfrmPassword>([&] { answer = hook.PromptForPassword(); },
                                    [&](ui::TfrmPassword& form) {
                                      // A password with a space, typed key by key.
                                      QTest::keyClicks(&form.edtPassword(), "Pa55 word");
                                      // The field shows what is typed rather than masking it.
                                      EXPECT_EQ(form.edtPassword().echoMode(), QLineEdit::Normal);
                                      (ok ? form.cbOk() : form.cbCancel()).click();
                                    });
    EXPECT_EQ(answer, ok ? std::optional<std::string>("Pa55 word") : std::nullopt);
  }
}

// Screenshots for a person to look at, under the build folder.
std::filesystem::path ScreenshotFolder() {
  // The build folder comes from HARNET_BINARY_DIR when it is set, otherwise the current folder.
  const char* build = std::getenv("HARNET_BINARY_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(build ? build : ".") / "screenshots" / "ui";
  std::filesystem::create_directories(folder);
  return folder;
}

TEST(QtUiHook, ScreenshotsOfEachKindOfBoxAndOfThePasswordPrompt) {
  struct Shot {
    const char* name;
    unsigned flags;
    std::string text;
  };
  const Shot shots[] = {
      {"plain-ok", MB_OK, "Invalid password entered"},
      {"error-ok", MB_OK | MB_ICONERROR,
       "Running the job caused an error: Connection to the database failed."},
      {"information-ok", MB_OK | MB_ICONINFORMATION, "The file has been restored successfully"},
      {"warning-yesno", MB_YESNO | MB_ICONWARNING,
       "Warning. Terminating the backup before completion is not recommended. The backup archive "
       "file will be rendered unusable. Are you sure you want to stop the backup?"},
      {"question-yesno", MB_YESNO | MB_ICONQUESTION, "Run the current backup job ?"},
      {"question-okcancel", MB_OKCANCEL | MB_ICONQUESTION, "Continue with the restore?"},
      {"question-yesnocancel", MB_YESNOCANCEL | MB_ICONQUESTION, "Save the changes to the job?"},
      {"question-yesnoabort", MB_YESNOABORT | MB_ICONQUESTION,
       "The current job has already been run 3 time(s).\r\n\r\nDelete the backup archive file(s) "
       "for all these execution histories ?"},
      {"error-taller-than-the-screen", MB_OK | MB_ICONERROR, TallText()},
  };
  const std::filesystem::path folder = ScreenshotFolder();
  ui::TQtUiHook hook;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    QImage image;
    AskFromWorker<QMessageBox>(
        [&] { hook.MessageBox(shot.text, std::string(kApplicationTitle), shot.flags); },
        [&](QMessageBox& box) {
          image = box.grab().toImage();
          // Escape closes each box, whatever its buttons are.
          QTest::keyClick(&box, Qt::Key_Escape);
        });
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);
    EXPECT_TRUE(
        image.save(QString::fromStdString((folder / (std::string(shot.name) + ".png")).string())));
  }
  QImage password;
  AskFromWorker<ui::TfrmPassword>([&] { hook.PromptForPassword(); },
                                  [&](ui::TfrmPassword& form) {
                                    QTest::keyClicks(&form.edtPassword(), "Nightly-2024");
                                    password = form.grab().toImage();
                                    form.cbCancel().click();
                                  });
  ASSERT_FALSE(password.isNull());
  // The grab has exactly the form's fixed client size.
  EXPECT_EQ(password.size(),
            QSize(ui::TfrmPassword::kClientWidth, ui::TfrmPassword::kClientHeight));
  EXPECT_TRUE(password.save(QString::fromStdString((folder / "password.png").string())));
}

TEST(QtUiHook, NameFiltersOfTheSuitesFilterTexts) {
  using ui::NameFiltersOf;
  // An empty filter gives no name filters; patterns joined by ';' end up space-separated inside
  // the parentheses.
  EXPECT_EQ(NameFiltersOf(""), QStringList());
  EXPECT_EQ(NameFiltersOf("Backup archives|*.vmq"), QStringList{"Backup archives (*.vmq)"});
  EXPECT_EQ(NameFiltersOf("Archives|*.vmq;*.zip|All|*"),
            (QStringList{"Archives (*.vmq *.zip)", "All (*)"}));
}

TEST(QtUiHook, TheBusyCursorFromAWorkerArrivesInOrder) {
  testsupport::QtApp();
  ui::TQtUiHook hook;
  // Two pushes and one pop from a worker; they take effect on the GUI thread, which is why
  // processEvents runs before the check, and in the order made, which leaves one wait cursor.
  std::thread worker([&] {
    hook.SetBusyCursor(true);
    hook.SetBusyCursor(true);
    hook.SetBusyCursor(false);
  });
  worker.join();
  QApplication::processEvents();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Called on the GUI thread it takes effect at once, with no events to process.
  hook.SetBusyCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  hook.SetBusyCursor(false);  // one restore too many does no harm
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtUiHook, InstalledItServesEveryThreadThroughUi) {
  testsupport::QtApp();
  ui::InstallQtUiHook();
  // An installed hook can prompt from the GUI thread and from a worker alike; with the hook
  // removed, Ui() can no longer prompt.
  EXPECT_TRUE(Ui().CanPrompt());
  bool fromWorker = false;
  std::thread worker([&] { fromWorker = Ui().CanPrompt(); });
  worker.join();
  EXPECT_TRUE(fromWorker);
  InstallUiHook(nullptr);
  EXPECT_FALSE(Ui().CanPrompt());
}

}  // namespace
