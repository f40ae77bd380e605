/*
 * Tests GetPathDriveType on a path that does not exist yet, IncrementDateTime's units and
 * month-end clamping, and NextRunTime, which moves a stored schedule time forward in whole steps
 * until it is not before now.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/DateTimeUtilities.h"
#include "core/DiskUtilities.h"
#include "platform/DateTime.h"
#include "platform/Drives.h"
#include "support/TestSupport.h"

using platform::EncodeDate;
using platform::EncodeTime;
using testsupport::TempDir;

namespace {

// An empty path gives unknown; a path whose last parts are missing still yields a real drive type.
TEST(DriveType, WholePathDecidesAndFailuresGiveUnknown) {
  EXPECT_EQ(core::GetPathDriveType(""), platform::DRIVE_UNKNOWN);
  TempDir dir;
  const int type = core::GetPathDriveType((dir / "not" / "yet").string());
  EXPECT_NE(type, platform::DRIVE_NO_ROOT_DIR);
  EXPECT_NE(type, platform::DRIVE_UNKNOWN);
}

// A TDateTime is a day number plus the fraction of the day, so a date and a time can be added.
platform::TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

// Month steps clamp to the last day of the target month: 31 March plus one month is 30 April, and
// 29 February 2004 plus a year is 28 February 2005. A unit written in another case, or one that is
// unknown, leaves the date unchanged.
TEST(IncrementDateTime, UnitsAndMonthEnds) {
  struct Case {
    platform::TDateTime from;
    const char* unit;
    std::int64_t amount;
    platform::TDateTime expected;
  } cases[] = {
      {At(2026, 3, 31, 10), "month", 1, At(2026, 4, 30, 10)},
      {At(2026, 1, 31, 8, 30), "month", 1, At(2026, 2, 28, 8, 30)},
      {At(2024, 1, 31), "month", 1, At(2024, 2, 29)},
      {At(2026, 3, 31), "month", -1, At(2026, 2, 28)},
      {At(2004, 2, 29, 12), "year", 1, At(2005, 2, 28, 12)},
      {At(2026, 12, 30), "week", 1, At(2027, 1, 6)},
      {At(2026, 12, 31, 23), "hour", 2, At(2027, 1, 1, 1)},
      {At(2026, 5, 10), "day", -10, At(2026, 4, 30)},
      {At(2026, 5, 10, 0, 0, 0), "min", 90, At(2026, 5, 10, 1, 30)},
      {At(2026, 5, 10, 0, 0, 0), "sec", -1, At(2026, 5, 9, 23, 59, 59)},
      {At(2026, 5, 10), "Day", 5, At(2026, 5, 10)},  // units are exact and lower case
      {At(2026, 5, 10), "fortnight", 5, At(2026, 5, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.amount));
    platform::TDateTime date = c.from;
    core::IncrementDateTime(date, c.unit, c.amount);
    // The tolerance is half a second, expressed in days.
    EXPECT_NEAR(date, c.expected, 0.5 / 86400);
  }
}

// Types 0 to 3 step in hours, days, weeks and months. Every 3 hours from 13:00 with now at 15:00
// gives 16:00. Months from 31 October clamp to 30 November, and that day carries into 30 December.
// A stored 0 means now. A count below 1 or a type outside 0..3 is not valid and gives now plus one
// day.
TEST(NextRunTime, EachScheduleTypeMovesInWholeStepsToTheFirstTimeNotBeforeNow) {
  const platform::TDateTime now = At(2026, 12, 12, 15, 0);
  struct Case {
    const char* what;
    platform::TDateTime stored;
    int type, count;
    platform::TDateTime expected;
    bool valid;
  } cases[] = {
      {"hours: two hours ago, every 3", At(2026, 12, 12, 13, 0), 0, 3, At(2026, 12, 12, 16, 0),
       true},
      {"days: yesterday later in the day", At(2026, 12, 11, 18, 0), 1, 1, At(2026, 12, 12, 18, 0),
       true},
      {"days: yesterday earlier in the day", At(2026, 12, 11, 9, 0), 1, 1, At(2026, 12, 13, 9, 0),
       true},
      {"future stays", At(2026, 12, 19, 9, 0), 1, 1, At(2026, 12, 19, 9, 0), true},
      {"exactly now stays", now, 2, 1, now, true},
      {"weeks", At(2026, 11, 30, 9, 0), 2, 1, At(2026, 12, 14, 9, 0), true},
      {"months from a month end", At(2026, 10, 31, 9, 0), 3, 1, At(2026, 12, 30, 9, 0), true},
      {"months every 2", At(2026, 8, 15, 9, 0), 3, 2, At(2026, 12, 15, 9, 0), true},
      {"unset starts from now", 0, 1, 1, now, true},
      {"count 0", At(2026, 1, 1), 1, 0, At(2026, 12, 13, 15, 0), false},
      {"count -3", At(2026, 1, 1), 0, -3, At(2026, 12, 13, 15, 0), false},
      {"type 4", At(2026, 1, 1), 4, 1, At(2026, 12, 13, 15, 0), false},
      {"type -1", At(2026, 1, 1), -1, 1, At(2026, 12, 13, 15, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded with the opposite value so the call must set it.
    bool valid = !c.valid;
    const platform::TDateTime next = core::NextRunTime(c.stored, c.type, c.count, now, valid);
    EXPECT_NEAR(next, c.expected, 0.5 / 86400);
    EXPECT_EQ(valid, c.valid);
  }
}

}  // namespace
