/*
 * Exercises the job wizard's pages through a fixture that shows a fresh new-job wizard before each
 * test. Most tests drive the window by calling its click handlers directly or by working named
 * child widgets found through C<T>. They check which inputs let Next proceed, that Save takes
 * Next's place on the summary page, and what end each way of leaving reports. Other tests cover
 * what the fields' filters keep when typing or pasting, how the example and reuse names are
 * derived, and what Browse does with a folder answer and a drive query the test supplies. A last
 * test checks which help page each wizard page opens.
 */
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <functional>

#include "core/Scrambler.h"
#include "platform/Drives.h"
#include "tests/kestrin/KestrinFixture.h"
#include "ui/HelpSystem.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;
using kestrin::Wizard;

// Fixture whose SetUp shows the wizard with job id "J", and whose GoTo reaches any later page
// through the real Next rules.
class WizardPagesTest : public KestrinWindowFixture {
 public:
  // Walks from the start page to page by Next, with a job name typed.
  void GoTo(TfrmKestrin::TPage page) {
    // Leaves the start page; the name is typed because an empty job name keeps Next disabled on
    // pgJobName, which would stop NextTo there.
    window_->cbStartClick();
    C<QLineEdit>("edtJobName")->setText("Job");
    NextTo(page);
  }
  void SetUp() override {
    KestrinWindowFixture::SetUp();
    // The job id is set before the wizard is shown; the leaving test likewise sets a new id before
    // each ShowNewJobWizard.
    Wizard().WizardJob.JobId = "J";
    ShowNewJobWizard();
  }
};

TEST_F(WizardPagesTest, NextRulePerPage) {
  struct Case {
    const char* what;
    TfrmKestrin::TPage page;
    std::function<void(WizardPagesTest&)> change;
    bool next;
  };
  using T = WizardPagesTest;
  // Each case reaches its page with the defaults, makes one change and states whether Next may
  // proceed. A prefix of blanks fails while " A " passes, so the prefix is judged after trimming.
  // The interval unit and count only count when a scheduled run repeats. A password needs at least
  // five characters, and only while its box is checked.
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
         // The case name calls index 4 the empty fifth unit; with repeat on, it blocks Next.
         t.C<QComboBox>("cbIntervalType")->setCurrentIndex(4);
       },
       false},
      {"scheduled, no repeat, empty fifth unit", TfrmKestrin::pgSchedule,
       [](T& t) {
         t.C<QRadioButton>("rbScheduledRun")->setChecked(true);
         // The same unit without repeat passes, since no interval is used.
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
    // Shown anew per case, so one case's change cannot leak into the next.
    ShowNewJobWizard();
    // A destination is filled so that pgDestination lets GoTo pass on to later pages.
    C<QLineEdit>("edtDestination")->setText("/tmp/");
    GoTo(c.page);
    c.change(*this);
    EXPECT_EQ(Next()->ButtonIsEnabled(), c.next);
    // A disabled Next does nothing.
    window_->cbMainNextClick();
    // An enabled Next must move off the page, and a disabled one must leave it where it was.
    EXPECT_EQ(window_->ActivePage() != c.page, c.next);
  }
}

TEST_F(WizardPagesTest, SaveTakesNextsPlace) {
  GoTo(TfrmKestrin::pgSummary);
  EXPECT_TRUE(C<QWidget>("cbSave")->isVisible());
  EXPECT_FALSE(C<QWidget>("cbMainNext")->isVisible());
  // Help topics follow the pages: pgSecurity is 309 and pgSummary is 301, as the help test also
  // walks.
  EXPECT_EQ(window_->HelpTopic(), 301);
  window_->cbMainBackClick();
  EXPECT_EQ(window_->ActivePage(), TfrmKestrin::pgSecurity);
  EXPECT_FALSE(C<QWidget>("cbSave")->isVisible());
  EXPECT_TRUE(C<QWidget>("cbMainNext")->isVisible());
  EXPECT_EQ(window_->HelpTopic(), 309);
}

// How the window ends for each way of leaving it. Once the job is saved,
// leaving the finish page in any way still reports the save, so that the
// caller shows the stored job.
TEST_F(WizardPagesTest, EachWayOfLeavingEndsAsItShould) {
  using End = TfrmKestrin::TEnd;
  using T = WizardPagesTest;
  // Escape is sent to the window itself, whichever page is showing.
  const auto escape = [](T& t) { QTest::keyClick(t.window_.get(), Qt::Key_Escape); };
  // Reaches the finish page through a real save; an ASSERT inside a lambda only returns from the
  // lambda, so a failure is recorded and the case still goes on to leave.
  const auto save = [](T& t) {
    t.GoTo(TfrmKestrin::pgSummary);
    t.C<ui::TBitmapButton>("cbSave")->click();
    ASSERT_TRUE(t.C<QWidget>("tsFinish")->isVisible());
  };
  struct Case {
    const char* what;
    std::function<void(T&)> before;
    std::function<void(T&)> leave;
    End end;
  };
  const Case cases[] = {
      {"Cancel on the start page", [](T&) {},
       [](T& t) { t.C<ui::TBitmapButton>("cbCancel")->click(); }, End::Cancelled},
      {"Escape on the start page", [](T&) {}, escape, End::Cancelled},
      {"Cancel on an inner page", [](T& t) { t.GoTo(TfrmKestrin::pgSchedule); },
       [](T& t) { t.C<ui::TBitmapButton>("cbMainCancel")->click(); }, End::Cancelled},
      {"Escape on an inner page", [](T& t) { t.GoTo(TfrmKestrin::pgSchedule); }, escape,
       End::Cancelled},
      {"closed on an inner page", [](T& t) { t.GoTo(TfrmKestrin::pgFolders); },
       [](T& t) { t.window_->close(); }, End::Cancelled},
      {"Close on the finish page", save, [](T& t) { t.C<ui::TBitmapButton>("cbClose")->click(); },
       End::Saved},
      {"Escape on the finish page", save, escape, End::Saved},
      {"closed on the finish page", save, [](T& t) { t.window_->close(); }, End::Saved},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ++run gives J1, J2 and so on, so no two cases show the wizard with the same job id.
    Wizard().WizardJob.JobId = "J" + std::to_string(++run);
    ShowNewJobWizard();
    c.before(*this);
    c.leave(*this);
    EXPECT_FALSE(window_->isVisible());
    // The end tells Cancelled from Saved even when the window was closed the same way.
    EXPECT_EQ(window_->End(), c.end);
  }
}

// Typing and pasting obey the same filters.
TEST_F(WizardPagesTest, KeyFilters) {
  struct Case {
    const char* field;
    const char* start;
    const char* typed;
    const char* expected;
    // An over-long or partly filtered paste is refused whole, whereas typing keeps each allowed
    // key.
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
  // These choices enable every field under test, which the ASSERT on isEnabled checks per case.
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
    // Resets to the start text and pastes the same keys from the clipboard at the end of the text,
    // with no selection that would be replaced.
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
  // The default example is shown before any prefix is typed.
  EXPECT_EQ(example->text(), "OSTRELBACKUP0001.VMQ");
  prefix->setText("  Mine ");
  // The prefix is trimmed and followed by "0001.vmq".
  EXPECT_EQ(example->text(), "Mine0001.vmq");
  prefix->setText("   ");
  EXPECT_EQ(example->text(), "");
  auto* reuse = C<QLineEdit>("edtReuseFileNme");
  // On leaving the reuse field, only the last dot and what follows are removed: "a.b.c" becomes
  // "a.b" and ".vmq" becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"archive.vmq", "archive"}, {"archive", "archive"}, {".vmq", ""}, {"a.b.c", "a.b"}};
  for (const auto& [text, expected] : cases) {
    reuse->setText(text);
    window_->edtReuseFileNmeExit();
    EXPECT_EQ(reuse->text(), expected) << text;
  }
}

// The destination's Browse, against a drive table the test sets: what the
// user chose, what the drive of the whole path is, and what is shown.
TEST_F(WizardPagesTest, BrowseChecksLengthAndDriveOfTheChosenFolder) {
  const std::string base = (home_ / "dest").string();
  // Builds a path of exactly length characters by padding base + "/" with 'd'; it relies on base
  // being shorter than length.
  const auto ofLength = [&](std::size_t length) {
    std::string path = base + "/";
    path += std::string(length - path.size(), 'd');
    return path;
  };
  // 244 characters is the longest accepted folder; 245 is one past it.
  const std::string long244 = ofLength(244);
  const std::string long245 = ofLength(245);
  fs::create_directories(long244);
  fs::create_directories(long245);
  // A plain file, so that creating a folder beneath it fails.
  testsupport::WriteFile(home_ / "plain-file", "x");
  // The destination before each Browse; cases that reject the choice must leave it unchanged.
  const std::string before = backups_.string() + "/";
  const std::string tooLong =
      "Invalid directory entered.  The length of the directory cannot exceed 244 characters.";
  const std::string cdrom =
      "The selected drive is a CD-ROM. Unable to determine if it is a writeable drive. The "
      "backup will fail if the CD is not writeable";
  const std::string notCreated =
      "Invalid directory entered. Attempting to create the directory failed.";
  struct Case {
    const char* what;
    std::optional<std::string> chosen;                    // nullopt: the selection is cancelled
    int drive;                                            // -1: the query fails
    std::vector<int> answers;                             // to the message boxes, in order
    std::vector<std::pair<std::string, unsigned>> boxes;  // text and icon
    std::string destination;
  };
  // A CD-ROM warns yet keeps the folder, while a removable drive is refused. A drive query that
  // throws, or a network drive, keeps the folder silently. Every accepted folder gains a trailing
  // "/".
  const Case cases[] = {
      {"a fixed drive", long244, platform::DRIVE_FIXED, {}, {}, long244 + "/"},
      {"245 characters",
       long245,
       platform::DRIVE_FIXED,
       {platform::IDOK},
       {{tooLong, platform::MB_ICONERROR}},
       before},
      {"a removable drive",
       long244,
       platform::DRIVE_REMOVABLE,
       {platform::IDOK},
       {{"Backups cannot be saved to removeable disks", platform::MB_ICONERROR}},
       before},
      {"a CD-ROM",
       long244,
       platform::DRIVE_CDROM,
       {platform::IDOK},
       {{cdrom, platform::MB_ICONWARNING}},
       long244 + "/"},
      {"the drive cannot be told", base, -1, {}, {}, base + "/"},
      {"a network path takes no other branch", base, platform::DRIVE_REMOTE, {}, {}, base + "/"},
      {"cancelled", std::nullopt, platform::DRIVE_FIXED, {}, {}, before},
      {"a new folder, created after asking",
       base + "/new",
       platform::DRIVE_FIXED,
       {platform::IDYES},
       {{platform::CreateFolderQuestion(base + "/new"), platform::MB_ICONQUESTION}},
       base + "/new/"},
      {"a new folder that cannot be created",
       (home_ / "plain-file" / "sub").string(),
       platform::DRIVE_FIXED,
       {platform::IDYES, platform::IDOK},
       {{platform::CreateFolderQuestion((home_ / "plain-file" / "sub").string()),
         platform::MB_ICONQUESTION},
        {notCreated, platform::MB_ICONERROR}},
       before},
  };
  GoTo(TfrmKestrin::pgDestination);
  auto* destination = C<QLineEdit>("edtDestination");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    destination->setText(QString::fromStdString(before));
    std::vector<std::string> asked;
    // Records each path the window asks about, and throws when the case's drive is -1.
    window_->SetDriveTypeQuery([&](std::string_view path) {
      asked.emplace_back(path);
      if (c.drive < 0) throw platform::Exception("no such drive");
      return c.drive;
    });
    // The user's folder choice and box answers are queued before the click that consumes them.
    if (c.chosen)
      user_->ChooseFolder(*c.chosen);
    else
      user_->Cancel(testsupport::PromptKind::Folder);
    for (int answer : c.answers) user_->Answer(answer);
    window_->cbBrowseClick();

    const std::vector<testsupport::Prompt> prompts = user_->Prompts();
    ASSERT_FALSE(prompts.empty());
    // The folder dialog opens at the current destination and allows making a new folder.
    EXPECT_EQ(prompts[0].folder.startFolder, before);
    EXPECT_TRUE(prompts[0].folder.allowNew);
    std::vector<std::pair<std::string, unsigned>> boxes;
    for (const testsupport::Prompt& prompt : prompts)
      if (prompt.kind == testsupport::PromptKind::Message)
        boxes.emplace_back(prompt.text, prompt.icon);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(destination->text().toStdString(), c.destination);
    // The drive is queried once, with the chosen path itself, only for a chosen path of at most
    // 244 characters.
    const bool queried = c.chosen && c.chosen->size() <= 244;
    EXPECT_EQ(asked, queried ? std::vector<std::string>{*c.chosen} : std::vector<std::string>{});
    // Next stays enabled because the destination is never left blank.
    EXPECT_TRUE(Next()->ButtonIsEnabled());
    // Every queued answer must have been consumed by a box.
    EXPECT_EQ(user_->Unanswered(), 0u);
    user_->ClearPrompts();
  }
}

// Help opens the page of the active page's topic, in the Help folder beside
// the wizard's code (here the test program, built beside the programs).
TEST_F(WizardPagesTest, HelpOpensTheTopicOfEachPage) {
  std::vector<std::string> opened;
  // Records the page and reports success, so no viewer is opened.
  ui::SetHelpOpener([&](const std::string& page) {
    opened.push_back(page);
    return true;
  });
  window_->cbStartClick();
  C<QLineEdit>("edtJobName")->setText("Job");
  std::vector<std::string> expected;
  // Topics in page order from pgJobName to pgSecurity, then pgSummary last.
  for (int topic : {302, 303, 304, 305, 306, 307, 308, 309, 301}) {
    expected.push_back((fs::weakly_canonical(testsupport::BinaryDir() / "bin") / "Help" /
                        (std::to_string(topic) + ".html"))
                           .string());
    EXPECT_TRUE(fs::is_regular_file(expected.back())) << expected.back();
    C<ui::TBitmapButton>("cbHelp")->click();
    window_->cbMainNextClick();
  }
  // Cleared because the opener refers to the local opened vector.
  ui::SetHelpOpener({});
  EXPECT_EQ(opened, expected);
}

}  // namespace
}  // namespace kestrintest
