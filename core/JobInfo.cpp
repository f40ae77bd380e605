#include "core/JobInfo.h"

#include "core/Scrambler.h"

namespace core {

namespace {

void ReadRow(const platform::Query& query, recJobInfo& info) {
  // Read in the order of the columns; a missing column fails here with the
  // layer's message, before any later field is touched.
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
  // The stored password is the scrambled bytes; an empty one stays empty.
  const std::string scrambled = query.FieldByName("Pwd").AsBlob();
  info.Pwd = scrambled.empty() ? std::string() : EncryptText(scrambled, PasswordKey(), false);
}

}  // namespace

void ReadJobInfo(std::string_view jobId, platform::Connection& connection, recJobInfo& info) {
  info = recJobInfo{};
  platform::Query query(connection);
  try {
    query.SetSQL("SELECT * FROM BackupJobs WHERE JobId = :pJobId");
    query.SetString("pJobId", jobId);
    query.Open();
  } catch (const platform::Exception&) {
    throw platform::Exception("Opening the query failed");
  }
  if (query.Eof()) throw platform::Exception("No record found for the job");
  ReadRow(query, info);
}

void LoadJobInfo(std::string_view jobId, std::string_view connectionString, recJobInfo& info) {
  info = recJobInfo{};
  platform::Connection connection;
  try {
    connection.Open(connectionString);
  } catch (const platform::Exception&) {
    throw platform::Exception("Database connection failed");
  }
  ReadJobInfo(jobId, connection, info);
}

}  // namespace core
