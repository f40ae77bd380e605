#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/UiHook.h"

namespace platform {
namespace {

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(DefaultAnswer(c.flags), c.answer);
  }
}

TEST(UiHook, HeadlessByDefault) {
  EXPECT_FALSE(Ui().CanPrompt());
  EXPECT_EQ(Ui().MessageBox("Delete?", "Harnet", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Ui().PromptForFile(
                {"Locate the Harnet.db file", "Ostrel Harnet Database|Harnet.db", "/", true}),
            std::nullopt);
  Ui().ProcessMessages();
}

class ScriptedHook : public UiHook {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    shown.push_back(caption + ": " + text);
    return flags == MB_YESNO ? IDNO : IDOK;
  }
  void SetBusyCursor(bool busy) override { cursor.push_back(busy); }
  bool CanPrompt() const override { return true; }

  std::vector<std::string> shown;
  std::vector<bool> cursor;
};

TEST(UiHook, InstalledHookAnswersUntilRemoved) {
  auto hook = std::make_shared<ScriptedHook>();
  InstallUiHook(hook);
  EXPECT_TRUE(Ui().CanPrompt());
  EXPECT_EQ(Ui().MessageBox("Really?", "Harnet", MB_YESNO), IDNO);
  try {
    BusyCursor busy;
    throw std::runtime_error("a command failed");
  } catch (const std::runtime_error&) {
  }
  InstallUiHook(nullptr);
  EXPECT_FALSE(Ui().CanPrompt());
  EXPECT_EQ(Ui().MessageBox("Really?", "Harnet", MB_YESNO), IDYES);
  EXPECT_EQ(hook->shown, std::vector<std::string>{"Harnet: Really?"});
  EXPECT_EQ(hook->cursor, (std::vector<bool>{true, false}));
}

TEST(UiHook, AHeadlessScopeKeepsOnlyItsThreadFromTheUser) {
  auto hook = std::make_shared<ScriptedHook>();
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
  EXPECT_TRUE(hook->shown.empty());
}

class FixedAnswerHook : public UiHook {
 public:
  explicit FixedAnswerHook(int answer) : answer_(answer) {}
  int MessageBox(const std::string&, const std::string&, unsigned) override { return answer_; }

 private:
  int answer_;
};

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
  for (int i = 0; i < 500; ++i)
    InstallUiHook(std::make_shared<FixedAnswerHook>(i % 2 ? IDRETRY : IDOK));
  stop = true;
  for (auto& user : users) user.join();
  InstallUiHook(nullptr);
  EXPECT_FALSE(wrong);
}

}  // namespace
}  // namespace platform
