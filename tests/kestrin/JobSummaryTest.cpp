/*
 * Checks the summary rows that BuildSummary makes from a TSummaryInput. One test covers the
 * captions, the blank spacer rows and the plain values, one the schedule sentence and one the
 * maintenance and security sentences. Each row is read by its fixed index: 7 schedule, 9 backup
 * type, 11 maintenance, 13 security. The fixture pins the format settings for each test, so date
 * and time text does not depend on the machine.
 */
#include <gtest/gtest.h>

#include "kestrin/JobSummary.h"
#include "support/TestSupport.h"

namespace kestrintest {
namespace {

using kestrin::BuildSummary;
using kestrin::TSummaryInput;
using M = TSummaryInput::TMaintenance;

class JobSummaryTest : public ::testing::Test {
 protected:
  // Held for the whole test, so dates come out in the pinned form, as in "5/6/2030 9:05:03 PM".
  testsupport::ScopedFormat format_{platform::FormatSettings{}};
};

TEST_F(JobSummaryTest, CaptionsAndSpacers) {
  TSummaryInput input;
  input.JobName = "Docs";
  input.Description = "My files";
  input.Prefix = "  PRE ";
  input.Destination = "/srv/b/";
  const kestrin::TSummary rows = BuildSummary(input);
  // Captioned rows stand at 0, 1, 3, 5, 7, 9, 11 and 13; the empty captions are spacers whose
  // value must be empty too.
  const char* captions[] = {
      "Job Name:", "Description:", "", "File Prefix:", "", "Backup Path:", "", "Schedule:",
      "",          "Backup Type:", "", "Maintenance:", "", "Security:",    ""};
  for (int row = 0; row < kestrin::kSummaryRowCount; ++row) {
    EXPECT_EQ(rows[row].Caption, captions[row]) << row;
    if (captions[row][0] == '\0') {
      EXPECT_EQ(rows[row].Value, "") << row;
    }
  }
  EXPECT_EQ(rows[0].Value, "Docs");
  EXPECT_EQ(rows[1].Value, "My files");
  // The prefix is kept as typed, blanks included, and followed by "xxxx.vmq".
  EXPECT_EQ(rows[3].Value, "  PRE xxxx.vmq");
  EXPECT_EQ(rows[5].Value, "/srv/b/");
  // Incremental defaults to false, which reads "Complete".
  EXPECT_EQ(rows[9].Value, "Complete");
  input.Incremental = true;
  EXPECT_EQ(BuildSummary(input)[9].Value, "Incremental");
}

TEST_F(JobSummaryTest, ScheduleLine) {
  struct Case {
    const char* what;
    bool manual;
    bool repeat;
    const char* count;
    const char* unit;
    const char* expected;
  };
  // With an empty unit the sentence ends in the count and a trailing blank.
  const Case cases[] = {
      {"manual", true, true, "3", "days", "The backup will be run manually from the Main Console"},
      {"once", false, false, "3", "days", "The backup will run at 5/6/2030 9:05:03 PM"},
      {"repeating", false, true, "3", "weeks",
       "The backup will run at 5/6/2030 9:05:03 PM and will repeat every 3 weeks"},
      {"empty fifth unit", false, true, "12", "",
       "The backup will run at 5/6/2030 9:05:03 PM and will repeat every 12 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSummaryInput input;
    input.ManualRun = c.manual;
    // Only the date of NextRunDate and only the time of NextRunTime are used: 2030-05-06 with
    // 21:05:03 gives 5/6/2030 9:05:03 PM.
    input.NextRunDate = testsupport::At(2030, 5, 6, 23, 59, 59);  // only its date counts
    input.NextRunTime = testsupport::At(1899, 12, 30, 21, 5, 3);
    input.Repeat = c.repeat;
    input.IntervalCount = c.count;
    input.IntervalUnit = c.unit;
    EXPECT_EQ(BuildSummary(input)[7].Value, c.expected);
  }
}

TEST_F(JobSummaryTest, MaintenanceAndSecurityLines) {
  struct Case {
    M maintenance;
    bool after;
    bool whenRun;
    const char* expected;
  };
  // Reuse names ReuseName with ".vmq" added. For Delete, DeleteAfter picks AFTER or BEFORE, and
  // DeleteWhenRun picks "every time it runs" over "every 30 days" taken from DeleteAfterDays.
  const Case cases[] = {
      {M::Manual, true, true, "Existing archives are never automatically deleted"},
      {M::Reuse, true, true, "New backups use the exiting archive file SAME.vmq"},
      {M::Delete, true, true,
       "Existing archives are deleted AFTER running the job every time it runs"},
      {M::Delete, false, true,
       "Existing archives are deleted BEFORE running the job every time it runs"},
      {M::Delete, true, false, "Existing archives are deleted AFTER running the job every 30 days"},
      {M::Delete, false, false,
       "Existing archives are deleted BEFORE running the job every 30 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TSummaryInput input;
    input.Maintenance = c.maintenance;
    input.ReuseName = "SAME";
    input.DeleteAfter = c.after;
    input.DeleteWhenRun = c.whenRun;
    input.DeleteAfterDays = "30";
    EXPECT_EQ(BuildSummary(input)[11].Value, c.expected);
  }
  // NormalSecurity wins over Password; without it, Password gives enhanced and neither gives none.
  TSummaryInput input;
  input.NormalSecurity = false;
  EXPECT_EQ(BuildSummary(input)[13].Value, "No security implemented");
  input.Password = true;
  EXPECT_EQ(BuildSummary(input)[13].Value, "Enhanced security level");
  input.NormalSecurity = true;
  EXPECT_EQ(BuildSummary(input)[13].Value, "Normal security level");
}

}  // namespace
}  // namespace kestrintest
