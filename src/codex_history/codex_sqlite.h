#pragma once
// Access to the Codex tool's own SQLite state databases. Table and column names in statements always
// come from fixed names of this program; every value is bound.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// A value as SQLite stores it.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;

class SqliteStatement;

class CodexDatabase {
 public:
  // Read-only, no internal mutex, busy timeout 2000 ms.
  static CodexDatabase open_readonly(const std::filesystem::path& path);
  // Read-write, no internal mutex, busy timeout 2000 ms. The file must exist: a database that vanished
  // is never re-created empty.
  static CodexDatabase open_readwrite(const std::filesystem::path& path);

  CodexDatabase(CodexDatabase&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  CodexDatabase& operator=(CodexDatabase&&) = delete;
  ~CodexDatabase();

  SqliteStatement prepare(std::string_view sql);
  void execute(std::string_view sql);
  // Whether the statement compiles here (tables and columns exist); nothing is run and nothing fails.
  bool compiles(std::string_view sql);
  // PRAGMA table_info: the table's column names; empty when the table does not exist.
  std::set<std::string> table_columns(std::string_view table);
  sqlite3* handle() { return db_; }
  // The AppError Database with the connection's last message.
  [[noreturn]] void fail();

 private:
  explicit CodexDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

class SqliteStatement {
 public:
  SqliteStatement(CodexDatabase& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  ~SqliteStatement();

  SqliteStatement& bind(int index, const SqlValue& value);
  SqliteStatement& bind_text(int index, std::string_view text);
  SqliteStatement& bind_int(int index, int64_t value);
  SqliteStatement& bind_real(int index, double value);
  SqliteStatement& bind_optional_text(int index, const std::optional<std::string>& text);
  SqliteStatement& bind_optional_int(int index, const std::optional<int64_t>& value);
  SqliteStatement& bind_optional_real(int index, const std::optional<double>& value);

  // True when a row is available.
  bool step();
  // Runs to completion and returns the number of rows changed.
  int64_t run();
  void reset();

  bool is_null(int column);
  SqlValue value(int column);
  // Text of the column as SQLite converts it; NULL gives nullopt.
  std::optional<std::string> optional_text(int column);
  std::string text(int column);
  // Strict typed reads: a value of another storage class fails like a type mismatch.
  std::optional<int64_t> optional_int(int column);
  // Integers are widened to doubles.
  std::optional<double> optional_real(int column);
  double real(int column);

 private:
  [[noreturn]] void type_mismatch(int column, std::string_view expected);
  CodexDatabase* db_;
  sqlite3_stmt* stmt_;
};

// A deferred transaction that rolls back unless committed.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(CodexDatabase& db);
  ~SqliteTransaction();
  void commit();

 private:
  CodexDatabase& db_;
  bool open_ = true;
};

// Whether two stored values are the same for a guard: NULL only equals NULL, numbers compare as numbers.
bool sql_values_equal(const SqlValue& a, const SqlValue& b);

}  // namespace orvane
