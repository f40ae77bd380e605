#include <QTest>

#include "kestrin/JobWizard.h"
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

}  // namespace
}  // namespace kestrintest
