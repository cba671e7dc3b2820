/*
 * Wraps one prepared statement and turns every SQLite failure, whether in preparing, binding or
 * stepping, into AppError Database with the connection's message through throw_sqlite_error. A
 * statement is either owned and finalized with the object, or borrowed from a cache and only reset
 * and unbound when the object ends, so the cache can hand it out again. Callers bind parameters,
 * step through rows reading columns, then reset for another run. Strict reads check the column's
 * storage class first, while lenient reads let SQLite convert the value to text.
 */
#include "base/sqlite_statement.h"

#include <cassert>

#include <fmt/format.h>

#include "base/app_error.h"

namespace orvane {

namespace {
// Any code other than the four listed, SQLITE_NULL included, is named "Null".
std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

void throw_sqlite_error(sqlite3* db) { throw AppError::database(sqlite3_errmsg(db)); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), stmt_(nullptr), owned_(true) {
  // Passing the size lets a string_view that has no terminating NUL be prepared; only the first
  // statement in `sql` is compiled.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    // Finalizing a null pointer does nothing, so this is harmless whatever prepare left in stmt_;
    // the object is never built, so the destructor does not run.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw_sqlite_error(db);
  }
}

Statement Statement::borrowed(sqlite3* db, sqlite3_stmt* cached) {
  assert(db != nullptr && cached != nullptr);
  return Statement(db, cached, false);
}

int Statement::column_type(int column) const {
  // Column numbers are fixed by the statement's text: one outside the result row is a fault of the
  // caller, and SQLite would answer it with NULL (and a null column name) rather than an error.
  assert(column >= 0 && column < sqlite3_column_count(stmt_));
  return sqlite3_column_type(stmt_, column);
}

// A moved-from object has a null stmt_ and does nothing here.
Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    // A borrowed statement goes back to its cache rewound and with no bindings, just as reset()
    // leaves it.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

// Clearing only the source's stmt_ is enough for its destructor to skip the statement.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_) {
  other.stmt_ = nullptr;
}

void Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) throw_sqlite_error(db_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may view a temporary that ends before
  // step() runs.
  check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

// An empty variant (monostate) falls through to NULL.
Statement& Statement::bind(int index, const SqlValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return bind(index, *i);
  if (const auto* d = std::get_if<double>(&value)) return bind(index, *d);
  if (const auto* s = std::get_if<std::string>(&value)) return bind(index, std::string_view(*s));
  return bind(index, nullptr);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, SQLITE_BUSY included, throws.
  throw_sqlite_error(db_);
}

int64_t Statement::run() {
  while (step()) {
  }
  // SQLite gives the count of the connection's most recently finished INSERT, UPDATE or DELETE, so
  // after a SELECT this is an earlier statement's count.
  return sqlite3_changes64(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::type_error(int column) const {
  // For example, column 2 named "age" holding text gives a message with 2, age and Text.
  throw AppError::database(fmt::format("第 {} 列 {} 的类型 {} 不符", column, sqlite3_column_name(stmt_, column),
                                       storage_class_name(column_type(column))));
}

void Statement::conversion_error(int column, std::string_view reason) const {
  throw AppError::database(fmt::format("第 {} 列的 {} 值无法转换：{}", column,
                                       storage_class_name(column_type(column)), reason));
}

bool Statement::is_null(int column) const { return column_type(column) == SQLITE_NULL; }

std::string_view Statement::storage_class(int column) const { return storage_class_name(column_type(column)); }

std::string Statement::column_name(int column) const {
  assert(column >= 0 && column < sqlite3_column_count(stmt_));
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? std::string(name) : std::string();
}

std::string Statement::text(int column) const {
  if (column_type(column) != SQLITE_TEXT) type_error(column);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

int64_t Statement::integer(int column) const {
  if (column_type(column) != SQLITE_INTEGER) type_error(column);
  return sqlite3_column_int64(stmt_, column);
}

std::optional<int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

double Statement::real(int column) const {
  // Through optional_real, so NULL, text and blob all throw, and an integer 3 comes back as 3.0.
  const auto value = optional_real(column);
  if (!value) type_error(column);
  return *value;
}

std::optional<double> Statement::optional_real(int column) const {
  switch (column_type(column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
    default: type_error(column);
  }
}

std::string Statement::converted_text(int column) const {
  assert(column >= 0 && column < sqlite3_column_count(stmt_));
  // The text pointer is fetched before the byte count so that the count measures the converted
  // text: an integer 42 gives "42" with 2 bytes, and NULL gives a null pointer and so "".
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (bytes == nullptr) return {};
  return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_converted_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return converted_text(column);
}

SqlValue Statement::value(int column) const {
  switch (column_type(column)) {
    case SQLITE_NULL: return SqlValue();
    case SQLITE_INTEGER: return SqlValue(static_cast<int64_t>(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(stmt_, column));
    // Text and blob both land here, as the bytes SQLite gives for the column.
    default: return SqlValue(converted_text(column));
  }
}

bool sql_values_equal(const SqlValue& a, const SqlValue& b) {
  const auto number = [](const SqlValue& v) -> std::optional<double> {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
  };
  // Two integers compare exactly: as doubles, 9007199254740993 and 9007199254740992 would be
  // equal.
  if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b)) {
    return std::get<int64_t>(a) == std::get<int64_t>(b);
  }
  const auto na = number(a);
  const auto nb = number(b);
  // An integer and a real compare as doubles, so 1 equals 1.0.
  if (na && nb) return *na == *nb;
  // Otherwise the variant's own equality applies: NULL equals only NULL, texts match byte for
  // byte, and a number never equals a text.
  return a == b;
}

}  // namespace orvane
