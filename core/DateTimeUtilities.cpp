/*
 * Moves dates by named units and works out a job's next run. NextRunTime turns the schedule type
 * into a unit through ScheduleUnit, then steps the stored run forward with IncrementDateTime until
 * it has reached now.
 */
#include "core/DateTimeUtilities.h"

#include <algorithm>

namespace core {

namespace {

// Calendar months as the date routines take them; amounts beyond what any
// date can use are clamped rather than overflowed.
int ClampMonths(std::int64_t months) {
  constexpr std::int64_t limit = 12 * 10000;
  return static_cast<int>(std::clamp<std::int64_t>(months, -limit, limit));
}

}  // namespace

void IncrementDateTime(platform::TDateTime& date, std::string_view unit, std::int64_t amount) {
  if (unit == "year") {
    // The year amount is clamped to ±10000 before it is multiplied by 12, so the product cannot
    // overflow before ClampMonths sees it.
    date =
        platform::IncMonth(date, ClampMonths(std::clamp<std::int64_t>(amount, -10000, 10000) * 12));
  } else if (unit == "month") {
    date = platform::IncMonth(date, ClampMonths(amount));
  } else if (unit == "week") {
    date = platform::IncWeek(date, amount);
  } else if (unit == "day") {
    date = platform::IncDay(date, amount);
  } else if (unit == "hour") {
    date = platform::IncHour(date, amount);
  } else if (unit == "min") {
    // A date counts days here, so 90 minutes adds 90 / 1440 = 0.0625 of a day.
    date += static_cast<double>(amount) / 1440.0;
  } else if (unit == "sec") {
    date += static_cast<double>(amount) / 86400.0;
  }
}

std::string_view ScheduleUnit(int schedType) {
  switch (schedType) {
    case 0:
      return "hour";
    case 1:
      return "day";
    case 2:
      return "week";
    case 3:
      return "month";
    default:
      return {};
  }
}

platform::TDateTime NextRunTime(platform::TDateTime storedNextRun, int schedType, int schedCount,
                                platform::TDateTime now, bool& valid) {
  const std::string_view unit = ScheduleUnit(schedType);
  // A count below 1 would never carry next past now, so the loop below would never end.
  valid = !unit.empty() && schedCount >= 1;
  if (!valid) {
    platform::TDateTime next = now;
    IncrementDateTime(next, "day", 1);
    return next;
  }
  // Example: stored Monday 09:00, daily, now Wednesday 10:00 steps to Tuesday, then Wednesday,
  // then Thursday 09:00. A next run equal to now is kept as it is.
  platform::TDateTime next = storedNextRun == 0 ? now : storedNextRun;
  while (now > next) IncrementDateTime(next, unit, schedCount);
  return next;
}

}  // namespace core
