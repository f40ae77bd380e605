#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Database.h"

namespace core {

// The statements on a job's selection: its folders ("JobFolders") and its
// single files ("JobFiles"). Database failures leave as
// platform::EDatabaseError with the layer's message.

// One "JobFolders" row. Include and Exclude are the comma-separated
// extensions as the folder dialog takes them; an empty one is stored as Null.
struct TJobFolderRow {
  std::int64_t FolderId = 0;  // assigned by the database on insert
  std::string JobId;
  std::string Folder;
  std::string Include;
  std::string Exclude;
  bool operator==(const TJobFolderRow&) const = default;
};

// One "JobFiles" row: Folder ends with the separator, FileName is bare.
struct TJobFileRow {
  std::string FileId;
  std::string JobId;
  std::string Folder;
  std::string FileName;
  bool operator==(const TJobFileRow&) const = default;
};

// The job's folders and files in the order the database gives them.
std::vector<TJobFolderRow> SelectJobFolders(platform::Connection& connection,
                                            std::string_view jobId);
std::vector<TJobFileRow> SelectJobFiles(platform::Connection& connection, std::string_view jobId);

// A new folder row (its FolderId is ignored); answers the id the database
// gave it. In a transaction of its own (or the caller's).
std::int64_t InsertJobFolder(platform::Connection& connection, const TJobFolderRow& row);
// Rewrites the folder row with row.FolderId; in a transaction of its own
// (or the caller's).
void UpdateJobFolder(platform::Connection& connection, const TJobFolderRow& row);
// A new file row; in a transaction of its own (or the caller's).
void InsertJobFile(platform::Connection& connection, const TJobFileRow& row);

// Deletes one folder row or one file row; no transaction.
void DeleteJobFolder(platform::Connection& connection, std::int64_t folderId);
void DeleteJobFile(platform::Connection& connection, std::string_view fileId);

// Deletes every folder row, or every file row, of a job; no transaction.
void DeleteJobFolders(platform::Connection& connection, std::string_view jobId);
void DeleteJobFiles(platform::Connection& connection, std::string_view jobId);

}  // namespace core
