/*
 * Checks that the scripted UI hook answers message boxes and file, folder and password dialogs
 * from a queue of prepared answers, and records every prompt it sees. A ScriptedUiScope installs
 * the hook for one test; on exit it fails the test if any answers were never used. Each test
 * follows the same order: queue answers, trigger prompts through the platform calls, then read
 * Prompts() in the order they were asked. A prompt with no answer, or with an answer of the wrong
 * kind, records a non-fatal failure but still returns. The GUI variant answers prompts from worker
 * threads on the GUI thread.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "support/QtScriptedUi.h"

using namespace platform;
using testsupport::PromptKind;

namespace {

// All answers are queued before any box is shown, so this test relies on them being used first-in,
// first-out. Each record splits the flags into separate button, icon and default-button fields.
TEST(ScriptedUi, AnswersEachButtonSetAsScriptedAndRecordsTheBox) {
  struct Case {
    unsigned flags;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDNO},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
      {MB_YESNOABORT | MB_ICONQUESTION, IDYES},
      {MB_YESNOABORT | MB_ICONQUESTION, IDNO},
      {MB_YESNOABORT | MB_ICONQUESTION, IDABORT},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OK | MB_ICONINFORMATION, IDOK},
  };
  testsupport::ScriptedUiScope user;
  for (const Case& c : cases) user->Answer(c.answer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The text carries the flags, so each recorded prompt can be matched back to its case.
    EXPECT_EQ(ShowMessageBox("Text " + std::to_string(c.flags), c.flags), c.answer);
  }
  const auto prompts = user->Prompts();
  ASSERT_EQ(prompts.size(), std::size(cases));
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    EXPECT_EQ(prompts[i].kind, PromptKind::Message);
    EXPECT_EQ(prompts[i].caption, "Ostrel Harnet");
    EXPECT_EQ(prompts[i].text, "Text " + std::to_string(cases[i].flags));
    // For example, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is recorded as buttons MB_YESNO,
    // icon MB_ICONQUESTION and default MB_DEFBUTTON2.
    EXPECT_EQ(prompts[i].buttons, cases[i].flags & MB_TYPEMASK);
    EXPECT_EQ(prompts[i].icon, cases[i].flags & MB_ICONMASK);
    EXPECT_EQ(prompts[i].defaultButton, cases[i].flags & MB_DEFMASK);
    EXPECT_EQ(prompts[i].answer, cases[i].answer);
  }
}

TEST(ScriptedUi, AnswersEveryDialogKindAndRecordsWhatItAsked) {
  testsupport::ScriptedUiScope user;
  // Ten answers are queued: five that succeed, then five cancellations. Each Cancel names the kind
  // of dialog it expects. The two rounds below use them up in that order.
  user->ChooseFile("/backups/one.vmq")
      .ChooseFiles({"/a", "/b"})
      .SaveAs("/logs/copy.log")
      .ChooseFolder("/restore")
      .EnterPassword("secret")
      .Cancel(PromptKind::OpenFile)
      .Cancel(PromptKind::OpenFiles)
      .Cancel(PromptKind::SaveFile)
      .Cancel(PromptKind::Folder)
      .Cancel(PromptKind::Password);
  FilePrompt archive;
  archive.title = "Select the backup file to restore from";
  archive.filter = "Ostrel Harnet Archive|*.vmq";
  archive.initialFolder = "/backups";
  FilePrompt log;
  log.title = "Select File";
  log.filter = "Ostrel Log File|*.log";
  log.defaultSuffix = "log";
  log.mustExist = false;
  // Round 0 uses the answered half of the script and round 1 the cancelled half. A cancelled
  // dialog gives nullopt for a single result and an empty vector for a multi-select.
  for (int round = 0; round < 2; ++round) {
    const bool answered = round == 0;
    SCOPED_TRACE(answered ? "answered" : "cancelled");
    auto file = Ui().PromptForFile(archive);
    auto files = Ui().PromptForFiles(archive);
    auto save = Ui().PromptForSaveFile(log);
    // The second and third fields are checked below as the recorded start folder and the
    // permission to create a new folder.
    auto folder = Ui().PromptForFolder({"", "/start", true});
    auto password = Ui().PromptForPassword();
    EXPECT_EQ(file, answered ? std::optional<std::string>("/backups/one.vmq") : std::nullopt);
    EXPECT_EQ(files, answered ? (std::vector<std::string>{"/a", "/b"}) : std::vector<std::string>());
    EXPECT_EQ(save, answered ? std::optional<std::string>("/logs/copy.log") : std::nullopt);
    EXPECT_EQ(folder, answered ? std::optional<std::string>("/restore") : std::nullopt);
    EXPECT_EQ(password, answered ? std::optional<std::string>("secret") : std::nullopt);
  }
  const auto prompts = user->Prompts();
  ASSERT_EQ(prompts.size(), 10u);
  const PromptKind kinds[] = {PromptKind::OpenFile, PromptKind::OpenFiles, PromptKind::SaveFile,
                              PromptKind::Folder, PromptKind::Password};
  // The index is taken modulo 5 because both rounds asked the same five kinds in the same order.
  for (std::size_t i = 0; i < prompts.size(); ++i) EXPECT_EQ(prompts[i].kind, kinds[i % 5]);
  EXPECT_EQ(prompts[0].caption, "Select the backup file to restore from");
  EXPECT_EQ(prompts[0].file.filter, "Ostrel Harnet Archive|*.vmq");
  EXPECT_EQ(prompts[0].file.initialFolder, "/backups");
  EXPECT_EQ(prompts[2].file.defaultSuffix, "log");
  EXPECT_FALSE(prompts[2].file.mustExist);
  EXPECT_EQ(prompts[3].folder.startFolder, "/start");
  EXPECT_TRUE(prompts[3].folder.allowNew);
}

TEST(ScriptedUi, APromptNobodyScriptedFailsTheTestWithItsText) {
  // The hook is installed by hand, not through a scope, so no leftover check runs here and the
  // hook must be removed at the end.
  auto user = std::make_shared<testsupport::ScriptedUi>();
  InstallUiHook(user);
  int answer = 0;
  // With nothing scripted, the failure message names both the caption and the text, and Confirm
  // still returns an answer.
  EXPECT_NONFATAL_FAILURE(answer = Confirm("Delete the current backup job (Nightly) ?"),
                          "message box \"Ostrel Harnet\": \"Delete the current backup job (Nightly) ?\"");
  EXPECT_EQ(answer, IDYES);  // the headless answer
  // The queued password answer does not fit the message box that comes next. It fails the test but
  // stays queued, which is why Unanswered is 1 and the password prompt that follows still receives
  // "pw".
  user->EnterPassword("pw");
  EXPECT_NONFATAL_FAILURE(ShowError("Invalid password entered"),
                          "expected a password prompt but got the message box");
  EXPECT_EQ(user->Unanswered(), 1u);
  EXPECT_EQ(Ui().PromptForPassword(), "pw");
  FilePrompt file;
  file.title = "Locate the Ostrel Harnet file to restore from";
  EXPECT_NONFATAL_FAILURE(Ui().PromptForFile(file),
                          "open-file dialog \"Locate the Ostrel Harnet file to restore from\"");
  // Removing the hook stops later tests from reaching this scripted user.
  InstallUiHook(nullptr);
}

TEST(ScriptedUi, AnswersLeftOverAtTheEndOfAScopeFailTheTest) {
  // Leaving the block destroys the scope, and its destructor reports the IDYES that no prompt
  // consumed.
  EXPECT_NONFATAL_FAILURE(
      {
        testsupport::ScriptedUiScope user;
        user->Answer(IDYES);
      },
      "answers were scripted for prompts that never came");
}

TEST(ScriptedUi, APromptFromAWorkerIsAnsweredOnTheGuiThreadWhileTheWorkerWaits) {
  testsupport::GuiScriptedUiScope user;
  std::atomic<bool> workerWaiting{false};
  // A callback is used instead of a fixed answer, so the test can observe when the answer is
  // given.
  user->Answer([&](const testsupport::Prompt&) {
    // The worker is still inside its call while the GUI thread answers.
    workerWaiting = true;
    return IDNO;
  });
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = Confirm("Run the current backup job ?");
    done = true;
  });
  // The test thread runs an event loop that checks the done flag every 5 ms, so the worker's
  // prompt can be answered here. A 20-second single shot ends the loop if it hangs.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  EXPECT_TRUE(workerWaiting);
  EXPECT_EQ(answer, IDNO);
  const auto prompts = user->Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  // The callback ran inside loop.exec, so the recorded thread is the test's own thread.
  EXPECT_EQ(prompts[0].thread, std::this_thread::get_id());  // the GUI thread
  EXPECT_NE(prompts[0].thread, worker.get_id());
}

}  // namespace
