#pragma once

#include <cstdint>
#include <string_view>

#include "platform/DateTime.h"

namespace core {

// Moves date by amount units: "year", "month", "week", "day", "hour", "min"
// or "sec" (exact, lower case). Months keep the day and the time of day; a day
// past the target month's end becomes its last day. Any other unit leaves
// date unchanged. amount may be negative.
void IncrementDateTime(platform::TDateTime& date, std::string_view unit, std::int64_t amount);

// The schedule unit of a job's "SchedType": 0 hours, 1 days, 2 weeks,
// 3 months; empty for any other type.
std::string_view ScheduleUnit(int schedType);

// The next run of a job: its stored next run (now when it is zero) advanced
// by schedCount units until it is not before now. A schedule that cannot
// advance (a count below 1 or an unknown type) gives one day after now and
// clears valid, so that the caller can say so.
platform::TDateTime NextRunTime(platform::TDateTime storedNextRun, int schedType, int schedCount,
                                platform::TDateTime now, bool& valid);

}  // namespace core
