#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <functional>

#include "core/Scrambler.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;
using kestrin::Wizard;

class WizardPagesTest : public KestrinFixture {
 public:
  template <typename T>
  T* C(const char* name) {
    return Child<T>(*window_, name);
  }
  ui::TBitmapButton* Next() { return C<ui::TBitmapButton>("cbMainNext"); }
  // Walks from the start page to page by Next, with a job name typed.
  void GoTo(TfrmKestrin::TPage page) {
    window_->cbStartClick();
    C<QLineEdit>("edtJobName")->setText("Job");
    while (window_->ActivePage() != page) {
      ASSERT_TRUE(Next()->ButtonIsEnabled()) << window_->ActivePage();
      window_->cbMainNextClick();
    }
  }
  void SetUp() override {
    KestrinFixture::SetUp();
    Wizard().WizardJob.JobId = "J";
    window_ = std::make_unique<TfrmKestrin>();
    window_->FillNewJobDefaults();
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    KestrinFixture::TearDown();
  }

  std::unique_ptr<TfrmKestrin> window_;
};

TEST_F(WizardPagesTest, NextRulePerPage) {
  struct Case {
    const char* what;
    TfrmKestrin::TPage page;
    std::function<void(WizardPagesTest&)> change;
    bool next;
  };
  using T = WizardPagesTest;
  const Case cases[] = {
      {"job name typed", TfrmKestrin::pgJobName, [](T&) {}, true},
      {"job name empty", TfrmKestrin::pgJobName,
       [](T& t) { t.C<QLineEdit>("edtJobName")->clear(); }, false},
      {"blank-only prefix", TfrmKestrin::pgDestination,
       [](T& t) { t.C<QLineEdit>("edtBackupFilename")->setText("   "); }, false},
      {"no destination", TfrmKestrin::pgDestination,
       [](T& t) { t.C<QLineEdit>("edtDestination")->clear(); }, false},
      {"prefix with outer blanks", TfrmKestrin::pgDestination,
       [](T& t) { t.C<QLineEdit>("edtBackupFilename")->setText(" A "); }, true},
      {"manual run", TfrmKestrin::pgSchedule, [](T&) {}, true},
      {"scheduled, repeat, empty fifth unit", TfrmKestrin::pgSchedule,
       [](T& t) {
         t.C<QRadioButton>("rbScheduledRun")->setChecked(true);
         t.C<QCheckBox>("cbxRepeat")->setChecked(true);
         t.C<QComboBox>("cbIntervalType")->setCurrentIndex(4);
       },
       false},
      {"scheduled, no repeat, empty fifth unit", TfrmKestrin::pgSchedule,
       [](T& t) {
         t.C<QRadioButton>("rbScheduledRun")->setChecked(true);
         t.C<QComboBox>("cbIntervalType")->setCurrentIndex(4);
       },
       true},
      {"scheduled, repeat, no count", TfrmKestrin::pgSchedule,
       [](T& t) {
         t.C<QRadioButton>("rbScheduledRun")->setChecked(true);
         t.C<QCheckBox>("cbxRepeat")->setChecked(true);
         t.C<QLineEdit>("edtIntervalCount")->clear();
       },
       false},
      {"delete after days, days empty", TfrmKestrin::pgMaintenance,
       [](T& t) {
         t.C<QRadioButton>("rbDeleteExisting")->setChecked(true);
         t.C<QRadioButton>("rbDeleteAfterInterval")->setChecked(true);
       },
       false},
      {"delete after 5 days", TfrmKestrin::pgMaintenance,
       [](T& t) {
         t.C<QRadioButton>("rbDeleteExisting")->setChecked(true);
         t.C<QRadioButton>("rbDeleteAfterInterval")->setChecked(true);
         t.C<QLineEdit>("edtDeleteAfter")->setText("5");
       },
       true},
      {"reuse without a name", TfrmKestrin::pgMaintenance,
       [](T& t) { t.C<QRadioButton>("rbUseExisting")->setChecked(true); }, false},
      {"password of four", TfrmKestrin::pgSecurity,
       [](T& t) {
         t.C<QCheckBox>("cbxPassword")->setChecked(true);
         t.C<QLineEdit>("edtPassword")->setText("abcd");
       },
       false},
      {"password of five", TfrmKestrin::pgSecurity,
       [](T& t) {
         t.C<QCheckBox>("cbxPassword")->setChecked(true);
         t.C<QLineEdit>("edtPassword")->setText("abcde");
       },
       true},
      {"box unchecked, short password", TfrmKestrin::pgSecurity,
       [](T& t) { t.C<QLineEdit>("edtPassword")->setText("ab"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_ = std::make_unique<TfrmKestrin>();
    window_->FillNewJobDefaults();
    window_->show();
    C<QLineEdit>("edtDestination")->setText("/tmp/");
    GoTo(c.page);
    c.change(*this);
    EXPECT_EQ(Next()->ButtonIsEnabled(), c.next);
    // A disabled Next does nothing.
    window_->cbMainNextClick();
    EXPECT_EQ(window_->ActivePage() != c.page, c.next);
  }
}

TEST_F(WizardPagesTest, SaveTakesNextsPlace) {
  GoTo(TfrmKestrin::pgSummary);
  EXPECT_TRUE(C<QWidget>("cbSave")->isVisible());
  EXPECT_FALSE(C<QWidget>("cbMainNext")->isVisible());
  EXPECT_EQ(window_->HelpTopic(), 301);
  window_->cbMainBackClick();
  EXPECT_EQ(window_->ActivePage(), TfrmKestrin::pgSecurity);
  EXPECT_FALSE(C<QWidget>("cbSave")->isVisible());
  EXPECT_TRUE(C<QWidget>("cbMainNext")->isVisible());
  EXPECT_EQ(window_->HelpTopic(), 309);
}

// Typing and pasting obey the same filters.
TEST_F(WizardPagesTest, KeyFilters) {
  struct Case {
    const char* field;
    const char* start;
    const char* typed;
    const char* expected;
    const char* pasted;  // the field after a paste: all of it or nothing
  };
  const Case cases[] = {
      {"edtIntervalCount", "", "0", "", ""},
      {"edtIntervalCount", "", "10", "10", "10"},
      {"edtIntervalCount", "4", "0", "40", "40"},
      {"edtIntervalCount", "", "123456", "12345", ""},
      {"edtIntervalCount", "", "1a2", "12", ""},
      {"edtDeleteAfter", "", "0", "", ""},
      {"edtDeleteAfter", "", "1234", "123", ""},
      {"edtPassword", "", "abc-DEF 1_2", "abcDEF12", ""},
      {"edtPassword", "", "abcdefghijklmnop", "abcdefghijklmno", "abcdefghijklmno"},
      {"edtBackupFilename", "", "a/b\\c:d*e?f\"g<h>i|j", "abcdefghij", ""},
  };
  GoTo(TfrmKestrin::pgSchedule);
  C<QRadioButton>("rbScheduledRun")->setChecked(true);
  C<QCheckBox>("cbxRepeat")->setChecked(true);
  C<QRadioButton>("rbDeleteExisting")->setChecked(true);
  C<QRadioButton>("rbDeleteAfterInterval")->setChecked(true);
  C<QCheckBox>("cbxPassword")->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
    auto* edit = C<QLineEdit>(c.field);
    ASSERT_TRUE(edit->isEnabled());
    edit->setText(c.start);
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text(), c.expected) << "typed";
    edit->setText(c.start);
    QApplication::clipboard()->setText(c.typed);
    edit->end(false);
    edit->paste();
    EXPECT_EQ(edit->text(), c.pasted) << "pasted";
  }
}

TEST_F(WizardPagesTest, ExampleNameAndReuseName) {
  auto* prefix = C<QLineEdit>("edtBackupFilename");
  auto* example = C<QLabel>("lblFilenameEx");
  EXPECT_EQ(example->text(), "OSTRELBACKUP0001.VMQ");
  prefix->setText("  Mine ");
  EXPECT_EQ(example->text(), "Mine0001.vmq");
  prefix->setText("   ");
  EXPECT_EQ(example->text(), "");
  auto* reuse = C<QLineEdit>("edtReuseFileNme");
  const std::pair<const char*, const char*> cases[] = {
      {"archive.vmq", "archive"}, {"archive", "archive"}, {".vmq", ""}, {"a.b.c", "a.b"}};
  for (const auto& [text, expected] : cases) {
    reuse->setText(text);
    window_->edtReuseFileNmeExit();
    EXPECT_EQ(reuse->text(), expected) << text;
  }
}

}  // namespace
}  // namespace kestrintest
