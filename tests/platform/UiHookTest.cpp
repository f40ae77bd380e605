/*
 * Tests the process-wide UI hook: the default answers taken from message-box flags, what every
 * prompt returns when no hook is installed, the captions and icons the convenience boxes pass on,
 * how SelectDirectory asks before creating a typed folder, and how installed hooks, busy cursors
 * and per-thread headless scopes behave. Tests that install a scripted UI remove it again, either
 * at the scope's end or with InstallUiHook(nullptr), so no hook outlives its test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

// MB_DEFBUTTONn picks the nth button of the flag's button set, and a default past the last button
// falls back to the first: MB_YESNO | MB_DEFBUTTON3 has two buttons, so it gives IDYES, and MB_OK
// | MB_DEFBUTTON2 gives IDOK.
TEST(UiHook, DefaultAnswerIsTheDefaultButtonsAnswer) {
  struct Case {
    unsigned flags;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
      {MB_YESNOABORT | MB_ICONQUESTION, IDYES},
      {MB_YESNOABORT | MB_DEFBUTTON3, IDABORT},
  };
  for (const auto& c : cases) {
    // The flags are printed with any failure so the failing row can be found.
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(DefaultAnswer(c.flags), c.answer);
  }
}

// With no hook, a box returns its default button's answer (IDNO here, from MB_DEFBUTTON2), file,
// folder and password prompts return nullopt or an empty list, and ProcessMessages only has to
// return.
TEST(UiHook, HeadlessByDefault) {
  EXPECT_FALSE(Ui().CanPrompt());
  EXPECT_EQ(Ui().MessageBox("Delete?", "Harnet", MB_YESNO | MB_DEFBUTTON2), IDNO);
  FilePrompt file;
  file.title = "Locate the Harnet.db file";
  file.filter = "Ostrel Harnet Database|Harnet.db";
  EXPECT_EQ(Ui().PromptForFile(file), std::nullopt);
  EXPECT_TRUE(Ui().PromptForFiles(file).empty());
  EXPECT_EQ(Ui().PromptForSaveFile(file), std::nullopt);
  EXPECT_EQ(Ui().PromptForFolder({"", "/", true}), std::nullopt);
  EXPECT_EQ(SelectDirectory({"", "/", true}), std::nullopt);
  EXPECT_EQ(Ui().PromptForPassword(), std::nullopt);
  Ui().ProcessMessages();
}

// The scripted user records every prompt in order, so the expected table lines up one for one with
// the six calls below it.
TEST(UiHook, BoxesCarryTheApplicationTitleUnlessTheirWindowNamesACaption) {
  testsupport::ScriptedUiScope user;
  user->AnswerEveryMessage(IDYES);
  ShowMessage("Plain");
  ShowError("Failed");
  ShowInformation("Done");
  ShowWarning("Careful");
  EXPECT_EQ(Confirm("Delete?", MB_YESNOABORT), IDYES);
  ShowMessageBox("Backup cannot be completed.", MB_OK | MB_ICONINFORMATION, "Backup");
  struct Seen {
    std::string caption;
    unsigned buttons;
    unsigned icon;
  };
  const Seen expected[] = {
      {"Ostrel Harnet", MB_OK, MB_ICONNONE},        {"Ostrel Harnet", MB_OK, MB_ICONERROR},
      {"Ostrel Harnet", MB_OK, MB_ICONINFORMATION}, {"Ostrel Harnet", MB_OK, MB_ICONWARNING},
      {"Ostrel Harnet", MB_YESNOABORT, MB_ICONQUESTION}, {"Backup", MB_OK, MB_ICONINFORMATION},
  };
  const auto prompts = user->Prompts();
  ASSERT_EQ(prompts.size(), std::size(expected));
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    SCOPED_TRACE(prompts[i].text);
    EXPECT_EQ(prompts[i].caption, expected[i].caption);
    EXPECT_EQ(prompts[i].buttons, expected[i].buttons);
    EXPECT_EQ(prompts[i].icon, expected[i].icon);
  }
}

// A missing folder typed with allowNew is created only after a Yes; a No shows the folder prompt
// again.
TEST(UiHook, SelectDirectoryCreatesATypedFolderOnlyAfterAsking) {
  testsupport::TempDir temp;
  const std::string existing = temp.path().string();
  const std::string typed = (temp / "new" / "deeper").string();
  {
    SCOPED_TRACE("an existing folder is taken without a question");
    testsupport::ScriptedUiScope user;
    user->ChooseFolder(existing);
    EXPECT_EQ(SelectDirectory({"", "/start", true}), existing);
    ASSERT_EQ(user->Prompts().size(), 1u);
    EXPECT_EQ(user->Prompts()[0].folder.startFolder, "/start");
    EXPECT_TRUE(user->Prompts()[0].folder.allowNew);
  }
  {
    SCOPED_TRACE("No goes back to the selection, Yes creates the folder");
    testsupport::ScriptedUiScope user;
    // Each ChooseFolder is answered by the Answer that follows it. The same question is therefore
    // asked twice, and the Yes creates both missing levels, "new" and "deeper".
    user->ChooseFolder(typed).Answer(IDNO).ChooseFolder(typed).Answer(IDYES);
    EXPECT_EQ(SelectDirectory({"", "", true}), typed);
    EXPECT_TRUE(std::filesystem::is_directory(typed));
    EXPECT_EQ(user->Texts(),
              std::vector<std::string>(2, "The folder \"" + typed + "\" does not exist. Create it?"));
  }
  {
    // The parent "file" is a regular file, so creation fails, but the typed path is still
    // returned.
    SCOPED_TRACE("a folder that cannot be made is answered as typed, and stays missing");
    testsupport::WriteFile(temp / "file", "x");
    const std::string impossible = (temp / "file" / "sub").string();
    testsupport::ScriptedUiScope user;
    user->ChooseFolder(impossible).Answer(IDYES);
    EXPECT_EQ(SelectDirectory({"", "", true}), impossible);
    EXPECT_FALSE(std::filesystem::exists(impossible));
  }
  {
    SCOPED_TRACE("without allowNew the answer is passed on untouched; cancel is nullopt");
    testsupport::ScriptedUiScope user;
    // Two folder prompts are scripted: the first gets typed + "x", the second is cancelled.
    user->ChooseFolder(typed + "x").Cancel(testsupport::PromptKind::Folder);
    EXPECT_EQ(SelectDirectory({"", "", false}), typed + "x");
    EXPECT_EQ(SelectDirectory({"", "", false}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(typed + "x"));
  }
}

TEST(UiHook, InstalledHookAnswersUntilRemoved) {
  auto hook = std::make_shared<testsupport::ScriptedUi>();
  hook->Answer(IDNO);
  InstallUiHook(hook);
  EXPECT_TRUE(Ui().CanPrompt());
  EXPECT_EQ(Ui().MessageBox("Really?", "Harnet", MB_YESNO), IDNO);
  // The exception checks that BusyCursor lowers the hook's busy depth again while the stack
  // unwinds.
  try {
    BusyCursor busy;
    EXPECT_EQ(hook->BusyDepth(), 1);
    throw std::runtime_error("a command failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(hook->BusyDepth(), 0);
  InstallUiHook(nullptr);
  EXPECT_FALSE(Ui().CanPrompt());
  // Once the hook is removed, MB_YESNO falls back to its default IDYES, and the hook's record
  // still holds only the first question.
  EXPECT_EQ(Ui().MessageBox("Really?", "Harnet", MB_YESNO), IDYES);
  EXPECT_EQ(hook->Texts(), std::vector<std::string>{"Really?"});
}

// The nested scope ends first, yet the outer one keeps this thread headless. Another thread can
// still prompt, and the hook sees no prompt from this thread.
TEST(UiHook, AHeadlessScopeKeepsOnlyItsThreadFromTheUser) {
  auto hook = std::make_shared<testsupport::ScriptedUi>();
  InstallUiHook(hook);
  {
    HeadlessThreadScope unattended;
    { HeadlessThreadScope nested; }
    EXPECT_FALSE(Ui().CanPrompt());
    EXPECT_EQ(Ui().MessageBox("Unattended?", "Harnet", MB_YESNO), IDYES);
    bool otherCanPrompt = false;
    std::thread other([&] { otherCanPrompt = Ui().CanPrompt(); });
    other.join();
    EXPECT_TRUE(otherCanPrompt);
  }
  EXPECT_TRUE(Ui().CanPrompt());
  InstallUiHook(nullptr);
  EXPECT_TRUE(hook->Prompts().empty());
}

// Four threads keep asking while 500 hooks replace one another. Even-numbered hooks answer IDOK
// and odd-numbered ones IDRETRY, and IDOK is also the headless default for MB_OKCANCEL. Any other
// answer sets wrong.
TEST(UiHook, HooksMayBeReplacedWhileOtherThreadsUseThem) {
  std::atomic<bool> stop{false};
  std::atomic<bool> wrong{false};
  std::vector<std::thread> users;
  for (int i = 0; i < 4; ++i) {
    users.emplace_back([&] {
      while (!stop) {
        const int answer = Ui().MessageBox("text", "caption", MB_OKCANCEL);
        if (answer != IDOK && answer != IDRETRY) wrong = true;
      }
    });
  }
  for (int i = 0; i < 500; ++i) {
    auto hook = std::make_shared<testsupport::ScriptedUi>();
    hook->AnswerEveryMessage(i % 2 ? IDRETRY : IDOK);
    InstallUiHook(hook);
  }
  stop = true;
  for (auto& user : users) user.join();
  InstallUiHook(nullptr);
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace platform
