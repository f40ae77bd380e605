/*
 * Builds throwaway SQLite job databases for tests and reads them back directly through the SQLite
 * C interface. Each kind (plain schema or upgraded) is built once per test program into a shared
 * temporary folder by Template, and MakeJobDatabase copies that file into a test's own program
 * folder. TestJobDatabase owns such a copy inside its TempDir and opens a fresh connection for
 * every Rows, Exec or Add call, closing it before returning, so no connection stays open between
 * calls.
 */
#include "support/TestDatabase.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/SchemaUpgrade.h"
#include "core/Settings.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Lets unique_ptr close a connection with sqlite3_close_v2 when the handle leaves scope, including
// on the throw paths below.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

// The handle is wrapped before rc is checked because SQLite may hand back a connection even when
// opening fails, and it must still be closed; that happens when db is destroyed during the throw.
DbHandle OpenRaw(const fs::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  DbHandle db(raw);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  return db;
}

// Runs one or more statements; on failure it copies SQLite's message before freeing it with
// sqlite3_free, then throws it with the SQL appended.
void ExecRaw(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(message + " in: " + sql);
  }
}

// Builds a database from the schema, upgraded when asked, into file.
void BuildJobDatabase(const fs::path& file, bool upgraded) {
  // The schema path is resolved through SourceDir, so HARNET_SOURCE_DIR or the working folder must
  // point at the project's source.
  const std::string schema = ReadFile(SourceDir() / "data" / "schema.sql");
  {
    // The inner block closes this connection before the upgrade opens the file again through its
    // connection string.
    DbHandle db = OpenRaw(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ExecRaw(db.get(), schema);
  }
  if (upgraded) core::UpgradeDatabase(JobConnectionString(file));
}

// Every commit waits for the disk, so each kind of database is built once
// per test program and copied from then on.
const fs::path& Template(bool upgraded) {
  struct Templates {
    TempDir dir;
    std::once_flag built[2];
  };
  // Function-local statics: the folder lives until the test program exits, and each once_flag lets
  // the first caller of a kind build it while concurrent callers wait.
  static Templates templates;
  // Index 0 is the base template and 1 the upgraded one; it picks both the flag and the file.
  const int kind = upgraded ? 1 : 0;
  static const fs::path files[2] = {templates.dir / "base.db", templates.dir / "upgraded.db"};
  // If the build throws, call_once leaves the flag unset, so the next call for that kind tries
  // again.
  std::call_once(templates.built[kind], [&] {
    // The upgrade also tidies the registry store; keep it away from any real one.
    ScopedEnv registry("HARNET_REGISTRY", (templates.dir / "registry.reg").string());
    BuildJobDatabase(files[kind], upgraded);
  });
  return files[kind];
}

}  // namespace

// copy_file with default options throws when dataFile already exists, so a program folder gets
// only one database this way; permissions are then replaced with owner read and write only.
fs::path MakeJobDatabase(const fs::path& programFolder, bool upgraded) {
  const fs::path dataFile = programFolder / "Data" / "Harnet.db";
  fs::create_directories(dataFile.parent_path());
  fs::copy_file(Template(upgraded), dataFile);
  fs::permissions(dataFile, fs::perms::owner_read | fs::perms::owner_write);
  return dataFile;
}

// Uses core's own builder, so tests connect with the same string the program code forms for that
// path.
std::string JobConnectionString(const fs::path& dataFile) {
  return core::BuildConnectionString(dataFile.string());
}

// dir_ is declared before dataFile_ and connectionString_, and members initialise in declaration
// order, so the folder exists when these initialisers run.
TestJobDatabase::TestJobDatabase(Schema schema)
    : dataFile_(MakeJobDatabase(dir_.path(), schema == Schema::Upgraded)),
      connectionString_(JobConnectionString(dataFile_)) {}

std::vector<std::vector<std::string>> TestJobDatabase::Rows(std::string_view sql) const {
  return RowsWith(sql, {});
}

std::vector<std::vector<std::string>> TestJobDatabase::RowsWith(
    std::string_view sql, std::initializer_list<std::string_view> values) const {
  // Opened read-write so the same path serves the INSERTs of AddJobFolder and AddJobFile as well
  // as queries.
  DbHandle db = OpenRaw(dataFile_, SQLITE_OPEN_READWRITE);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error(std::string(sqlite3_errmsg(db.get())) + " in: " + std::string(sql));
  // Finalizes the statement on every exit; declared after db, it is destroyed first, before the
  // connection closes.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  int index = 1;
  for (const std::string_view value : values) {
    // Parameters are numbered from 1 in the order given; SQLITE_TRANSIENT makes SQLite copy each
    // value, so the string_views need not outlive the call.
    sqlite3_bind_text(raw, index++, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  std::vector<std::vector<std::string>> rows;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(raw); ++i) {
      if (sqlite3_column_type(raw, i) == SQLITE_NULL) {
        row.emplace_back("<null>");
      } else {
        // Reading as a blob gives each column's bytes; SQLite turns integers and reals into text
        // first, so 42 comes back as "42". A zero-length value gives a null pointer, hence the
        // empty string.
        const auto* text = static_cast<const char*>(sqlite3_column_blob(raw, i));
        row.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(raw, i)))
                              : "");
      }
    }
    rows.push_back(std::move(row));
  }
  // Any ending other than SQLITE_DONE, such as a constraint failure on an INSERT, throws SQLite's
  // message.
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
  return rows;
}

std::string TestJobDatabase::Scalar(std::string_view sql) const {
  const auto rows = Rows(sql);
  // A NULL first value yields "<null>", not "": SELECT NULL gives "<null>", while a query matching
  // no rows gives "".
  return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}

void TestJobDatabase::Exec(std::string_view sql) const {
  DbHandle db = OpenRaw(dataFile_, SQLITE_OPEN_READWRITE);
  // sqlite3_exec accepts several statements separated by semicolons, so a whole script runs at
  // once; no results come back.
  ExecRaw(db.get(), std::string(sql));
}

void TestJobDatabase::AddJobFolder(std::string_view jobId, std::string_view folder,
                                   std::string_view include, std::string_view exclude) const {
  // Runs the INSERT through RowsWith for its parameter binding; the statement yields no rows and
  // the empty result is dropped.
  RowsWith("INSERT INTO JobFolders (JobId, Folder, Include, Exclude) VALUES (?, ?, ?, ?)",
           {jobId, folder, include, exclude});
}

void TestJobDatabase::AddJobFile(std::string_view fileId, std::string_view jobId,
                                 std::string_view folder, std::string_view fileName) const {
  RowsWith("INSERT INTO JobFiles (FileId, JobId, Folder, FileName) VALUES (?, ?, ?, ?)",
           {fileId, jobId, folder, fileName});
}

}  // namespace testsupport
