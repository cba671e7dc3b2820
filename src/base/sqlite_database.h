#pragma once
// A connection to an SQLite file that this program does not own (another program's database): opened
// in the access it needs, used through `Statement`, closed with this object. The application's own
// database has its own connection and lock (local_state/database).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "base/sqlite_statement.h"

namespace orvane {

enum class SqliteAccess {
  // Reads; SQLite still takes its shared locks and reads a journal or WAL left by a writer.
  ReadOnly,
  // Reads a file that nothing changes meanwhile: no lock, no journal, WAL or shared-memory file is
  // touched, and a database file that does not exist is never created.
  Immutable,
  // Reads and writes; the file must exist (a database that vanished is never re-created empty).
  ReadWrite,
};

struct SqliteOpenOptions {
  // How long a statement waits for another connection's lock before it fails with "database is locked".
  int busy_timeout_ms = 0;
  // The page cache in KiB (PRAGMA cache_size = -N); SQLite's default when absent. Only a hint.
  std::optional<int> cache_kib;
};

// Bounds for reading a database that another program made, which may be hostile.
struct SqliteReadBounds {
  // A longer statement fails with "string or blob too big" (SQLITE_TOOBIG), also one of the schema:
  // the schema of a file is compiled whole when it is first read, and a long view or table definition
  // is compiled in one go, between two looks at the clock.
  int max_statement_bytes = 16 << 10;
  // A longer text or blob fails with "string or blob too big" (SQLITE_TOOBIG) instead of being built.
  int max_value_bytes = 1 << 20;
  // All statements together stop with "interrupted" (SQLITE_INTERRUPT) after about this many steps of
  // SQLite's virtual machine,
  int64_t max_instructions = 5'000'000;
  // or once this much time has passed since the bounds were applied, whichever comes first: one step
  // may copy a value of `max_value_bytes` (a view that joins a long text to itself with "||" a
  // thousand times per row), so the number of steps alone does not bound the time. Reading the
  // schema runs steps too, so its compilation is bounded the same way, statement by statement.
  std::chrono::milliseconds max_duration{2000};
  // or once SQLite's heap has grown by this much since the bounds were applied: a schema of views of
  // long lists of constants compiles to some hundred times its size, near 100 MB in a second. The heap
  // is the whole process's, so another connection's work only ever stops the read sooner.
  int64_t max_memory_growth = int64_t{32} << 20;
};

class SqliteDatabase {
 public:
  // Always without SQLite's internal mutex: a connection is used by one thread at a time. A file that
  // is not a regular file (a pipe, a device) is refused at once, never waited on: FileRefusedError
  // "{path} 不是普通文件，已停止读取"; so is, when SQLite later opens it, a journal or WAL file that is
  // not one (with SQLite's own "unable to open" text). Throws AppError Database with SQLite's text
  // when the file cannot be opened otherwise.
  static SqliteDatabase open(const std::filesystem::path& path, SqliteAccess access,
                             const SqliteOpenOptions& options = {});

  SqliteDatabase(SqliteDatabase&& other) noexcept : db_(other.db_), read_budget_(std::move(other.read_budget_)) {
    other.db_ = nullptr;
  }
  SqliteDatabase& operator=(SqliteDatabase&&) = delete;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  Statement prepare(std::string_view sql);
  // Runs one statement without parameters to its end.
  void execute(std::string_view sql);
  // Whether the statement compiles here (tables and columns exist); nothing is run and nothing fails.
  bool compiles(std::string_view sql);
  // Runs statements without parameters and never throws: the extended result code (SQLITE_OK when
  // they ran; `last_error_message` has SQLite's text otherwise).
  int try_execute(std::string_view sql);
  std::string last_error_message();
  // PRAGMA table_info: the table's column names; empty when the table does not exist.
  std::set<std::string> table_columns(std::string_view table);
  sqlite3* handle() { return db_; }

  // Applies the bounds, and from then on prepares only plain reads of tables and views (and the
  // table_xinfo pragma, which lists a table's columns): a statement, or a view it reads, that
  // calls a function, recurses or does anything but read is refused with "not authorized"
  // (SQLITE_AUTH), so no single step can compute without bound. Called before the first statement,
  // so that the schema is read within the bounds too. The compilation of a statement is not bounded
  // beyond that: views nested in views, or generated columns built from generated columns, can make
  // it take time and memory that double with each level, so such a file is best refused unread.
  void bound_reads(const SqliteReadBounds& bounds);
  // The primary result code of the connection's last failure (SQLITE_TOOBIG, SQLITE_INTERRUPT, ...).
  int last_error_code();

  // What is left of the bounds: the progress handler's counter and clock.
  struct ReadBudget {
    int64_t instructions;
    std::chrono::steady_clock::time_point deadline;
    int64_t memory_ceiling;  // of sqlite3_memory_used()
  };

 private:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unique_ptr<ReadBudget> read_budget_;  // where the progress handler finds it, also after a move
};

// A deferred transaction ("BEGIN DEFERRED") that is rolled back unless committed.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();

 private:
  SqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace orvane
