#include <QTest>

#include "kestrin/JobWizard.h"
#include "kestrin/TfrmFolder.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;

class WizardScreenshotTest : public KestrinFixture {};

TEST_F(WizardScreenshotTest, EveryPage) {
  TfrmKestrin window;
  window.SetStartMessage(QString::fromLatin1(kestrin::kCreateJobText));
  window.FillNewJobDefaults();
  window.show();
  Screenshot(window, "start-create");
  window.cbStartClick();
  Child<QLineEdit>(window, "edtJobName")->setText("Documents");
  const char* names[] = {"jobname", "destination", "folders",  "files",  "schedule",
                         "type",    "maintenance", "security", "summary"};
  for (int page = 0; page < 9; ++page) {
    ASSERT_EQ(window.ActivePage(), page);
    Screenshot(window, std::string("page-") + std::to_string(page + 1) + "-" + names[page]);
    window.cbMainNextClick();
  }
}

TEST_F(WizardScreenshotTest, StartPageOfEachModeAndTheFolderDialog) {
  const std::pair<const char*, const char*> modes[] = {
      {"start-edit", kestrin::kEditJobText},
      {"start-selection", kestrin::kCreateForSelectionText},
      {"start-add-to-existing", kestrin::kAddToExistingText}};
  for (const auto& [name, text] : modes) {
    TfrmKestrin window;
    window.SetStartMessage(QString::fromLatin1(text));
    EXPECT_EQ(window.StartMessage(), QString::fromLatin1(text));
    window.show();
    Screenshot(window, name);
  }
  TfrmKestrin window;
  window.show();
  kestrin::TfrmFolder dialog(&window);
  dialog.edtFolder()->setText("/home/user/Documents");
  dialog.edtInclude()->setText("doc,txt");
  dialog.show();
  Screenshot(dialog, "folder-dialog");
}

}  // namespace
}  // namespace kestrintest
