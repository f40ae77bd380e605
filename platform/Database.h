#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// The job database layer: connections, queries and commands with named
// parameters, transactions and fields by name, over SQLite.
//
// How the column types of the job database are kept:
// - text of every kind is TEXT, so "0012" stays "0012";
// - Integer is INTEGER, a number is REAL;
// - Yes/No is INTEGER holding -1 (True) or 0 (False); it is bound with
//   SetBoolean and tested in SQL with "<> 0", never with TRUE or FALSE;
// - a date/time column is declared DATETIME and holds TEXT
//   "YYYY-MM-DD HH:MM:SS": SetDateTime encodes a date-time to the nearest
//   second and AsDateTime decodes it, so that sorting and comparing the
//   stored text is sorting and comparing the moments;
// - a scrambled password is a BLOB of its exact bytes.

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  EDatabaseError(const std::string& message, int resultCode)
      : Exception(message), resultCode_(resultCode) {}
  // SQLite's extended result code of the call that failed; 0 when the layer
  // itself refused.
  int ResultCode() const { return resultCode_; }

 private:
  int resultCode_ = 0;
};

// Whether the error says that the database cannot be written, though it can
// be read: the file is read-only or immutable or lies on a read-only mount,
// or its journal cannot be made. A lock held by another program, damage and
// every other failure are not of this kind.
bool CannotWrite(const EDatabaseError& error);

// Bytes stored as a BLOB.
struct DbBlob {
  std::string bytes;
  bool operator==(const DbBlob&) const = default;
};

// A date-time bound to a parameter. TDateTime is a plain double, so the
// wrapper is what tells the layer to store the date form and not a number.
struct DbDateTime {
  TDateTime value = 0;
  bool operator==(const DbDateTime&) const = default;
};

using DbValue = std::variant<std::monostate, std::int64_t, double, std::string, DbBlob, DbDateTime>;

// Jet's encodings of True and False.
inline constexpr std::int64_t kDbTrue = -1;
inline constexpr std::int64_t kDbFalse = 0;

// The connection string keeps the form the settings build:
//   Provider=<name>;Data Source=<path>;Persist Security Info=False
// The path is what stands between "Data Source=" and the final
// ";Persist Security Info=False" (or the end when that is missing), so a
// path may itself hold ";" or "=". The provider is what stands between
// "Provider=" and the next ";" (empty when the string does not name one).
std::string ConnectionStringDataSource(std::string_view connectionString);
std::string ConnectionStringProvider(std::string_view connectionString);

// The providers this layer serves (compared without regard to case).
std::vector<std::string> ProviderList();

// The SQLite library in use: whether it opens an in-memory database, and
// its version as major * 1000000 + minor * 1000 + patch.
bool SqliteWorks();
int SqliteVersionNumber();
// The oldest library this layer works with (it relies on UPDATE ... FROM).
inline constexpr int kMinimumSqliteVersion = 3033000;

// The statement that sets the journal a database file keeps on a drive of
// the given type (platform/Drives.h): a write-ahead log on local disks, the
// rollback journal where the programs cannot share memory (network drives).
std::string JournalModeStatement(int driveType);

// How long a statement waits for another program's write to finish.
inline constexpr int kBusyTimeoutMs = 15000;

class Query;

// One open database file. It opens an existing file read-write and never
// creates one. Not shared between threads; every Query made on it must go
// before it does.
class Connection {
 public:
  Connection();
  // Opens at once (see Open).
  explicit Connection(std::string_view connectionString);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the file the connection string names. A missing file, a file
  // that is not a database or a provider this layer does not serve raise
  // EDatabaseError here, not at the first statement.
  void Open(std::string_view connectionString);
  // Rolls back an unfinished transaction and closes; never raises.
  void Close() noexcept;
  bool Connected() const { return db_ != nullptr; }
  const std::string& ConnectionString() const { return connectionString_; }
  const std::string& FileName() const { return fileName_; }

  // One transaction at a time. A statement that fails inside a transaction
  // rolls it back at once; RollbackTrans afterwards does nothing.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return inTransaction_; }

  // Runs SQL without parameters (one statement); answers the rows changed.
  std::int64_t Execute(std::string_view sql);

  // The column names of a table in their order; empty when there is no such table.
  std::vector<std::string> TableColumns(std::string_view table);
  // Whether an index of that name exists (on any table).
  bool IndexExists(std::string_view name);

  // For the layer's own use and for tests.
  sqlite3* Handle() const { return db_.get(); }

 private:
  friend class Query;
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  [[noreturn]] void Fail(const std::string& message, int resultCode);
  void RollbackAfterFailure() noexcept;

  std::unique_ptr<sqlite3, Closer> db_;
  std::string connectionString_;
  std::string fileName_;
  bool inTransaction_ = false;
};

// Rolls back unless committed: the usual way to wrap inserts and updates.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Connection& connection_;
  bool active_ = false;
};

// One column of the current row of an open query. Values are read from the
// row the query stands on; a query past its last row reads as Null.
class Field {
 public:
  const std::string& FieldName() const { return name_; }
  bool IsNull() const;
  // Null reads as "", 0, False or 0.0. A date/time column reads as text in
  // the current short date and long time format; bytes read as they are.
  std::string AsString() const;
  std::int64_t AsInteger() const;  // raises EConvertError for text that is no integer
  bool AsBoolean() const;          // any non-zero number is True
  double AsFloat() const;
  TDateTime AsDateTime() const;  // decodes "YYYY-MM-DD HH:MM:SS"; raises EConvertError otherwise
  std::string AsBlob() const;    // the exact bytes
  DbValue Value() const;         // text of a date/time column comes back as DbDateTime

 private:
  friend class Query;
  Field(const Query& query, int index, std::string name, bool isDateTime);
  int Type() const;

  const Query* query_;
  int index_;
  std::string name_;
  bool isDateTime_;
};

// A statement with named parameters (":pJobId"), run either as a command
// (ExecSQL) or as a query whose rows are walked with Eof and Next.
// Parameter and field names are compared without regard to ASCII case.
class Query {
 public:
  explicit Query(Connection& connection, std::string_view sql = {});
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Replaces the statement; parameters must be set again.
  void SetSQL(std::string_view sql);
  const std::string& SQL() const { return sql_; }

  // Parameter names without their ":" (one is accepted). Every parameter
  // must be set before the statement runs; values stay for the next run.
  void SetString(std::string_view name, std::string_view value);
  void SetInteger(std::string_view name, std::int64_t value);
  void SetBoolean(std::string_view name, bool value);  // -1 or 0
  void SetFloat(std::string_view name, double value);
  void SetDateTime(std::string_view name, TDateTime value);
  void SetBlob(std::string_view name, std::string_view bytes);
  void SetNull(std::string_view name);
  void SetValue(std::string_view name, const DbValue& value);
  bool HasParam(std::string_view name) const;

  // Runs a statement that returns no rows; answers the rows changed.
  std::int64_t ExecSQL();
  // Runs a SELECT and stands on its first row (Eof when there is none).
  void Open();
  void Close() noexcept;
  bool Active() const { return active_; }
  bool Eof() const { return !hasRow_; }
  void Next();

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const Field& Fields(int index) const;
  // Raises EDatabaseError "Field '<name>' not found" for an unknown name.
  const Field& FieldByName(std::string_view name) const;
  const Field* FindField(std::string_view name) const;

 private:
  friend class Field;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  void Prepare();
  void ReadFields();
  void RefreshFields();
  void Bind(std::string_view name, const DbValue& value);
  void Start();
  void Step();
  [[noreturn]] void Fail();

  Connection& connection_;
  std::string sql_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  std::vector<std::string> paramNames_;  // by SQLite's parameter index - 1, without the prefix
  std::vector<bool> bound_;
  std::vector<Field> fields_;
  bool active_ = false;
  bool hasRow_ = false;
};

}  // namespace platform
