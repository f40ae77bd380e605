/*
 * Keeps the started-runs list as a text file beside the database, one "job id, tab, next run" line
 * per run. Reading passes over malformed lines, and writing drops entries that would break a line.
 * The two list helpers compare the list with the current due jobs, first to prune it and then to
 * reorder the jobs.
 */
#include "scheduler/StartedRuns.h"

#include <algorithm>
#include <fstream>

#include "platform/AtomicFile.h"
#include "scheduler/TJobFinder.h"

namespace pendrick {

namespace {

// A job id or time that would break its line is not kept: its run is then
// only not known to have been cut short.
bool FitsOnALine(const std::string& text) {
  return text.find_first_of("\t\n") == std::string::npos;
}

}  // namespace

std::filesystem::path StartedRunsPath(const std::filesystem::path& database) {
  std::filesystem::path file = platform::FollowLinks(database);
  file += ".scheduler-runs";
  return file;
}

TStartedRuns ReadStartedRuns(const std::filesystem::path& file) {
  TStartedRuns runs;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    // A line with no tab, or with an empty id, is skipped; a later line for the same id replaces
    // the earlier one.
    if (tab == std::string::npos || tab == 0) continue;
    runs[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return runs;
}

void WriteStartedRuns(const std::filesystem::path& file, const TStartedRuns& runs) {
  std::string text;
  for (const auto& [jobId, nextRun] : runs) {
    // For example, an id containing a newline is left out, so that run is simply not known to have
    // been cut short.
    if (FitsOnALine(jobId) && FitsOnALine(nextRun)) text += jobId + '\t' + nextRun + '\n';
  }
  platform::WriteFileAtomically(file, text, 0600);
}

void ForgetRunsNotCutShort(TStartedRuns& started, const std::vector<TDueJob>& due) {
  // An entry survives only when some due job matches both its id and its recorded next run.
  std::erase_if(started, [&](const auto& run) {
    return std::none_of(due.begin(), due.end(), [&](const TDueJob& job) {
      return job.JobId == run.first && job.NextRun == run.second;
    });
  });
}

std::vector<TDueJob> CutShortLast(std::vector<TDueJob> jobs, const TStartedRuns& started) {
  // Jobs that were not started, or whose next run moved, come first; for example, A, B, C with B
  // cut short become A, C, B.
  std::stable_partition(jobs.begin(), jobs.end(), [&](const TDueJob& job) {
    const auto run = started.find(job.JobId);
    return run == started.end() || run->second != job.NextRun;
  });
  return jobs;
}

}  // namespace pendrick
