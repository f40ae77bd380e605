#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

// Makes programFolder/Data/Harnet.db from data/schema.sql, as set-up does
// (mode 0600), and answers its path. With upgraded set, the schema upgrade
// then brings it to the current columns and indexes.
std::filesystem::path MakeJobDatabase(const std::filesystem::path& programFolder, bool upgraded);

// The connection string the settings build for a data file.
std::string JobConnectionString(const std::filesystem::path& dataFile);

// A job database of its own in a temporary program folder.
class TestJobDatabase {
 public:
  enum class Schema { Base, Upgraded };
  explicit TestJobDatabase(Schema schema = Schema::Upgraded);

  const std::filesystem::path& Folder() const { return dir_.path(); }
  const std::filesystem::path& DataFile() const { return dataFile_; }
  const std::string& ConnectionString() const { return connectionString_; }

  // Straight through SQLite, beside the layer under test: runs SQL and
  // answers every row's columns as text (Null as "<null>").
  std::vector<std::vector<std::string>> Rows(std::string_view sql) const;
  // The first column of the first row ("" when there is none).
  std::string Scalar(std::string_view sql) const;
  void Exec(std::string_view sql) const;

  // A folder of a job's selection (with its trailing "/") and its include
  // and exclude masks.
  void AddJobFolder(std::string_view jobId, std::string_view folder, std::string_view include = "",
                    std::string_view exclude = "") const;
  // A single file of a job's selection, by its folder (with the trailing
  // "/") and bare name.
  void AddJobFile(std::string_view fileId, std::string_view jobId, std::string_view folder,
                  std::string_view fileName) const;

 private:
  // Rows, with the statement's ? parameters bound as text.
  std::vector<std::vector<std::string>> RowsWith(
      std::string_view sql, std::initializer_list<std::string_view> values) const;

  TempDir dir_;
  std::filesystem::path dataFile_;
  std::string connectionString_;
};

}  // namespace testsupport
