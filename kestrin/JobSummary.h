#pragma once

#include <array>
#include <string>

#include "platform/DateTime.h"

namespace kestrin {

// What the summary page shows, taken from the pages' controls as they stand.
struct TSummaryInput {
  std::string JobName;  // the job list's text in the add-to-existing mode
  std::string Description;
  std::string Prefix;  // as typed, blanks included
  std::string Destination;
  bool ManualRun = true;
  platform::TDateTime NextRunDate = 0;
  platform::TDateTime NextRunTime = 0;
  bool Repeat = false;
  std::string IntervalCount;
  std::string IntervalUnit;  // the selected unit's text
  bool Incremental = false;
  enum class TMaintenance { Manual, Reuse, Delete };
  TMaintenance Maintenance = TMaintenance::Manual;
  std::string ReuseName;
  bool DeleteAfter = true;
  bool DeleteWhenRun = true;
  std::string DeleteAfterDays;
  bool Password = false;
  bool NormalSecurity = true;
};

struct TSummaryRow {
  std::string Caption;
  std::string Value;
  bool operator==(const TSummaryRow&) const = default;
};

inline constexpr int kSummaryRowCount = 15;
using TSummary = std::array<TSummaryRow, kSummaryRowCount>;

// The summary grid's fifteen rows; the even rows from 2 on are spacers.
TSummary BuildSummary(const TSummaryInput& input);

std::string ScheduleText(const TSummaryInput& input);
std::string MaintenanceText(const TSummaryInput& input);
std::string SecurityText(const TSummaryInput& input);

}  // namespace kestrin
