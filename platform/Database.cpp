#include "platform/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/Drives.h"
#include "platform/TextUtils.h"

namespace platform {

namespace {

std::size_t FindAscii(std::string_view text, std::string_view what, std::size_t from = 0) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    if (SameTextAscii(text.substr(i, what.size()), what)) return i;
  }
  return std::string_view::npos;
}

constexpr std::string_view kDataSourceKey = "Data Source=";
constexpr std::string_view kProviderKey = "Provider=";
constexpr std::string_view kPersistTail = ";Persist Security Info=False";

std::string_view StripParamPrefix(std::string_view name) {
  if (!name.empty() && (name.front() == ':' || name.front() == '@' || name.front() == '$'))
    name.remove_prefix(1);
  return name;
}

bool IsDateTimeDeclaration(const char* declared) {
  if (!declared) return false;
  std::string_view type(declared);
  return SameTextAscii(type, "DATETIME") || SameTextAscii(type, "DATE");
}

// The pages the database file holds; 0 for an empty file.
std::int64_t PageCount(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &raw, nullptr) != SQLITE_OK) return -1;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : -1;
}

// The engine commits every history row on its own, so a commit must be
// cheap: on a local disk the file keeps a write-ahead log, where a commit
// costs no disk flush and the file stays whole after any crash (a power
// loss may undo only the last commits). A write-ahead log needs memory
// shared between the programs, which a network file system cannot give, so
// there the file keeps the classic rollback journal. The switch needs the
// file to itself; while another program has it open the mode stays as it is
// (no waiting here) and a later opening makes the switch. Skipping the
// flush at each commit is safe with the write-ahead log only: with the
// rollback journal it could leave a damaged file after a power loss.
void ChooseJournal(sqlite3* db, const std::string& path) {
  std::string mode;
  sqlite3_exec(
      db, JournalModeStatement(GetDriveType(path)).c_str(),
      [](void* out, int columns, char** values, char**) {
        if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &mode, nullptr);
  sqlite3_exec(db,
               SameTextAscii(mode, "wal") ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL",
               nullptr, nullptr, nullptr);
}

}  // namespace

bool CannotWrite(const EDatabaseError& error) {
  // A file that cannot be opened for writing is opened read-only, and its
  // writes fail as read-only; a journal that cannot be made fails its
  // opening. Reading needs neither.
  const int primary = error.ResultCode() & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN;
}

std::string JournalModeStatement(int driveType) {
  return driveType == DRIVE_REMOTE ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL";
}

// ---------------------------------------------------------------------------
// Connection strings and the library

std::string ConnectionStringDataSource(std::string_view connectionString) {
  const std::size_t at = FindAscii(connectionString, kDataSourceKey);
  if (at == std::string_view::npos) return {};
  std::string_view path = connectionString.substr(at + kDataSourceKey.size());
  // The tail is removed only where it ends the string, so that a path that
  // happens to hold the same text keeps it.
  if (path.size() >= kPersistTail.size() &&
      SameTextAscii(path.substr(path.size() - kPersistTail.size()), kPersistTail)) {
    path.remove_suffix(kPersistTail.size());
  }
  return std::string(path);
}

std::string ConnectionStringProvider(std::string_view connectionString) {
  std::string_view head = connectionString.substr(0, FindAscii(connectionString, kDataSourceKey));
  const std::size_t at = FindAscii(head, kProviderKey);
  if (at == std::string_view::npos) return {};
  head.remove_prefix(at + kProviderKey.size());
  return std::string(head.substr(0, head.find(';')));
}

std::vector<std::string> ProviderList() {
  return {"Microsoft.Jet.OLEDB.4.0"};
}

bool SqliteWorks() {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const bool works =
      rc == SQLITE_OK && sqlite3_exec(raw, "SELECT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close_v2(raw);
  return works;
}

int SqliteVersionNumber() {
  return sqlite3_libversion_number();
}

// ---------------------------------------------------------------------------
// Connection

void Connection::Closer::operator()(sqlite3* db) const noexcept {
  // Statements still open keep the handle alive until they go; an open
  // transaction is rolled back by the close.
  sqlite3_close_v2(db);
}

Connection::Connection() = default;

Connection::Connection(std::string_view connectionString) {
  Open(connectionString);
}

Connection::~Connection() {
  Close();
}

void Connection::Open(std::string_view connectionString) {
  Close();
  const std::string provider = ConnectionStringProvider(connectionString);
  if (!provider.empty()) {
    const auto providers = ProviderList();
    if (std::none_of(providers.begin(), providers.end(),
                     [&](const std::string& p) { return SameTextAscii(p, provider); }))
      throw EDatabaseError("Provider cannot be found. It may not be properly installed.");
  }

  const std::string path = ConnectionStringDataSource(connectionString);
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error))
    throw EDatabaseError("Could not find file '" + path + "'.");

  // A relative name is passed as "./name", so that SQLite never reads it as
  // ":memory:" or as a URI.
  const std::string openName = path.front() == '/' ? path : "./" + path;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(openName.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    throw EDatabaseError("Cannot open the database '" + path +
                         "': " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, 1);

  // SQLite reads the file only at the first statement; read it now so that
  // a file that is no database is refused here and not at first use. Like
  // every statement, the reading waits while another program commits.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  const int probe =
      sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if ((probe & 0xff) == SQLITE_NOTADB)
    throw EDatabaseError("Unrecognized database format '" + path + "'.");
  if (probe != SQLITE_OK)
    throw EDatabaseError("Cannot open the database '" + path + "': " + sqlite3_errmsg(raw));
  // SQLite takes an empty file for a new database and would write one
  // into it; an empty file is no job database, and the layer creates none.
  if (PageCount(raw) == 0) throw EDatabaseError("Unrecognized database format '" + path + "'.");
  sqlite3_busy_timeout(raw, 0);
  ChooseJournal(raw, path);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  db_ = std::move(db);
  connectionString_ = std::string(connectionString);
  fileName_ = path;
  inTransaction_ = false;
}

void Connection::Close() noexcept {
  db_.reset();
  inTransaction_ = false;
}

void Connection::Fail(const std::string& message, int resultCode) {
  RollbackAfterFailure();
  throw EDatabaseError(message, resultCode);
}

void Connection::RollbackAfterFailure() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  if (db_ && !sqlite3_get_autocommit(db_.get()))
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Connection::BeginTrans() {
  if (!db_) throw EDatabaseError("The connection is not open");
  if (inTransaction_) throw EDatabaseError("A transaction is already active");
  // IMMEDIATE takes the write lock now, while the busy timeout can still
  // wait for it, rather than failing half way when a read turns into a write.
  if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EDatabaseError(sqlite3_errmsg(db_.get()), sqlite3_extended_errcode(db_.get()));
  inTransaction_ = true;
}

void Connection::CommitTrans() {
  if (!db_ || !inTransaction_) throw EDatabaseError("No transaction is active");
  if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    Fail(sqlite3_errmsg(db_.get()), sqlite3_extended_errcode(db_.get()));
  inTransaction_ = false;
}

void Connection::RollbackTrans() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  if (db_ && !sqlite3_get_autocommit(db_.get()) &&
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EDatabaseError(sqlite3_errmsg(db_.get()));
}

std::int64_t Connection::Execute(std::string_view sql) {
  Query query(*this, sql);
  return query.ExecSQL();
}

std::vector<std::string> Connection::TableColumns(std::string_view table) {
  Query query(*this, "SELECT name FROM pragma_table_info(:pTable)");
  query.SetString("pTable", table);
  std::vector<std::string> columns;
  for (query.Open(); !query.Eof(); query.Next()) columns.push_back(query.Fields(0).AsString());
  return columns;
}

bool Connection::IndexExists(std::string_view name) {
  Query query(*this,
              "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = :pName COLLATE NOCASE");
  query.SetString("pName", name);
  query.Open();
  return !query.Eof();
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.BeginTrans();
  active_ = true;
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    connection_.RollbackTrans();
  } catch (...) {
    // Closing the connection rolls back what could not be rolled back here.
  }
}

void Transaction::Commit() {
  active_ = false;
  connection_.CommitTrans();
}

// ---------------------------------------------------------------------------
// Field

Field::Field(const Query& query, int index, std::string name, bool isDateTime)
    : query_(&query), index_(index), name_(std::move(name)), isDateTime_(isDateTime) {}

int Field::Type() const {
  if (!query_->hasRow_) return SQLITE_NULL;
  return sqlite3_column_type(query_->statement_.get(), index_);
}

bool Field::IsNull() const {
  return Type() == SQLITE_NULL;
}

namespace {

std::string ColumnBytes(sqlite3_stmt* statement, int index) {
  // Asking for the bytes first, then their count, is the order SQLite documents.
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, index));
  const int size = sqlite3_column_bytes(statement, index);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  const int size = sqlite3_column_bytes(statement, index);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

template <typename Number>
bool ParseWhole(std::string_view text, Number& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string Field::AsString() const {
  sqlite3_stmt* statement = query_->statement_.get();
  switch (Type()) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(statement, index_));
    case SQLITE_FLOAT:
      return FloatToStr(sqlite3_column_double(statement, index_));
    case SQLITE_BLOB:
      return ColumnBytes(statement, index_);
    default: {
      std::string text = ColumnText(statement, index_);
      if (isDateTime_) {
        try {
          return DateTimeToStr(FromIsoText(text));
        } catch (const EConvertError&) {
          // Text that is no stored date is shown as it stands.
        }
      }
      return text;
    }
  }
}

std::int64_t Field::AsInteger() const {
  sqlite3_stmt* statement = query_->statement_.get();
  switch (Type()) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, index_);
    case SQLITE_FLOAT:
      return std::llround(sqlite3_column_double(statement, index_));
    default: {
      const std::string text = ColumnText(statement, index_);
      std::int64_t value = 0;
      if (!ParseWhole(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
      return value;
    }
  }
}

bool Field::AsBoolean() const {
  sqlite3_stmt* statement = query_->statement_.get();
  switch (Type()) {
    case SQLITE_NULL:
      return false;
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, index_) != 0;
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index_) != 0;
    default: {
      const std::string text = ColumnText(statement, index_);
      if (SameTextAscii(text, "True")) return true;
      if (SameTextAscii(text, "False")) return false;
      std::int64_t value = 0;
      if (!ParseWhole(text, value))
        throw EConvertError("'" + text + "' is not a valid boolean value");
      return value != 0;
    }
  }
}

double Field::AsFloat() const {
  sqlite3_stmt* statement = query_->statement_.get();
  switch (Type()) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return static_cast<double>(sqlite3_column_int64(statement, index_));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index_);
    default: {
      const std::string text = ColumnText(statement, index_);
      double value = 0;
      if (ParseWhole(text, value)) return value;
      try {
        return StrToFloat(text);
      } catch (const EConvertError&) {
        throw EConvertError("'" + text + "' is not a valid floating point value");
      }
    }
  }
}

TDateTime Field::AsDateTime() const {
  sqlite3_stmt* statement = query_->statement_.get();
  switch (Type()) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index_);
    default:
      return FromIsoText(ColumnText(statement, index_));
  }
}

std::string Field::AsBlob() const {
  if (Type() == SQLITE_NULL) return {};
  return ColumnBytes(query_->statement_.get(), index_);
}

DbValue Field::Value() const {
  sqlite3_stmt* statement = query_->statement_.get();
  switch (Type()) {
    case SQLITE_NULL:
      return std::monostate{};
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, index_));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index_);
    case SQLITE_BLOB:
      return DbBlob{ColumnBytes(statement, index_)};
    default: {
      std::string text = ColumnText(statement, index_);
      if (isDateTime_) {
        try {
          return DbDateTime{FromIsoText(text)};
        } catch (const EConvertError&) {
        }
      }
      return text;
    }
  }
}

// ---------------------------------------------------------------------------
// Query

void Query::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

Query::Query(Connection& connection, std::string_view sql) : connection_(connection) {
  if (!sql.empty()) SetSQL(sql);
}

Query::~Query() = default;

void Query::SetSQL(std::string_view sql) {
  Close();
  statement_.reset();
  paramNames_.clear();
  bound_.clear();
  fields_.clear();
  sql_ = std::string(sql);
  Prepare();
}

void Query::Prepare() {
  sqlite3* db = connection_.Handle();
  if (!db) throw EDatabaseError("The connection is not open");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql_.data(), static_cast<int>(sql_.size()), &raw, &tail);
  statement_.reset(raw);
  if (rc != SQLITE_OK) throw EDatabaseError(sqlite3_errmsg(db));
  if (!raw) throw EDatabaseError("The statement is empty");
  const std::string_view rest(tail, static_cast<std::size_t>(sql_.data() + sql_.size() - tail));
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    statement_.reset();
    throw EDatabaseError("Only one statement can be run at a time");
  }

  const int params = sqlite3_bind_parameter_count(raw);
  for (int i = 1; i <= params; ++i) {
    const char* name = sqlite3_bind_parameter_name(raw, i);
    paramNames_.emplace_back(name ? StripParamPrefix(name) : std::string_view());
  }
  bound_.assign(paramNames_.size(), false);

  ReadFields();
}

void Query::ReadFields() {
  sqlite3_stmt* statement = statement_.get();
  const int columns = sqlite3_column_count(statement);
  fields_.clear();
  fields_.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    fields_.push_back(Field(*this, i, name ? name : "",
                            IsDateTimeDeclaration(sqlite3_column_decltype(statement, i))));
  }
}

void Query::RefreshFields() {
  // SQLite prepares a statement again by itself when another connection
  // has changed the schema since (the upgrade of another program); "SELECT
  // *" then has other columns than those read at preparation.
  sqlite3_stmt* statement = statement_.get();
  bool same = sqlite3_column_count(statement) == FieldCount();
  for (int i = 0; same && i < FieldCount(); ++i) {
    const char* name = sqlite3_column_name(statement, i);
    same = fields_[static_cast<std::size_t>(i)].FieldName() == (name ? name : "");
  }
  if (!same) ReadFields();
}

bool Query::HasParam(std::string_view name) const {
  name = StripParamPrefix(name);
  return std::any_of(paramNames_.begin(), paramNames_.end(),
                     [&](const std::string& p) { return SameTextAscii(p, name); });
}

void Query::Bind(std::string_view name, const DbValue& value) {
  if (!statement_) throw EDatabaseError("No SQL statement has been set");
  // A statement that is being read cannot take new values.
  Close();
  name = StripParamPrefix(name);
  bool found = false;
  sqlite3_stmt* statement = statement_.get();
  for (std::size_t i = 0; i < paramNames_.size(); ++i) {
    if (paramNames_[i].empty() || !SameTextAscii(paramNames_[i], name)) continue;
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
      rc = sqlite3_bind_null(statement, index);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    } else if (const auto* blob = std::get_if<DbBlob>(&value)) {
      // An empty blob is bound as zero bytes, not as Null.
      rc = blob->bytes.empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                               : sqlite3_bind_blob64(statement, index, blob->bytes.data(),
                                                     blob->bytes.size(), SQLITE_TRANSIENT);
    } else if (const auto* moment = std::get_if<DbDateTime>(&value)) {
      const std::string iso = ToIsoText(moment->value);
      rc = sqlite3_bind_text64(statement, index, iso.data(), iso.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) throw EDatabaseError(sqlite3_errmsg(connection_.Handle()));
    bound_[i] = true;
    found = true;
  }
  if (!found) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

void Query::SetString(std::string_view name, std::string_view value) {
  Bind(name, std::string(value));
}
void Query::SetInteger(std::string_view name, std::int64_t value) {
  Bind(name, value);
}
void Query::SetBoolean(std::string_view name, bool value) {
  Bind(name, value ? kDbTrue : kDbFalse);
}
void Query::SetFloat(std::string_view name, double value) {
  Bind(name, value);
}
void Query::SetDateTime(std::string_view name, TDateTime value) {
  Bind(name, DbDateTime{value});
}
void Query::SetBlob(std::string_view name, std::string_view bytes) {
  Bind(name, DbBlob{std::string(bytes)});
}
void Query::SetNull(std::string_view name) {
  Bind(name, std::monostate{});
}
void Query::SetValue(std::string_view name, const DbValue& value) {
  Bind(name, value);
}

void Query::Start() {
  if (!statement_) throw EDatabaseError("No SQL statement has been set");
  if (!connection_.Handle()) throw EDatabaseError("The connection is not open");
  for (std::size_t i = 0; i < bound_.size(); ++i) {
    if (!bound_[i]) {
      const std::string name =
          paramNames_[i].empty() ? "?" + std::to_string(i + 1) : paramNames_[i];
      throw EDatabaseError("No value given for the parameter '" + name + "'");
    }
  }
  Close();
}

void Query::Fail() {
  const std::string message = sqlite3_errmsg(connection_.Handle());
  const int resultCode = sqlite3_extended_errcode(connection_.Handle());
  active_ = false;
  hasRow_ = false;
  sqlite3_reset(statement_.get());
  connection_.Fail(message, resultCode);
}

void Query::Step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) {
    hasRow_ = true;
    return;
  }
  hasRow_ = false;
  if (rc != SQLITE_DONE) Fail();
  // Past the last row: let go of the read lock at once.
  sqlite3_reset(statement_.get());
}

std::int64_t Query::ExecSQL() {
  Start();
  // SQLite keeps the count of the last INSERT, UPDATE or DELETE; a statement
  // of another kind changes no rows and must not answer that stale count.
  sqlite3* db = connection_.Handle();
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement_.get());
  if (rc != SQLITE_DONE) Fail();
  sqlite3_reset(statement_.get());
  return sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
}

void Query::Open() {
  Start();
  active_ = true;
  Step();
  RefreshFields();
}

void Query::Close() noexcept {
  if (statement_ && (active_ || hasRow_)) sqlite3_reset(statement_.get());
  active_ = false;
  hasRow_ = false;
}

void Query::Next() {
  if (!hasRow_) return;
  Step();
}

const Field& Query::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) throw EDatabaseError("Field index out of range");
  return fields_[static_cast<std::size_t>(index)];
}

const Field* Query::FindField(std::string_view name) const {
  for (const Field& field : fields_) {
    if (SameTextAscii(field.FieldName(), name)) return &field;
  }
  return nullptr;
}

const Field& Query::FieldByName(std::string_view name) const {
  if (const Field* field = FindField(name)) return *field;
  throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

}  // namespace platform
