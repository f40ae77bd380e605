#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Shell.h"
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

}  // namespace
