#include "codex_history/codex_sqlite.h"

#include <fmt/format.h>

#include "base/app_error.h"

namespace orvane {

namespace {
constexpr int kBusyTimeoutMs = 2000;


sqlite3* open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw AppError::database(message);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A small page cache (512 KiB; with it a sort holds at most about 1 MiB before it goes to a temporary
  // file):
  // the history commands pass over a state database of any size once, so a larger cache would only
  // make their memory grow with the number of threads. Only a hint: its failure changes nothing else.
  sqlite3_exec(db, "PRAGMA cache_size = -512", nullptr, nullptr, nullptr);
  return db;
}
}  // namespace

CodexDatabase CodexDatabase::open_readonly(const std::filesystem::path& path) {
  return CodexDatabase(open_with(path, SQLITE_OPEN_READONLY));
}

CodexDatabase CodexDatabase::open_readwrite(const std::filesystem::path& path) {
  return CodexDatabase(open_with(path, SQLITE_OPEN_READWRITE));
}

CodexDatabase::~CodexDatabase() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void CodexDatabase::fail() { throw AppError::database(sqlite3_errmsg(db_)); }

SqliteStatement CodexDatabase::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) fail();
  return SqliteStatement(*this, stmt);
}

void CodexDatabase::execute(std::string_view sql) { prepare(sql).run(); }

bool CodexDatabase::compiles(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const bool ok = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK;
  sqlite3_finalize(stmt);
  return ok;
}

std::set<std::string> CodexDatabase::table_columns(std::string_view table) {
  auto stmt = prepare(fmt::format("PRAGMA table_info(\"{}\")", table));
  std::set<std::string> columns;
  while (stmt.step()) columns.insert(stmt.text(1));
  return columns;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else {
    const auto& s = std::get<std::string>(value);
    rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) db_->fail();
  return *this;
}

SqliteStatement& SqliteStatement::bind_text(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    db_->fail();
  }
  return *this;
}

SqliteStatement& SqliteStatement::bind_int(int index, int64_t value) { return bind(index, SqlValue(value)); }
SqliteStatement& SqliteStatement::bind_real(int index, double value) { return bind(index, SqlValue(value)); }

SqliteStatement& SqliteStatement::bind_optional_text(int index, const std::optional<std::string>& text) {
  return text ? bind_text(index, *text) : bind(index, SqlValue());
}
SqliteStatement& SqliteStatement::bind_optional_int(int index, const std::optional<int64_t>& value) {
  return value ? bind_int(index, *value) : bind(index, SqlValue());
}
SqliteStatement& SqliteStatement::bind_optional_real(int index, const std::optional<double>& value) {
  return value ? bind_real(index, *value) : bind(index, SqlValue());
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->fail();
}

int64_t SqliteStatement::run() {
  while (step()) {
  }
  return sqlite3_changes64(db_->handle());
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::is_null(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

SqlValue SqliteStatement::value(int column) {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return SqlValue();
    case SQLITE_INTEGER: return SqlValue(static_cast<int64_t>(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(stmt_, column));
    default: return SqlValue(text(column));
  }
}

std::optional<std::string> SqliteStatement::optional_text(int column) {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::string SqliteStatement::text(int column) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (data == nullptr) return {};
  return std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

void SqliteStatement::type_mismatch(int column, std::string_view expected) {
  const char* name = sqlite3_column_name(stmt_, column);
  throw AppError::database(fmt::format("Invalid column type at index: {}, name: {}, expected {}", column,
                                       name != nullptr ? name : "", expected));
}

std::optional<int64_t> SqliteStatement::optional_int(int column) {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
    default: type_mismatch(column, "an integer");
  }
}

std::optional<double> SqliteStatement::optional_real(int column) {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
    default: type_mismatch(column, "a real");
  }
}

double SqliteStatement::real(int column) {
  const auto value = optional_real(column);
  if (!value) type_mismatch(column, "a real");
  return *value;
}

SqliteTransaction::SqliteTransaction(CodexDatabase& db) : db_(db) { db_.execute("BEGIN DEFERRED"); }

SqliteTransaction::~SqliteTransaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
  db_.execute("COMMIT");
  open_ = false;
}

bool sql_values_equal(const SqlValue& a, const SqlValue& b) {
  const auto number = [](const SqlValue& v) -> std::optional<double> {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  };
  if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b)) {
    return std::get<int64_t>(a) == std::get<int64_t>(b);
  }
  const auto na = number(a);
  const auto nb = number(b);
  if (na && nb) return *na == *nb;
  return a == b;
}

}  // namespace orvane
