/*
 * Opens another program's SQLite file in one of three access modes, with every file open guarded
 * so that a pipe or device is refused rather than waited on. `bound_reads` ties a progress handler
 * to a heap-held ReadBudget and installs an authorizer that lets only reads compile. The remaining
 * methods wrap statements, and SqliteTransaction begins in its constructor and rolls back in its
 * destructor unless committed.
 */
#include "base/sqlite_database.h"

#include <cstring>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_read.h"
#include "base/sqlite_file_guard.h"

namespace orvane {

namespace {

// An SQLite URI for the file: every byte outside the unreserved set and "/" percent-encoded.
std::string immutable_file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // A space becomes %20 and a '?' becomes %3F, so no byte of the path is taken as the start of the
  // URI's query.
  for (const unsigned char c : path.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0x0F]);
    }
  }
  return uri + "?mode=ro&immutable=1";
}

// Often enough that the clock is looked at every few milliseconds even when each step copies a value
// of the largest allowed size.
constexpr int kInstructionsPerCall = 100;

int spend_read_budget(void* budget) {
  auto& left = *static_cast<SqliteDatabase::ReadBudget*>(budget);
  // The handler runs once per kInstructionsPerCall steps, so each call deducts that many:
  // 5,000,000 steps allow 50,000 calls. A non-zero return interrupts the running statement.
  left.instructions -= kInstructionsPerCall;
  return left.instructions < 0 || std::chrono::steady_clock::now() > left.deadline ||
                 sqlite3_memory_used() > left.memory_ceiling
             ? 1
             : 0;
}

int allow_plain_reads(void*, int action, const char* detail, const char*, const char*, const char*) {
  if (action == SQLITE_SELECT || action == SQLITE_READ) return SQLITE_OK;
  // Only the pragma that lists a table's columns; for a table it compiles nothing of the file's.
  const bool describes_table = action == SQLITE_PRAGMA && detail != nullptr &&
                               std::strcmp(detail, "table_xinfo") == 0;
  return describes_table ? SQLITE_OK : SQLITE_DENY;
}

}  // namespace

SqliteDatabase SqliteDatabase::open(const std::filesystem::path& path, SqliteAccess access,
                                    const SqliteOpenOptions& options) {
  std::string name = path.string();
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (access) {
    case SqliteAccess::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case SqliteAccess::Immutable:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      name = immutable_file_uri(path);
      break;
    case SqliteAccess::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
  }
  // The file belongs to another program and may be anything by now: a pipe, a device.
  guard_sqlite_file_opens();
  // Clears a refusal left on this thread by an earlier open, so the check after this open reflects
  // only this one.
  take_refused_sqlite_file();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A handle can come back even when the open fails, so it is closed here too; closing a null
    // handle does nothing.
    sqlite3_close(db);
    if (take_refused_sqlite_file()) throw FileRefusedError(FileRefusal::NotRegularFile, path, kToolFileMaxBytes);
    throw AppError::database(message);
  }
  if (options.busy_timeout_ms > 0) sqlite3_busy_timeout(db, options.busy_timeout_ms);
  if (options.cache_kib) {
    const std::string pragma = fmt::format("PRAGMA cache_size = -{}", *options.cache_kib);
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);  // a hint: its failure changes nothing else
  }
  return SqliteDatabase(db);
}

SqliteDatabase::~SqliteDatabase() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void SqliteDatabase::bound_reads(const SqliteReadBounds& bounds) {
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, bounds.max_value_bytes);
  sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, bounds.max_statement_bytes);
  // The ceiling is absolute: with 10 MiB in use and 32 MiB of allowed growth, reads stop above 42
  // MiB. The budget sits on the heap because the handler keeps its address.
  read_budget_ = std::make_unique<ReadBudget>(ReadBudget{bounds.max_instructions,
                                                         std::chrono::steady_clock::now() + bounds.max_duration,
                                                         sqlite3_memory_used() + bounds.max_memory_growth});
  sqlite3_progress_handler(db_, kInstructionsPerCall, spend_read_budget, read_budget_.get());
  sqlite3_set_authorizer(db_, allow_plain_reads, nullptr);
}

int SqliteDatabase::last_error_code() { return sqlite3_errcode(db_); }

Statement SqliteDatabase::prepare(std::string_view sql) { return Statement(db_, sql); }

void SqliteDatabase::execute(std::string_view sql) { prepare(sql).run(); }

int SqliteDatabase::try_execute(std::string_view sql) {
  const std::string text(sql);
  // sqlite3_exec runs each statement in the text in turn and stops at the first that fails.
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return SQLITE_OK;
  return sqlite3_extended_errcode(db_);
}

std::string SqliteDatabase::last_error_message() { return sqlite3_errmsg(db_); }

bool SqliteDatabase::compiles(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const bool ok = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK;
  sqlite3_finalize(stmt);
  return ok;
}

std::set<std::string> SqliteDatabase::table_columns(std::string_view table) {
  // Column 1 of each table_info row is the column's name.
  auto stmt = prepare(fmt::format("PRAGMA table_info(\"{}\")", table));
  std::set<std::string> columns;
  while (stmt.step()) columns.insert(stmt.converted_text(1));
  return columns;
}

// A deferred transaction takes no lock until its first read or write.
SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) { db_.execute("BEGIN DEFERRED"); }

SqliteTransaction::~SqliteTransaction() {
  // Errors are ignored here, so the destructor never throws.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
  // open_ is cleared only after COMMIT succeeds; should COMMIT throw, the destructor still rolls
  // back.
  db_.execute("COMMIT");
  open_ = false;
}

}  // namespace orvane
