#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Shell.h"
#include "support/QtTestApp.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"
#include "ui/HelpSystem.h"

namespace {

class HelpSystem : public ::testing::Test {
 protected:
  HelpSystem() {
    ui::SetHelpOpener([this](const std::string& page) {
      opened.push_back(page);
      return openerWorks;
    });
  }
  ~HelpSystem() override { ui::SetHelpOpener({}); }

  std::vector<std::string> opened;
  bool openerWorks = true;
  testsupport::ScriptedUiScope user;
};

TEST_F(HelpSystem, EveryTopicOfTheWindowsHasItsPageBesideThePrograms) {
  // The test programs are built into the same folder as the programs.
  const ui::THelpFile help(platform::ProgramFolder());
  EXPECT_TRUE(help.ShowContents());
  for (int topic : {301, 302, 303, 304, 305, 306, 307, 308, 309, 402, 403}) {
    SCOPED_TRACE(topic);
    EXPECT_TRUE(help.ShowTopic(topic));
  }
  ASSERT_EQ(opened.size(), 12u);
  EXPECT_EQ(opened[0], (platform::ProgramFolder() / "Help" / "index.html").string());
  EXPECT_EQ(opened[1], (platform::ProgramFolder() / "Help" / "301.html").string());
  EXPECT_EQ(opened[11], (platform::ProgramFolder() / "Help" / "403.html").string());
  for (const std::string& page : opened) {
    const std::string text = testsupport::ReadFile(page);
    EXPECT_NE(text.find("<h1>"), std::string::npos) << page;
    EXPECT_NE(text.find("</html>"), std::string::npos) << page;
  }
}

TEST_F(HelpSystem, AMissingPageOrAnOpenerThatFailsIsOneClearMessage) {
  testsupport::TempDir folder;
  const ui::THelpFile help(folder.path());
  user->Answer(platform::IDOK);
  EXPECT_FALSE(help.ShowTopic(999));
  EXPECT_TRUE(opened.empty());

  std::filesystem::create_directories(folder / "Help");
  testsupport::WriteFile(folder / "Help" / "index.html", "<html></html>");
  openerWorks = false;
  user->Answer(platform::IDOK);
  EXPECT_FALSE(help.ShowContents());
  const std::string page = (folder / "Help" / "999.html").string();
  const std::string contents = (folder / "Help" / "index.html").string();
  EXPECT_EQ(user->Texts(),
            (std::vector<std::string>{"The help page \"" + page + "\" cannot be found.",
                                      "The help page \"" + contents + "\" could not be opened."}));
  EXPECT_EQ(user->Prompts()[0].icon, unsigned(platform::MB_ICONERROR));
}

// The desktop's opener, put first on the PATH: it may take longer than any
// wait to fail, so Help does not wait for it, and says so whenever it fails.
TEST(HelpOpener, AnOpenerThatFailsLateIsReportedAndNeverHoldsTheWindow) {
  testsupport::QtApp();
  testsupport::TempDir folder;
  const std::filesystem::path bin = folder / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(folder / "Help");
  for (const char* page : {"index.html", "401.html", "402.html", "403.html"})
    testsupport::WriteFile(folder / "Help" / page, "<html></html>");
  // 401 opens after a while; 402 fails after 4 s, but starts waiting only
  // once 401 has ended and the test has seen Help return; 403 fails at once.
  testsupport::WriteFile(bin / "xdg-open", R"(#!/bin/sh
marks=$(dirname "$0")/..
case "$1" in
*401.html) sleep 1; touch "$marks/opened"; exit 0;;
*402.html) while [ ! -e "$marks/go" ] || [ ! -e "$marks/opened" ]; do sleep 0.05; done
  sleep 4; echo "xdg-open: no method available for opening '$1'" >&2; exit 4;;
*) echo "xdg-open: file '$1' does not exist" >&2; exit 2;;
esac
)");
  chmod((bin / "xdg-open").c_str(), 0700);
  const testsupport::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  testsupport::ScriptedUiScope user;
  user->AnswerEveryMessage(platform::IDOK);

  const ui::THelpFile help(folder.path());
  EXPECT_TRUE(help.ShowTopic(401));
  EXPECT_TRUE(help.ShowTopic(402));
  testsupport::WriteFile(folder / "go", "");
  EXPECT_TRUE(help.ShowTopic(403));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (user->Texts().size() < 2 && std::chrono::steady_clock::now() < deadline) QTest::qWait(50);

  const std::string late = (folder / "Help" / "402.html").string();
  const std::string early = (folder / "Help" / "403.html").string();
  EXPECT_EQ(user->Texts(),
            (std::vector<std::string>{
                "The help page \"" + early +
                    "\" could not be opened. xdg-open ended with exit status 2: xdg-open: file '" +
                    early + "' does not exist",
                "The help page \"" + late +
                    "\" could not be opened. xdg-open ended with exit status 4: xdg-open: no "
                    "method available for opening '" +
                    late + "'"}));
  for (const testsupport::Prompt& prompt : user->Prompts()) {
    EXPECT_EQ(prompt.icon, unsigned(platform::MB_ICONERROR));
    EXPECT_EQ(prompt.thread, std::this_thread::get_id());
  }
}

// What this process holds open: its threads and the pipes among its
// descriptors.
struct OpenThings {
  int threads = 0;
  int pipes = 0;
  bool operator<=(const OpenThings& other) const {
    return threads <= other.threads && pipes <= other.pipes;
  }
};
OpenThings CountOpenThings() {
  OpenThings things;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    (void)task;
    ++things.threads;
  }
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.string().starts_with("pipe:")) ++things.pipes;
  }
  return things;
}

// An opener that hands the page to a viewer and ends at once, the viewer
// writing to the error output it inherited for as long as it shows the
// page (here until its folder goes): each click leaves a viewer, and
// nothing of the Console's behind.
TEST(HelpOpener, ClicksWhoseViewersStayLeaveNoThreadOrPipeBehind) {
  testsupport::QtApp();
  testsupport::TempDir folder;
  const std::filesystem::path bin = folder / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(folder / "Help");
  testsupport::WriteFile(folder / "Help" / "index.html", "<html></html>");
  testsupport::WriteFile(bin / "xdg-open", R"(#!/bin/sh
marks=$(dirname "$0")/..
( touch "$marks/viewer.$$"; echo "viewer: showing $1" >&2
  while [ -d "$marks/Help" ]; do sleep 0.1; done; echo "viewer: closed" >&2 ) &
exit 0
)");
  chmod((bin / "xdg-open").c_str(), 0700);
  const testsupport::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  testsupport::ScriptedUiScope user;
  user->AnswerEveryMessage(platform::IDOK);
  auto viewers = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      count += entry.path().filename().string().starts_with("viewer.");
    return count;
  };
  constexpr int kWait = 20000;  // ms; a bound for the slowest machine, not a timing

  // Whatever the first click sets up for good is no click's own.
  const ui::THelpFile help(folder.path());
  ASSERT_TRUE(help.ShowContents());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewers() == 1; }, kWait));
  const OpenThings before = CountOpenThings();

  for (int click = 0; click < 10; ++click) ASSERT_TRUE(help.ShowContents());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewers() == 11; }, kWait));
  const bool settled = QTest::qWaitFor([&] { return CountOpenThings() <= before; }, kWait);
  const OpenThings after = CountOpenThings();
  EXPECT_TRUE(settled) << "threads " << before.threads << " -> " << after.threads << ", pipes "
                       << before.pipes << " -> " << after.pipes;
  EXPECT_TRUE(user->Texts().empty());
}

}  // namespace
