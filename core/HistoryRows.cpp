/*
 * Reads and writes the job database's History and HistoryFiles rows through platform::Query
 * objects on the caller's connection, with every value bound as a parameter. Readers copy rows
 * into the structs of core/HistoryRows.h, and an unreadable run date becomes 0 where they guard
 * it. The writers that change several rows or tables (InsertRunRecords, UpdateHistoryArchiveFile
 * and UpdateRunStatus) open a TRowTransaction and commit only as their last step. The delete
 * helpers open none, so a caller that needs several deletes to go together, as
 * THistoryRemoval::DeleteRows does, wraps them in its own transaction. TLastFileStates prepares
 * one query per job and rebinds only the folder and the name for each file it looks up.
 */
#include "core/HistoryRows.h"

#include <algorithm>

#include "core/RowTransaction.h"
#include "core/Scrambler.h"
#include "core/TestPoints.h"
#include "platform/Exception.h"

namespace core {

namespace {

// Copies the current row of a "SELECT * FROM History" query by field name, so the order of the
// columns does not matter.
THistoryRow ReadHistoryRow(const platform::Query& query) {
  THistoryRow row;
  row.HistoryId = query.FieldByName("HistoryId").AsString();
  row.JobId = query.FieldByName("JobId").AsString();
  // A RunDate that does not convert gives 0 instead of raising, so one damaged row does not stop a
  // whole job's history from being listed.
  try {
    row.RunDate = query.FieldByName("RunDate").AsDateTime();
  } catch (const platform::EConvertError&) {
    row.RunDate = 0;
  }
  row.ArchiveFile = query.FieldByName("ArchiveFile").AsString();
  row.Status = query.FieldByName("Status").AsString();
  row.LogFile = query.FieldByName("LogFile").AsString();
  row.Pwd = query.FieldByName("Pwd").AsBlob();
  return row;
}

// Binds one string parameter by name and runs a statement that returns no rows; all three deletes
// below go through it.
void ExecuteWithId(platform::Connection& connection, std::string_view sql, std::string_view name,
                   std::string_view id) {
  platform::Query query(connection, sql);
  query.SetString(name, id);
  query.ExecSQL();
}

// One file's entries: its folder and its exact name. The same name compared
// without letter case, which the exact comparison implies, lets the database
// walk IxFileName (names in any case, then folders, then dates) to them.
constexpr std::string_view kOneFile =
    "HistoryFiles.Folder = :pFolder AND HistoryFiles.FileName = :pFileName AND "
    "HistoryFiles.FileName = :pFileName COLLATE NOCASE ";

// How often a history id already in use is drawn again before giving up.
constexpr int kIdAttempts = 20;

}  // namespace

// COUNT(*) always yields exactly one row, so the field can be read without an Eof check even when
// the id is absent.
bool HistoryExists(platform::Connection& connection, std::string_view historyId) {
  platform::Query query(connection,
                        "SELECT COUNT(*) AS Uses FROM History WHERE HistoryId = :pHistoryId");
  query.SetString("pHistoryId", historyId);
  query.Open();
  return query.FieldByName("Uses").AsInteger() > 0;
}

// Looks up where one history stands; nullopt when no row has that id.
std::optional<THistoryPlace> SelectHistoryPlace(platform::Connection& connection,
                                                std::string_view historyId) {
  platform::Query query(connection,
                        "SELECT ArchiveFile, RunDate, rowid AS Written FROM History WHERE "
                        "HistoryId = :pHistoryId");
  query.SetString("pHistoryId", historyId);
  query.Open();
  if (query.Eof()) return std::nullopt;
  THistoryPlace place;
  place.ArchiveFile = query.FieldByName("ArchiveFile").AsString();
  // The run date gets the same guard as in ReadHistoryRow, so it is 0 when it cannot be converted.
  try {
    place.RunDate = query.FieldByName("RunDate").AsDateTime();
  } catch (const platform::EConvertError&) {
    place.RunDate = 0;
  }
  place.Written = query.FieldByName("Written").AsInteger();
  return place;
}

// Returns all of the job's histories, newest RunDate first.
std::vector<THistoryRow> SelectJobHistory(platform::Connection& connection,
                                          std::string_view jobId) {
  platform::Query query(connection,
                        "SELECT * FROM History WHERE JobId = :JobIdToOpen ORDER BY RunDate Desc");
  query.SetString("JobIdToOpen", jobId);
  std::vector<THistoryRow> rows;
  for (query.Open(); !query.Eof(); query.Next()) rows.push_back(ReadHistoryRow(query));
  return rows;
}

std::optional<THistoryRow> SelectHistory(platform::Connection& connection,
                                         std::string_view historyId) {
  platform::Query query(connection, "SELECT * FROM History WHERE HistoryId = :pHistoryId");
  query.SetString("pHistoryId", historyId);
  query.Open();
  if (query.Eof()) return std::nullopt;
  return ReadHistoryRow(query);
}

// Returns the ids of the job's histories other than skipHistoryId. With a cutoff, only runs dated
// on or before it are returned, so a run dated exactly at the cutoff is included. Without ORDER
// BY, the order is whatever the database gives.
std::vector<std::string> SelectOlderHistoryIds(platform::Connection& connection,
                                               std::string_view jobId,
                                               std::string_view skipHistoryId,
                                               std::optional<platform::TDateTime> cutoff) {
  platform::Query query(connection);
  if (cutoff) {
    query.SetSQL(
        "SELECT History.* FROM History WHERE History.JobId = :pJobId AND "
        "History.HistoryId <> :pSkipHistoryId AND History.RunDate <= :pDate");
    query.SetDateTime("pDate", *cutoff);
  } else {
    query.SetSQL(
        "SELECT History.* FROM History WHERE History.JobId = :pJobId AND "
        "History.HistoryId <> :pSkipHistoryId");
  }
  query.SetString("pJobId", jobId);
  query.SetString("pSkipHistoryId", skipHistoryId);
  std::vector<std::string> ids;
  for (query.Open(); !query.Eof(); query.Next())
    ids.push_back(query.FieldByName("HistoryId").AsString());
  return ids;
}

// FileDate is read here without the conversion guard, so an unreadable file date raises
// EConvertError out of this call.
std::vector<THistoryFileRow> SelectHistoryFiles(platform::Connection& connection,
                                                std::string_view historyId) {
  platform::Query query(connection, "SELECT * FROM HistoryFiles WHERE HistoryId = :pHistoryId");
  query.SetString("pHistoryId", historyId);
  std::vector<THistoryFileRow> rows;
  for (query.Open(); !query.Eof(); query.Next()) {
    rows.push_back(
        {query.FieldByName("HistoryId").AsString(), query.FieldByName("FileId").AsString(),
         query.FieldByName("FileSize").AsFloat(), query.FieldByName("FileDate").AsDateTime(),
         query.FieldByName("Folder").AsString(), query.FieldByName("FileName").AsString()});
  }
  return rows;
}

// The column compared is taken from one of two fixed literals, depending on archive.
// THistoryRemoval::Choose uses this to keep an archive that a remaining history still names.
bool FileNamedByOtherHistory(platform::Connection& connection, bool archive,
                             std::string_view fileName, std::string_view historyId) {
  platform::Query query(connection, std::string("SELECT COUNT(*) AS Users FROM History WHERE ") +
                                        (archive ? "ArchiveFile" : "LogFile") +
                                        " = :pFileName AND HistoryId <> :pHistoryId");
  query.SetString("pFileName", fileName);
  query.SetString("pHistoryId", historyId);
  query.Open();
  return query.FieldByName("Users").AsInteger() > 0;
}

// Builds each path by joining Folder and FileName as they are stored. Stops at the first path that
// fails the test and returns false. A history with no file rows gives true.
bool AllHistoryFiles(platform::Connection& connection, std::string_view historyId,
                     const std::function<bool(const std::string& path)>& test) {
  platform::Query query(connection,
                        "SELECT Folder, FileName FROM HistoryFiles WHERE HistoryId = :pHistoryId");
  query.SetString("pHistoryId", historyId);
  for (query.Open(); !query.Eof(); query.Next()) {
    if (!test(query.Fields(0).AsString() + query.Fields(1).AsString())) return false;
  }
  return true;
}

// Builds a TLastFileStates for a single lookup. A caller checking many files of one job should
// keep one TLastFileStates and call Find on it for each file.
std::optional<TLastFileState> SelectLastFileState(platform::Connection& connection,
                                                  std::string_view jobId, std::string_view folder,
                                                  std::string_view fileName) {
  return TLastFileStates(connection, jobId).Find(folder, fileName);
}

// Joins each file row to its history and that history's job, filters by the job and by kOneFile,
// and keeps only the row with the newest FileDate. The job id is bound once, here.
TLastFileStates::TLastFileStates(platform::Connection& connection, std::string_view jobId)
    : query_(connection, std::string("SELECT HistoryFiles.FileName, HistoryFiles.FileSize, "
                                     "HistoryFiles.FileDate FROM (History INNER JOIN HistoryFiles "
                                     "ON History.HistoryId = HistoryFiles.HistoryId) "
                                     "INNER JOIN BackupJobs ON History.JobId = BackupJobs.JobId "
                                     "WHERE BackupJobs.JobId = :pJobId AND ") +
                             std::string(kOneFile) +
                             "ORDER BY HistoryFiles.FileDate DESC LIMIT 1") {
  query_.SetString("pJobId", jobId);
}

std::optional<TLastFileState> TLastFileStates::Find(std::string_view folder,
                                                    std::string_view fileName) {
  // Only folder and name change between calls; the job id bound by the constructor stays.
  query_.SetString("pFolder", folder);
  query_.SetString("pFileName", fileName);
  query_.Open();
  // nullopt means this job never recorded the file.
  if (query_.Eof()) return std::nullopt;
  TLastFileState state;
  state.FileName = query_.Fields(0).AsString();
  state.FileSize = query_.Fields(1).AsFloat();
  try {
    state.FileDate = query_.Fields(2).AsDateTime();
  } catch (const platform::EConvertError&) {
    // Left empty: the reader decides what an unreadable date means.
  }
  // Closes the result so that the next Find opens the query afresh with its own folder and name.
  query_.Close();
  return state;
}

// Unlike TLastFileStates, this has no job filter. It lists every recorded version of the file
// across all jobs, newest first, each with the archive of its run.
std::vector<TFileVersion> SelectFileVersions(platform::Connection& connection,
                                             std::string_view folder, std::string_view fileName) {
  platform::Query query(
      connection, std::string("SELECT HistoryFiles.Folder, HistoryFiles.FileName, "
                              "HistoryFiles.FileDate, HistoryFiles.FileSize, History.ArchiveFile "
                              "FROM HistoryFiles INNER JOIN History ON HistoryFiles.HistoryId = "
                              "History.HistoryId WHERE ") +
                      std::string(kOneFile) + "ORDER BY HistoryFiles.FileDate DESC");
  query.SetString("pFolder", folder);
  query.SetString("pFileName", fileName);
  std::vector<TFileVersion> versions;
  for (query.Open(); !query.Eof(); query.Next()) {
    versions.push_back(
        {query.FieldByName("Folder").AsString(), query.FieldByName("FileName").AsString(),
         query.FieldByName("FileDate").AsDateTime(), query.FieldByName("FileSize").AsFloat(),
         query.FieldByName("ArchiveFile").AsString()});
  }
  return versions;
}

std::vector<TFoundFile> SelectFilesLike(platform::Connection& connection,
                                        std::string_view pattern) {
  // With a plain ASCII start, SQLite searches IxFileName over the range of
  // names that begin with it in any case, and finds exactly what a
  // reading of every row finds. A start with other characters reads every
  // row (the "+" keeps the index out): LIKE decodes a name that is no valid
  // UTF-8 leniently, so a byte range of the start could miss one it matches.
  const std::string_view start = pattern.substr(0, pattern.find('%'));
  // The start is the text before the first "%". For example, "report%.txt" has the start "report",
  // which is plain ASCII, so the index is used.
  const bool plainStart = std::all_of(start.begin(), start.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // "_" is a wildcard of LIKE, not of the user's pattern: it and the escape
  // character itself are matched as they stand. SQLite still searches the
  // index by the start of such a pattern.
  std::string escaped;
  escaped.reserve(pattern.size());
  for (const char c : pattern) {
    // For example, "a_b%" becomes "a\_b%". It matches names beginning "a_b" but not "axb", and "%"
    // stays a wildcard.
    if (c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // File is the folder followed directly by the name. Matches come newest FileDate first.
  platform::Query query(
      connection, std::string("SELECT History.ArchiveFile, History.Pwd, HistoryFiles.FileDate, "
                              "HistoryFiles.Folder || HistoryFiles.FileName AS File FROM "
                              "History INNER JOIN HistoryFiles ON History.HistoryId = "
                              "HistoryFiles.HistoryId WHERE ") +
                      (plainStart ? "" : "+") +
                      "HistoryFiles.FileName LIKE :pFileName ESCAPE '\\' "
                      "ORDER BY HistoryFiles.FileDate DESC");
  query.SetString("pFileName", escaped);
  std::vector<TFoundFile> found;
  for (query.Open(); !query.Eof(); query.Next()) {
    // Pwd is returned as stored. Only SelectArchiveProtection passes it through
    // UnscramblePassword.
    found.push_back({query.FieldByName("ArchiveFile").AsString(), query.FieldByName("Pwd").AsBlob(),
                     query.FieldByName("FileDate").AsDateTime(),
                     query.FieldByName("File").AsString()});
  }
  return found;
}

// When several histories name the same archive, only the first row the database returns is read.
std::optional<TArchiveProtection> SelectArchiveProtection(platform::Connection& connection,
                                                          std::string_view archiveFile) {
  platform::Query query(connection,
                        "SELECT BackupJobs.Enhanced, History.Pwd FROM History INNER JOIN "
                        "BackupJobs ON History.JobId = BackupJobs.JobId WHERE "
                        "History.ArchiveFile = :pArchiveFile");
  query.SetString("pArchiveFile", archiveFile);
  query.Open();
  if (query.Eof()) return std::nullopt;
  return TArchiveProtection{query.FieldByName("Enhanced").AsBoolean(),
                            UnscramblePassword(query.FieldByName("Pwd").AsBlob())};
}

// history is taken by value, so redrawing its id changes only this copy. The return value is the
// id actually written, and callers must use it instead of the one they passed in.
std::string InsertRunRecords(platform::Connection& connection, THistoryRow history,
                             std::span<const THistoryFileRow> files,
                             const std::optional<TJobRunUpdate>& jobUpdate,
                             const std::function<std::string()>& newId) {
  TRowTransaction transaction(connection);
  // The transaction holds the write lock, so an id found free here stays
  // free until the commit.
  for (int attempt = 1; HistoryExists(connection, history.HistoryId); ++attempt) {
    // attempt starts at 1, so at most 19 fresh ids are drawn before the 20th check raises. Without
    // newId, an id that is taken raises at once. Either way the raise comes before anything is
    // inserted.
    if (!newId || attempt >= kIdAttempts)
      throw platform::Exception("The history id " + history.HistoryId + " is already in use");
    history.HistoryId = newId();
  }

  platform::Query insert(
      connection,
      "INSERT INTO History (HistoryId, JobId, RunDate, ArchiveFile, Status, LogFile, Pwd) "
      "VALUES (:pHistoryId, :pJobId, :pDate, :pArchiveFile, :pStatus, :pLogfile, :pPwd)");
  insert.SetString("pHistoryId", history.HistoryId);
  insert.SetString("pJobId", history.JobId);
  insert.SetDateTime("pDate", history.RunDate);
  insert.SetString("pArchiveFile", history.ArchiveFile);
  insert.SetString("pStatus", history.Status);
  insert.SetString("pLogfile", history.LogFile);
  insert.SetBlob("pPwd", history.Pwd);
  insert.ExecSQL();

  platform::Query fileInsert(
      connection,
      "INSERT INTO HistoryFiles ( HistoryId, FileId, FileSize, FileDate, Folder, FileName ) "
      "Values ( :pHistoryId, :pFileId, :pFileSize, :pFileDate, :pFolder, :pFileName )");
  // Every file row shares the history id, so it is bound once. The other parameters are rebound
  // for each row on the same statement.
  fileInsert.SetString("pHistoryId", history.HistoryId);
  std::size_t written = 0;
  for (const THistoryFileRow& file : files) {
    fileInsert.SetString("pFileId", file.FileId);
    fileInsert.SetFloat("pFileSize", file.FileSize);
    fileInsert.SetDateTime("pFileDate", file.FileDate);
    fileInsert.SetString("pFolder", file.Folder);
    fileInsert.SetString("pFileName", file.FileName);
    fileInsert.ExecSQL();
    // Fires once, after the middle row. With 5 files that is 5 / 2 + 1 = 3, after the third row;
    // with 1 file it is after the first; with no files it never fires.
    if (++written == files.size() / 2 + 1) TestPoint("history-files-written");
  }

  // A history of a job that is gone would show in no job: nothing could
  // ever delete it or its archive.
  if (jobUpdate && !UpdateJobRun(connection, *jobUpdate))
    throw platform::Exception("the job " + jobUpdate->JobId + " no longer exists");
  TestPoint("run-records-before-commit");
  // Nothing of the history, its files or the job update is committed before this line.
  transaction.Commit();
  return history.HistoryId;
}

void UpdateHistoryArchiveFile(platform::Connection& connection, std::string_view historyId,
                              std::string_view archiveFile) {
  platform::Query query(connection,
                        "UPDATE History SET ArchiveFile = :pArchiveFile WHERE HistoryId = "
                        ":pHistoryId");
  query.SetString("pArchiveFile", archiveFile);
  query.SetString("pHistoryId", historyId);
  // The query is prepared and bound before the transaction opens; only its execution runs inside
  // it.
  TRowTransaction transaction(connection);
  query.ExecSQL();
  transaction.Commit();
}

// The history's status is always set. The job's LastResult changes only while its LastRun still
// equals lastRun, so if a newer run has been recorded, that run's result is left alone. Both
// updates commit together.
void UpdateRunStatus(platform::Connection& connection, std::string_view historyId,
                     std::string_view jobId, platform::TDateTime lastRun, std::string_view status) {
  platform::Query history(connection,
                          "UPDATE History SET Status = :pStatus WHERE HistoryId = :pHistoryId");
  history.SetString("pStatus", status);
  history.SetString("pHistoryId", historyId);
  platform::Query job(connection,
                      "UPDATE BackupJobs SET LastResult = :pLastResult WHERE JobId = :pJobId AND "
                      "LastRun = :pLastRun");
  job.SetString("pLastResult", status);
  job.SetString("pJobId", jobId);
  job.SetDateTime("pLastRun", lastRun);
  TRowTransaction transaction(connection);
  history.ExecSQL();
  job.ExecSQL();
  transaction.Commit();
}

// Opens no transaction of its own; it runs inside whatever the caller holds.
void DeleteHistoryRow(platform::Connection& connection, std::string_view historyId) {
  ExecuteWithId(connection, "DELETE FROM History WHERE HistoryId = :pHistoryId", "pHistoryId",
                historyId);
}

// THistoryRemoval::DeleteRows calls this before DeleteHistoryRow for each history, both inside its
// one transaction.
void DeleteHistoryFileRows(platform::Connection& connection, std::string_view historyId) {
  ExecuteWithId(connection, "DELETE FROM HistoryFiles WHERE HistoryId = :pHistoryId", "pHistoryId",
                historyId);
}

// Removes every History row of the job in one statement, however many there are, and opens no
// transaction.
void DeleteJobHistoryRows(platform::Connection& connection, std::string_view jobId) {
  ExecuteWithId(connection, "DELETE FROM History WHERE JobId = :pJobId", "pJobId", jobId);
}

}  // namespace core
