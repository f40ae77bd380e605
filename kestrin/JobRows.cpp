/*
 * Builds and runs the parameterised SQL statements the wizard uses on BackupJobs, JobFolders and
 * JobFiles through the platform database layer. Readers open a query and copy each row's fields,
 * as text, into plain records. Writers bind values by parameter name and run through
 * ExecInTransaction; the two deletes instead execute directly. BindJob holds the bindings that the
 * job insert and update share, so both statements must keep the same parameter names. Empty texts
 * and absent optionals of nullable columns are bound as Null.
 */
#include "kestrin/JobRows.h"

#include <charconv>

namespace kestrin {

namespace {

// Empty text is stored as Null rather than as an empty string.
void SetTextOrNull(platform::Query& query, std::string_view name, std::string_view text) {
  if (text.empty())
    query.SetNull(name);
  else
    query.SetString(name, text);
}

// A folder id is the database's number; text that is none is bound as it
// stands, so that it matches no row rather than some other one.
void SetFolderId(platform::Query& query, std::string_view folderId) {
  // from_chars must consume the whole text. "42" and "-5" bind as integers, while "42a" and ""
  // bind as strings.
  std::int64_t number = 0;
  const char* end = folderId.data() + folderId.size();
  const auto [ptr, ec] = std::from_chars(folderId.data(), end, number);
  if (ec == std::errc() && ptr == end && !folderId.empty())
    query.SetInteger("pFolderId", number);
  else
    query.SetString("pFolderId", folderId);
}

// Binds every parameter the insert and the update share; pCreated is bound only by InsertJob. The
// column MaintFileNme takes the parameter pMaintFileName.
void BindJob(platform::Query& query, const TJobRowValues& job) {
  query.SetString("pJobId", job.JobId);
  query.SetBoolean("pActive", job.Active);
  query.SetString("pJobName", job.JobName);
  SetTextOrNull(query, "pDescription", job.Description);
  query.SetString("pFileName", job.FileName);
  SetTextOrNull(query, "pPath", job.Path);
  query.SetBoolean("pRunOnce", job.RunOnce);
  query.SetInteger("pSchedType", job.SchedType);
  // An absent count is stored as Null rather than 0.
  if (job.SchedCount)
    query.SetInteger("pSchedCount", *job.SchedCount);
  else
    query.SetNull("pSchedCount");
  query.SetBoolean("pIncremental", job.Incremental);
  query.SetBoolean("pRunSilent", job.RunSilent);
  query.SetDateTime("pNextRun", job.NextRun);
  query.SetString("pMaintType", job.MaintType);
  SetTextOrNull(query, "pMaintFileName", job.MaintFileNme);
  query.SetString("pMaintExecute", job.MaintExecute);
  query.SetInteger("pMaintInterval", job.MaintInterval);
  query.SetBoolean("pProtected", job.Protected);
  // The stored password bytes go in as a blob, or Null when there are none.
  if (job.Pwd.empty())
    query.SetNull("pPwd");
  else
    query.SetBlob("pPwd", job.Pwd);
  query.SetBoolean("pEnhanced", job.Enhanced);
}

// Runs the statement in a transaction of its own; a failure has rolled it
// back by the time it leaves.
std::int64_t ExecInTransaction(platform::Connection& connection, platform::Query& query) {
  // Commit is reached only after ExecSQL returns, and the changed-row count is taken before
  // committing.
  platform::Transaction transaction(connection);
  const std::int64_t changed = query.ExecSQL();
  transaction.Commit();
  return changed;
}

}  // namespace

std::vector<TJobListItem> SelectJobList(platform::Connection& connection) {
  // Ordered by name so that the list shows jobs alphabetically.
  platform::Query query(connection, "SELECT JobId, JobName FROM BackupJobs ORDER BY JobName");
  query.Open();
  std::vector<TJobListItem> jobs;
  for (; !query.Eof(); query.Next())
    jobs.push_back(
        {query.FieldByName("JobId").AsString(), query.FieldByName("JobName").AsString()});
  return jobs;
}

std::vector<TFolderRecord> SelectJobFolders(platform::Connection& connection,
                                            std::string_view jobId) {
  // All columns are selected but only four are read, each by name, so the column order plays no
  // part.
  platform::Query query(connection, "SELECT * FROM JobFolders WHERE JobId = :pJobId");
  query.SetString("pJobId", jobId);
  query.Open();
  std::vector<TFolderRecord> folders;
  for (; !query.Eof(); query.Next())
    folders.push_back(
        {query.FieldByName("Folder").AsString(), query.FieldByName("Include").AsString(),
         query.FieldByName("Exclude").AsString(), query.FieldByName("FolderId").AsString()});
  return folders;
}

std::vector<TFileRecord> SelectJobFiles(platform::Connection& connection, std::string_view jobId) {
  platform::Query query(connection, "SELECT * FROM JobFiles WHERE JobId = :pJobId");
  query.SetString("pJobId", jobId);
  query.Open();
  std::vector<TFileRecord> files;
  for (; !query.Eof(); query.Next())
    files.push_back({query.FieldByName("FileName").AsString(),
                     query.FieldByName("Folder").AsString(),
                     query.FieldByName("FileId").AsString()});
  return files;
}

void InsertJob(platform::Connection& connection, const TJobRowValues& job,
               platform::TDateTime created) {
  // The VALUES parameters follow the column list one to one.
  platform::Query query(
      connection,
      "INSERT INTO BackupJobs ( JobId, Created, Active, JobName, Description, FileName, Path, "
      "RunOnce, SchedType, SchedCount, Incremental, RunSilent, NextRun, MaintType, MaintFileNme, "
      "MaintExecute, MaintInterval, Protected, Pwd, Enhanced ) VALUES ( :pJobId, :pCreated, "
      ":pActive, :pJobName, :pDescription, :pFileName, :pPath, :pRunOnce, :pSchedType, "
      ":pSchedCount, :pIncremental, :pRunSilent, :pNextRun, :pMaintType, :pMaintFileName, "
      ":pMaintExecute, :pMaintInterval, :pProtected, :pPwd, :pEnhanced )");
  BindJob(query, job);
  // pCreated is bound only here, because the update leaves Created as it is stored.
  query.SetDateTime("pCreated", created);
  ExecInTransaction(connection, query);
}

std::int64_t UpdateJob(platform::Connection& connection, const TJobRowValues& job) {
  platform::Query query(
      connection,
      "UPDATE BackupJobs SET Active = :pActive, JobName = :pJobName, Description = :pDescription, "
      "FileName = :pFileName, Path = :pPath, RunOnce = :pRunOnce, SchedType = :pSchedType, "
      "SchedCount = :pSchedCount, Incremental = :pIncremental, RunSilent = :pRunSilent, "
      "NextRun = :pNextRun, MaintType = :pMaintType, MaintFileNme = :pMaintFileName, "
      "MaintExecute = :pMaintExecute, MaintInterval = :pMaintInterval, Protected = :pProtected, "
      "Pwd = :pPwd, Enhanced = :pEnhanced WHERE JobId = :pJobId");
  BindJob(query, job);
  // The row count tells the caller whether a job with this JobId was stored.
  return ExecInTransaction(connection, query);
}

void UpdateJobFolder(platform::Connection& connection, std::string_view jobId,
                     const TFolderRecord& folder) {
  // The row is found by FolderId, and its JobId is rewritten as well, so the folder row takes the
  // given job.
  platform::Query query(connection,
                        "UPDATE JobFolders SET JobId = :pJobId, Folder = :pFolder, Include = "
                        ":pInclude, Exclude = :pExclude WHERE FolderId = :pFolderId");
  query.SetString("pJobId", jobId);
  query.SetString("pFolder", folder.Folder);
  SetTextOrNull(query, "pInclude", folder.Include);
  SetTextOrNull(query, "pExclude", folder.Exclude);
  // SetFolderId makes a numeric id compare as a number.
  SetFolderId(query, folder.FolderId);
  ExecInTransaction(connection, query);
}

void InsertJobFolder(platform::Connection& connection, std::string_view jobId,
                     const TFolderRecord& folder) {
  // FolderId is not in the column list, unlike FileId in InsertJobFile, which the caller supplies.
  platform::Query query(connection,
                        "INSERT INTO JobFolders ( JobId, Folder, Include, Exclude ) VALUES ( "
                        ":pJobId, :pFolder, :pInclude, :pExclude )");
  query.SetString("pJobId", jobId);
  query.SetString("pFolder", folder.Folder);
  SetTextOrNull(query, "pInclude", folder.Include);
  SetTextOrNull(query, "pExclude", folder.Exclude);
  ExecInTransaction(connection, query);
}

void InsertJobFile(platform::Connection& connection, std::string_view fileId,
                   std::string_view jobId, std::string_view folder, std::string_view fileName) {
  platform::Query query(connection,
                        "INSERT INTO JobFiles ( FileId, JobId, Folder, FileName ) VALUES ( "
                        ":pFileId, :pJobId, :pFolder, :pFileName )");
  query.SetString("pFileId", fileId);
  query.SetString("pJobId", jobId);
  query.SetString("pFolder", folder);
  query.SetString("pFileName", fileName);
  ExecInTransaction(connection, query);
}

void DeleteJobFolder(platform::Connection& connection, std::string_view folderId) {
  // This is a single statement outside ExecInTransaction. Its changed-row count is ignored, so an
  // id that matches nothing passes silently.
  platform::Query query(connection, "DELETE FROM JobFolders WHERE FolderId = :pFolderId");
  SetFolderId(query, folderId);
  query.ExecSQL();
}

void DeleteJobFile(platform::Connection& connection, std::string_view fileId) {
  platform::Query query(connection, "DELETE FROM JobFiles WHERE FileId = :pFileId");
  query.SetString("pFileId", fileId);
  query.ExecSQL();
}

}  // namespace kestrin
