/*
 * Drives the job wizard window through each of its exclusive choices. Each case gives the wizard a
 * fresh job id, opens a new job, names it, moves to the case's page and runs its setup. It then
 * clicks the choice twice, checking after each click that only that button in its group is
 * checked. Finally it checks the summary line, saves the job and reads the stored column back with
 * SqliteOut. The second test does the same for a job inserted into BackupJobs and opened for
 * editing.
 */
#include <QTest>
#include <functional>

#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmKestrin;
using kestrin::Wizard;

class ChoicesTest : public KestrinWindowFixture {
 public:
  // A hidden or disabled button fails here instead of being clicked to no effect. The ASSERT
  // leaves only Click, not the calling test. The click lands 8 pixels from the left at half the
  // height: a 20 pixel button is clicked at (8, 10).
  void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  }
  // Reads column 1 of the summary grid. The cases use row 7 for the schedule, 9 for the type, 11
  // for maintenance and 13 for security.
  std::string SummaryLine(int row) {
    return C<QTableWidget>("gridSummary")->item(row, 1)->text().toStdString();
  }
};

// Every exclusive choice of the wizard, clicked once and then clicked again
// while selected: the page keeps exactly that choice selected, and the
// summary and the stored job say the same.
TEST_F(ChoicesTest, AChoiceClickedWhileSelectedStaysSelectedAndIsWhatIsStored) {
  using T = ChoicesTest;
  // Setup for the when and interval cases, which are clicked after the delete choice.
  const auto deleting = [](T& t) { t.Click(t.C<QRadioButton>("rbDeleteExisting")); };
  // Setup for the security cases, which are reached with the password box ticked and a password
  // typed.
  const auto protecting = [](T& t) {
    t.Click(t.C<QCheckBox>("cbxPassword"));
    QTest::keyClicks(t.C<QLineEdit>("edtPassword"), "Secret1");
  };
  // A job loaded with the choice the page does not offer: the hidden
  // button is selected, as loading it does.
  const auto reusing = [](T& t) {
    // setChecked changes the state without a click, so the hidden button starts selected. The
    // Manual and Delete cases then check that clicking them clears it.
    t.C<QRadioButton>("rbUseExisting")->setChecked(true);
    t.C<QLineEdit>("edtReuseFileNme")->setText("Fixed");
  };
  // others holds every button of the choice's group. stored is the column as SqliteOut prints it,
  // with -1 for a set flag and 0 for a clear one.
  struct Case {
    const char* choice;
    TfrmKestrin::TPage page;
    std::function<void(T&)> before;  // on the page, before the clicks
    std::vector<const char*> others;
    int summaryRow;
    const char* summary;
    const char* column;
    const char* stored;
  };
  const std::vector<const char*> schedule{"rbManualRun", "rbScheduledRun"};
  const std::vector<const char*> type{"rbIncremental", "rbComplete"};
  const std::vector<const char*> maintenance{"rbManualDelete", "rbDeleteExisting", "rbUseExisting"};
  const std::vector<const char*> when{"rbDeleteAfter", "rbDeleteBefore"};
  const std::vector<const char*> interval{"rbDeleteWhenRun", "rbDeleteAfterInterval"};
  const std::vector<const char*> security{"rbNormalSecurity", "rbEnhancedSecurity"};
  const auto none = [](T&) {};
  // rbComplete is stored as Incremental = 0, so both type cases read the same column.
  const Case cases[] = {
      {"rbManualRun", TfrmKestrin::pgSchedule, none, schedule, 7,
       "The backup will be run manually from the Main Console", "Active", "0"},
      {"rbScheduledRun", TfrmKestrin::pgSchedule, none, schedule, 7, "The backup will run at ",
       "Active", "-1"},
      {"rbIncremental", TfrmKestrin::pgType, none, type, 9, "Incremental", "Incremental", "-1"},
      {"rbComplete", TfrmKestrin::pgType, none, type, 9, "Complete", "Incremental", "0"},
      {"rbManualDelete", TfrmKestrin::pgMaintenance, none, maintenance, 11,
       "Existing archives are never automatically deleted", "MaintType", "Manual"},
      {"rbManualDelete", TfrmKestrin::pgMaintenance, reusing, maintenance, 11,
       "Existing archives are never automatically deleted", "MaintType", "Manual"},
      {"rbDeleteExisting", TfrmKestrin::pgMaintenance, none, maintenance, 11,
       "Existing archives are deleted AFTER running the job every time it runs", "MaintType",
       "Delete"},
      {"rbDeleteExisting", TfrmKestrin::pgMaintenance, reusing, maintenance, 11,
       "Existing archives are deleted AFTER running the job every time it runs", "MaintType",
       "Delete"},
      {"rbDeleteAfter", TfrmKestrin::pgMaintenance, deleting, when, 11,
       "Existing archives are deleted AFTER running the job every time it runs", "MaintExecute",
       "After"},
      {"rbDeleteBefore", TfrmKestrin::pgMaintenance, deleting, when, 11,
       "Existing archives are deleted BEFORE running the job every time it runs", "MaintExecute",
       "Before"},
      {"rbDeleteWhenRun", TfrmKestrin::pgMaintenance, deleting, interval, 11,
       "Existing archives are deleted AFTER running the job every time it runs", "MaintInterval",
       "-1"},
      {"rbDeleteAfterInterval", TfrmKestrin::pgMaintenance,
       [&](T& t) {
         deleting(t);
         t.C<QLineEdit>("edtDeleteAfter")->setText("7");
       },
       interval, 11, "Existing archives are deleted AFTER running the job every 7 days",
       "MaintInterval", "7"},
      {"rbNormalSecurity", TfrmKestrin::pgSecurity, protecting, security, 13,
       "Normal security level", "Enhanced", "0"},
      {"rbEnhancedSecurity", TfrmKestrin::pgSecurity, protecting, security, 13,
       "Enhanced security level", "Enhanced", "-1"},
  };
  // Each case saves under its own id, J1, J2 and so on. The SCOPED_TRACE number run + 1 matches
  // the id made on the next line.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + " (case " + std::to_string(run + 1) + ")");
    const std::string jobId = "J" + std::to_string(++run);
    Wizard().WizardJob.JobId = jobId;
    ShowNewJobWizard();
    window_->cbStartClick();
    QTest::keyClicks(C<QLineEdit>("edtJobName"), "Job");
    NextTo(c.page);
    c.before(*this);
    auto* choice = C<QRadioButton>(c.choice);
    // The second click hits a button that is already selected; its state must not change.
    for (int click = 1; click <= 2; ++click) {
      SCOPED_TRACE("click " + std::to_string(click));
      Click(choice);
      EXPECT_TRUE(choice->isChecked());
      // Comparing as string_view compares the names' text; comparing two const char* would compare
      // addresses.
      for (const char* other : c.others)
        EXPECT_EQ(C<QRadioButton>(other)->isChecked(), std::string_view(other) == c.choice)
            << other;
    }
    NextTo(TfrmKestrin::pgSummary);
    // starts_with is used because the scheduled summary goes on with a time after "run at ".
    EXPECT_TRUE(SummaryLine(c.summaryRow).starts_with(c.summary)) << SummaryLine(c.summaryRow);
    C<ui::TBitmapButton>("cbSave")->click();
    // Stops the case before the query if saving did not reach the finish page.
    ASSERT_TRUE(C<QWidget>("tsFinish")->isVisible());
    EXPECT_EQ(SqliteOut(std::string("SELECT ") + c.column + " FROM BackupJobs WHERE JobId = '" +
                        jobId + "';"),
              std::string(c.stored) + "\n");
  }
}

// The same for a job opened for editing: clicking its Manual choice again
// keeps archives undeleted.
TEST_F(ChoicesTest, AnEditedManualJobStaysManualWhenItsChoiceIsClickedAgain) {
  db_.Exec(
      "INSERT INTO BackupJobs (JobId, Created, Active, JobName, FileName, Path, SchedType, "
      "SchedCount, NextRun, MaintType, MaintExecute, MaintInterval, Protected, Enhanced) VALUES "
      "('E', '2020-01-01 00:00:00', 0, 'Edited', 'EDIT', '/tmp/', 1, 1, '2030-01-01 00:00:00', "
      "'Manual', 'After', -1, 0, 0);");
  window_ = std::make_unique<TfrmKestrin>();
  window_->show();
  // The job has no WHERE filter on its later query; the expected output below has one line, so
  // saving must update job E rather than add a row.
  StartEditing(*window_, "E");
  NextTo(TfrmKestrin::pgMaintenance);
  Click(C<QRadioButton>("rbManualDelete"));
  EXPECT_TRUE(C<QRadioButton>("rbManualDelete")->isChecked());
  // With Manual chosen, the maintenance schedule group stays disabled.
  EXPECT_FALSE(C<QGroupBox>("gbMaintenanceSchedule1")->isEnabled());
  NextTo(TfrmKestrin::pgSummary);
  EXPECT_EQ(SummaryLine(11), "Existing archives are never automatically deleted");
  C<ui::TBitmapButton>("cbSave")->click();
  EXPECT_EQ(SqliteOut("SELECT MaintType FROM BackupJobs;"), "Manual\n");
}

}  // namespace
}  // namespace kestrintest
