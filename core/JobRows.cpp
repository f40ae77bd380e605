/*
 * Moves job rows of the BackupJobs table into recJobInfo and the smaller row structs, and writes
 * the wizard's and the scheduler's changes back through statements with named parameters. Each
 * full-row read goes through ReadJobRow, which copies every column and unscrambles the password
 * only when asked. The wizard's insert and update share BindJobSettings, so both store empty texts
 * and passwords as Null in the same way. Most writes commit through a TRowTransaction only after
 * the statement has returned; SetJobActive and DeleteJob run their statement bare. The poll and
 * the single-job due check build their SQL from one shared condition text, so the two cannot
 * disagree about which jobs are due.
 */
#include "core/JobRows.h"

#include "core/RowTransaction.h"
#include "core/Scrambler.h"

namespace core {

namespace {

// Reads in the order of the columns; a missing column fails here with the
// layer's message, before any later field is touched.
recJobInfo ReadJobRow(const platform::Query& query, TPasswordRead password) {
  // Reads the current row only: the caller has opened the query and checked Eof before calling.
  recJobInfo info;
  info.JobId = query.FieldByName("JobId").AsString();
  info.Created = query.FieldByName("Created").AsDateTime();
  info.Active = query.FieldByName("Active").AsBoolean();
  info.JobName = query.FieldByName("JobName").AsString();
  info.Description = query.FieldByName("Description").AsString();
  info.FileName = query.FieldByName("FileName").AsString();
  info.Path = query.FieldByName("Path").AsString();
  info.RunOnce = query.FieldByName("RunOnce").AsBoolean();
  info.SchedType = static_cast<int>(query.FieldByName("SchedType").AsInteger());
  info.SchedCount = static_cast<int>(query.FieldByName("SchedCount").AsInteger());
  info.Incremental = query.FieldByName("Incremental").AsBoolean();
  info.RunSilent = query.FieldByName("RunSilent").AsBoolean();
  info.NextRun = query.FieldByName("NextRun").AsDateTime();
  info.LastRun = query.FieldByName("LastRun").AsDateTime();
  info.LastResult = query.FieldByName("LastResult").AsString();
  info.MaintType = query.FieldByName("MaintType").AsString();
  info.MaintFileNme = query.FieldByName("MaintFileNme").AsString();
  info.MaintExecute = query.FieldByName("MaintExecute").AsString();
  info.MaintInterval = static_cast<int>(query.FieldByName("MaintInterval").AsInteger());
  info.Protected = query.FieldByName("Protected").AsBoolean();
  info.Enhanced = query.FieldByName("Enhanced").AsBoolean();
  // The Pwd column is looked up even when the password is left unread, so a table without it fails
  // here for either mode.
  const platform::Field& stored = query.FieldByName("Pwd");
  // With TPasswordRead::Unread, Pwd keeps the value a fresh recJobInfo gives it.
  if (password == TPasswordRead::Unscrambled) info.Pwd = UnscramblePassword(stored.AsBlob());
  return info;
}

// Texts the wizard leaves empty are stored as Null.
void SetTextOrNull(platform::Query& query, std::string_view name, std::string_view text) {
  if (text.empty())
    query.SetNull(name);
  else
    query.SetString(name, text);
}

// The parameters the wizard's insert and update share.
void BindJobSettings(platform::Query& query, const recJobInfo& job, bool schedCountNull) {
  // Binds every parameter the insert and the update have in common; InsertJob binds pCreated on
  // its own afterwards.
  query.SetString("pJobId", job.JobId);
  query.SetBoolean("pActive", job.Active);
  query.SetString("pJobName", job.JobName);
  SetTextOrNull(query, "pDescription", job.Description);
  query.SetString("pFileName", job.FileName);
  SetTextOrNull(query, "pPath", job.Path);
  query.SetBoolean("pRunOnce", job.RunOnce);
  query.SetInteger("pSchedType", job.SchedType);
  // A count of 0 from the wizard is still stored as 0; only the flag, set for an empty count
  // field, stores Null.
  if (schedCountNull)
    query.SetNull("pSchedCount");
  else
    query.SetInteger("pSchedCount", job.SchedCount);
  query.SetBoolean("pIncremental", job.Incremental);
  query.SetBoolean("pRunSilent", job.RunSilent);
  query.SetDateTime("pNextRun", job.NextRun);
  query.SetString("pMaintType", job.MaintType);
  SetTextOrNull(query, "pMaintFileName", job.MaintFileNme);
  query.SetString("pMaintExecute", job.MaintExecute);
  query.SetInteger("pMaintInterval", job.MaintInterval);
  query.SetBoolean("pProtected", job.Protected);
  // The scrambled bytes go in as a blob. An empty password becomes Null, so a job without one has
  // no stored bytes to unscramble.
  if (job.Pwd.empty())
    query.SetNull("pPwd");
  else
    query.SetBlob("pPwd", ScramblePassword(job.Pwd));
  query.SetBoolean("pEnhanced", job.Enhanced);
}

// The caller's query must select JobId and JobName; the rows come in the order its SQL asks for.
std::vector<TJobName> ReadJobNames(platform::Query& query) {
  std::vector<TJobName> jobs;
  for (query.Open(); !query.Eof(); query.Next())
    jobs.push_back(
        {query.FieldByName("JobId").AsString(), query.FieldByName("JobName").AsString()});
  return jobs;
}

// Commit is reached only when ExecSQL returns, so a failing statement never commits. The count of
// changed rows is passed back for callers that test it.
std::int64_t ExecuteInTransaction(platform::Connection& connection, platform::Query& query) {
  TRowTransaction transaction(connection);
  const std::int64_t changed = query.ExecSQL();
  transaction.Commit();
  return changed;
}

}  // namespace

std::optional<recJobInfo> SelectJob(platform::Connection& connection, std::string_view jobId,
                                    TPasswordRead password) {
  platform::Query query(connection);
  // Only preparing and opening the statement are wrapped, so those failures become
  // EStatementFailed. A missing column, raised later while the row is read, keeps the layer's own
  // error.
  try {
    query.SetSQL("SELECT * FROM BackupJobs WHERE JobId = :pJobId");
    query.SetString("pJobId", jobId);
    query.Open();
  } catch (const platform::Exception& error) {
    throw EStatementFailed(error.what());
  }
  // No row with this id gives an empty optional, not an error.
  if (query.Eof()) return std::nullopt;
  return ReadJobRow(query, password);
}

// Every row is read without its password, so one stored value that cannot be unscrambled cannot
// stop the list.
std::vector<recJobInfo> SelectAllJobs(platform::Connection& connection) {
  // Yes/No holds -1 for True, so the ascending order lists active jobs first.
  platform::Query query(connection, "SELECT * FROM BackupJobs ORDER BY Active, Created DESC");
  std::vector<recJobInfo> jobs;
  for (query.Open(); !query.Eof(); query.Next())
    jobs.push_back(ReadJobRow(query, TPasswordRead::Unread));
  return jobs;
}

std::vector<TJobName> SelectJobNames(platform::Connection& connection) {
  // Ordered by name, so the wizard's list is alphabetical whatever the order of creation.
  platform::Query query(connection, "SELECT JobId, JobName FROM BackupJobs ORDER BY JobName");
  return ReadJobNames(query);
}

// What makes a job due, for the poll and for a run that asks again.
constexpr char kDueCondition[] = "Active <> 0 AND NextRun <= :pDate";

// A job whose NextRun equals now counts as due, because the condition uses "<=".
std::vector<TDueJobRow> SelectDueJobs(platform::Connection& connection, platform::TDateTime now) {
  platform::Query query(
      connection,
      std::string("SELECT JobId, JobName, NextRun FROM BackupJobs WHERE ") + kDueCondition);
  query.SetDateTime("pDate", now);
  std::vector<TDueJobRow> jobs;
  // NextRun is taken as the stored bytes, not as a date-time, so a later poll can compare it
  // exactly with what a run wrote.
  for (query.Open(); !query.Eof(); query.Next())
    jobs.push_back({query.FieldByName("JobId").AsString(), query.FieldByName("JobName").AsString(),
                    query.FieldByName("NextRun").AsBlob()});
  return jobs;
}

// Uses kDueCondition as the poll does, so a job the poll found is still due here unless a run has
// since moved NextRun or deactivated it.
bool IsJobDue(platform::Connection& connection, std::string_view jobId, platform::TDateTime now) {
  platform::Query query(connection,
                        std::string("SELECT COUNT(*) AS Due FROM BackupJobs WHERE JobId = :pJobId "
                                    "AND ") +
                            kDueCondition);
  query.SetString("pJobId", jobId);
  query.SetDateTime("pDate", now);
  // COUNT(*) always yields one row, even for an unknown id, so the field is read without an Eof
  // check.
  query.Open();
  // An unknown id counts 0, so it answers false.
  return query.FieldByName("Due").AsInteger() > 0;
}

void CheckJobRowWritable(platform::Connection& connection, std::string_view jobId) {
  // Writing LastRun onto itself leaves the row unchanged but still needs the write lock, so a
  // locked, read-only or full database raises here.
  platform::Query query(connection,
                        "UPDATE BackupJobs SET LastRun = LastRun WHERE JobId = :pJobId");
  query.SetString("pJobId", jobId);
  // An id with no row changes nothing and raises nothing; the count is ignored.
  ExecuteInTransaction(connection, query);
}

void InsertJob(platform::Connection& connection, const recJobInfo& job, bool schedCountNull) {
  platform::Query query(
      connection,
      "INSERT INTO BackupJobs ( JobId, Created, Active, JobName, Description, FileName, Path, "
      "RunOnce, SchedType, SchedCount, Incremental, RunSilent, NextRun, MaintType, MaintFileNme, "
      "MaintExecute, MaintInterval, Protected, Pwd, Enhanced ) VALUES ( :pJobId, :pCreated, "
      ":pActive, :pJobName, :pDescription, :pFileName, :pPath, :pRunOnce, :pSchedType, "
      ":pSchedCount, :pIncremental, :pRunSilent, :pNextRun, :pMaintType, :pMaintFileName, "
      ":pMaintExecute, :pMaintInterval, :pProtected, :pPwd, :pEnhanced )");
  BindJobSettings(query, job, schedCountNull);
  // Created is bound only for the insert, because the update never rewrites it.
  query.SetDateTime("pCreated", job.Created);
  ExecuteInTransaction(connection, query);
}

bool UpdateJobSettings(platform::Connection& connection, const recJobInfo& job,
                       bool schedCountNull) {
  platform::Query query(
      connection,
      "UPDATE BackupJobs SET Active = :pActive, JobName = :pJobName, Description = :pDescription, "
      "FileName = :pFileName, Path = :pPath, RunOnce = :pRunOnce, SchedType = :pSchedType, "
      "SchedCount = :pSchedCount, Incremental = :pIncremental, RunSilent = :pRunSilent, "
      "NextRun = :pNextRun, MaintType = :pMaintType, MaintFileNme = :pMaintFileName, "
      "MaintExecute = :pMaintExecute, MaintInterval = :pMaintInterval, Protected = :pProtected, "
      "Pwd = :pPwd, Enhanced = :pEnhanced WHERE JobId = :pJobId");
  BindJobSettings(query, job, schedCountNull);
  // A count of 0 means no row had the id, e.g. the job was deleted while the wizard was open.
  return ExecuteInTransaction(connection, query) > 0;
}

void SetJobActive(platform::Connection& connection, std::string_view jobId, bool active) {
  platform::Query query(connection,
                        "UPDATE BackupJobs SET Active = :pStatus WHERE JobId = :pJobId");
  query.SetBoolean("pStatus", active);
  query.SetString("pJobId", jobId);
  // Runs outside any TRowTransaction here, so it commits on its own only if the connection does.
  query.ExecSQL();
}

bool UpdateJobRun(platform::Connection& connection, const TJobRunUpdate& update) {
  platform::Query query(connection,
                        "UPDATE BackupJobs SET LastRun = :pLastRun, LastResult = :pLastResult, "
                        "NextRun = :pNextRun WHERE JobId = :pJobId");
  query.SetDateTime("pLastRun", update.LastRun);
  query.SetString("pLastResult", update.LastResult);
  query.SetDateTime("pNextRun", update.NextRun);
  query.SetString("pJobId", update.JobId);
  // The parameters are bound before the transaction is opened, so the transaction spans only the
  // statement.
  TRowTransaction transaction(connection);
  const bool changed = query.ExecSQL() > 0;
  transaction.Commit();
  return changed;
}

void DeleteJob(platform::Connection& connection, std::string_view jobId) {
  platform::Query query(connection, "DELETE FROM BackupJobs WHERE JobId = :pJobId");
  query.SetString("pJobId", jobId);
  // Removes only the BackupJobs row; the job's folder and file rows need their own Delete calls.
  query.ExecSQL();
}

}  // namespace core
