#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pendrick {

struct TDueJob;

// The runs a scheduler started on a job database and has not seen end, by
// job id, each with the job's next run time as the row held it when the run
// started. A run that never ended (its scheduler was killed, or its session
// ended) and whose next run has not moved since was cut short.
using TStartedRuns = std::map<std::string, std::string>;

// Where the started runs of a database are kept, so that they outlive a
// scheduler that is killed: beside the database file itself (a link
// followed), its name with ".scheduler-runs" added. Only the holder of the
// database's due-jobs lock reads or writes it.
std::filesystem::path StartedRunsPath(const std::filesystem::path& database);

// The runs the file names; a missing or unreadable file names none, and a
// line that is not "job id, tab, next run" is passed over.
TStartedRuns ReadStartedRuns(const std::filesystem::path& file);
// Replaces the file with runs, readable by its owner only, so that a kill
// leaves either the old list or the new one. Raises platform::EInOutError.
void WriteStartedRuns(const std::filesystem::path& file, const TStartedRuns& runs);

// Forgets the runs that are no longer cut short: their job is not due, or
// its next run moved (a run of it was recorded since).
void ForgetRunsNotCutShort(TStartedRuns& started, const std::vector<TDueJob>& due);

// Puts the jobs whose last run was cut short after the other due jobs,
// keeping the database's order within each group, so that a job whose runs
// never end cannot keep the others from running.
std::vector<TDueJob> CutShortLast(std::vector<TDueJob> jobs, const TStartedRuns& started);

}  // namespace pendrick
