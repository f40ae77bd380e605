/*
 * Turns the wizard's collected page values into the captioned texts of the summary grid.
 * BuildSummary fills rows 0 and 1 and the odd rows up to 13 and leaves the other rows empty. Three
 * helpers compose the sentence values for the schedule, maintenance and security rows from the
 * input flags.
 */
#include "kestrin/JobSummary.h"

namespace kestrin {

namespace {

constexpr char kArchiveExtension[] = "vmq";

}  // namespace

std::string ScheduleText(const TSummaryInput& input) {
  if (input.ManualRun) return "The backup will be run manually from the Main Console";
  const platform::FormatSettings format = platform::CurrentFormatSettings();
  std::string text = "The backup will run at " +
                     platform::FormatDateTime(format.ShortDateFormat, input.NextRunDate) + " " +
                     platform::FormatDateTime(format.LongTimeFormat, input.NextRunTime);
  if (input.Repeat)
    text += " and will repeat every " + input.IntervalCount + " " + input.IntervalUnit;
  return text;
}

std::string MaintenanceText(const TSummaryInput& input) {
  using M = TSummaryInput::TMaintenance;
  if (input.Maintenance == M::Manual) return "Existing archives are never automatically deleted";
  if (input.Maintenance == M::Reuse)
    return "New backups use the exiting archive file " + input.ReuseName + "." + kArchiveExtension;
  // E.g. DeleteAfter false, DeleteWhenRun false and DeleteAfterDays "7" give "Existing archives
  // are deleted BEFORE running the job every 7 days".
  std::string text = "Existing archives are deleted";
  text += input.DeleteAfter ? " AFTER running the job" : " BEFORE running the job";
  text += input.DeleteWhenRun ? " every time it runs" : " every " + input.DeleteAfterDays + " days";
  return text;
}

std::string SecurityText(const TSummaryInput& input) {
  if (!input.Password) return "No security implemented";
  return input.NormalSecurity ? "Normal security level" : "Enhanced security level";
}

TSummary BuildSummary(const TSummaryInput& input) {
  TSummary rows;
  rows[0] = {"Job Name:", input.JobName};
  rows[1] = {"Description:", input.Description};
  // The prefix is shown with a placeholder number part and the extension, e.g. prefix "Docs" shows
  // "Docsxxxx.vmq".
  rows[3] = {"File Prefix:", input.Prefix + "xxxx." + kArchiveExtension};
  rows[5] = {"Backup Path:", input.Destination};
  rows[7] = {"Schedule:", ScheduleText(input)};
  rows[9] = {"Backup Type:", input.Incremental ? "Incremental" : "Complete"};
  rows[11] = {"Maintenance:", MaintenanceText(input)};
  rows[13] = {"Security:", SecurityText(input)};
  return rows;
}

}  // namespace kestrin
