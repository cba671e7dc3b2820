/*
 * Opens and migrates the application's SQLite file and hands the connection out only through
 * `DatabaseLock`, which holds the Database mutex for as long as it lives. `open` creates the
 * tables, turns on WAL and adds columns that older files lack. `lock_database` refuses once
 * `broken_` is set. Prepared statements are cached by SQL text in the Database and finalized with
 * it. A lock released with a transaction still open rolls it back, and a rollback that fails marks
 * the database broken. The settings functions that take a `DatabaseLock` run inside the caller's
 * lock; the `Database` member forms take it themselves.
 */
#include "local_state/database.h"

#include <vector>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/sqlite_file_guard.h"
#include "local_state/backups_schema.h"
#include "local_state/stored_row.h"

namespace orvane {

namespace {

// Table `backups` comes between these two; its schema is kept with it (local_state/backups_schema.h).
constexpr std::string_view kConnectionsSchema = R"sql(
CREATE TABLE IF NOT EXISTS connections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'zelk',
  group_id INTEGER,
  group_name TEXT NOT NULL,
  group_platform TEXT,
  api_endpoint TEXT NOT NULL,
  model TEXT,
  reasoning_effort TEXT,
  state TEXT NOT NULL DEFAULT 'ready',
  created_at TEXT NOT NULL,
  last_activated_at TEXT,
  remote_api_key_id INTEGER,
  remote_key_ownership TEXT NOT NULL DEFAULT 'desktop'
);
CREATE INDEX IF NOT EXISTS idx_connections_provider ON connections(provider);
)sql";
// The PRIMARY KEY on `key` is what `upsert_app_setting`'s ON CONFLICT(key) relies on.
constexpr std::string_view kSettingsSchema = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// The only table whose columns are added after the fact; identifiers are never taken from input.
constexpr std::string_view kMigratedTable = "connections";

}  // namespace

// ---- DatabaseLock ----

sqlite3* DatabaseLock::handle() const { return db_->handle_; }

Statement DatabaseLock::prepare(std::string_view sql) { return Statement(db_->handle_, sql); }

// The cache key is the exact SQL text, so two texts that differ only in spacing are prepared and
// kept separately.
Statement DatabaseLock::prepare_cached(std::string_view sql) {
  auto found = db_->statement_cache_.find(std::string(sql));
  if (found == db_->statement_cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_->handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      // Only a successfully prepared statement reaches the cache; the error is then raised from
      // the connection's handle.
      sqlite3_finalize(stmt);
      throw_sqlite_error(db_->handle_);
    }
    found = db_->statement_cache_.emplace(std::string(sql), stmt).first;
  }
  // The returned Statement borrows the cached handle; the map keeps it until `~Database` finalizes
  // it.
  return Statement::borrowed(db_->handle_, found->second);
}

// Copied into a std::string because `sqlite3_exec` needs NUL-terminated text, which a string_view
// need not be.
void DatabaseLock::execute_batch(std::string_view sql) {
  const std::string text(sql);
  if (sqlite3_exec(db_->handle_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw_sqlite_error(db_->handle_);
  }
}

// Because the lock is held, no other thread's statement can run between a caller's UPDATE or
// DELETE and this count.
int64_t DatabaseLock::changes() const { return sqlite3_changes64(db_->handle_); }

void DatabaseLock::end_failed_transaction() noexcept {
  // A nonzero autocommit means no transaction is open, so there is nothing to roll back.
  if (sqlite3_get_autocommit(db_->handle_) != 0) return;  // SQLite already ended it
  sqlite3_exec(db_->handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  // Still inside a transaction after ROLLBACK: the connection may hold a half-done write, so every
  // later `lock_database` is refused.
  if (sqlite3_get_autocommit(db_->handle_) == 0) db_->broken_ = true;
}

DatabaseLock::~DatabaseLock() {
  // A moved-from lock keeps its `db_` pointer, but its unique_lock owns nothing, so this check
  // stops it from touching the connection.
  if (db_ == nullptr || !lock_.owns_lock()) return;
  // A holder that left a transaction open (it returned or threw without ending it) must not hand a
  // half-done write to the next holder.
  end_failed_transaction();
}

// ---- Database ----

namespace {

// Adds `column` with `declaration` to table `connections` unless a column of exactly that name exists.
void ensure_column(DatabaseLock& db, std::string_view column, std::string_view declaration) {
  std::vector<std::string> names;
  {
    Statement info = db.prepare(fmt::format("PRAGMA table_info({})", kMigratedTable));
    while (info.step()) names.push_back(info.text(1));
  }
  for (const std::string& name : names) {
    if (name == column) return;
  }
  // For example, "reasoning_effort" with "TEXT" runs "ALTER TABLE connections ADD COLUMN
  // reasoning_effort TEXT".
  db.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", kMigratedTable, column, declaration));
}

}  // namespace

std::shared_ptr<Database> Database::open(const std::filesystem::path& file) {
  // Before the first open, so that SQLite's file layer is never changed while a connection uses it.
  guard_sqlite_file_opens();
  sqlite3* handle = nullptr;
  // NOMUTEX leaves SQLite without its own per-connection serialization; `mutex_` is what
  // serializes every use.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
    // The message is read before `sqlite3_close`, because closing frees the handle it comes from;
    // a null handle means SQLite could not allocate one.
    std::string message = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    throw AppError::database(message);
  }
  // The constructor is private, so the object is made here with new rather than through
  // make_shared.
  std::shared_ptr<Database> db(new Database(handle));
  DatabaseLock lock = db->lock_database();
  lock.execute_batch("PRAGMA journal_mode = WAL");
  lock.execute_batch("PRAGMA foreign_keys = ON");
  lock.execute_batch(kConnectionsSchema);
  lock.execute_batch(kBackupsSchema);
  lock.execute_batch(kSettingsSchema);
  // CREATE TABLE IF NOT EXISTS leaves a table from an older file unchanged, so missing columns are
  // added one by one afterwards.
  ensure_column(lock, "remote_key_ownership", "TEXT NOT NULL DEFAULT 'desktop'");
  ensure_column(lock, "reasoning_effort", "TEXT");
  return db;
}

Database::~Database() {
  // Every cached statement is finalized before the close, since `sqlite3_close` fails while
  // prepared statements remain.
  for (auto& [sql, stmt] : statement_cache_) sqlite3_finalize(stmt);
  sqlite3_close(handle_);
}

DatabaseLock Database::lock_database() {
  std::unique_lock<std::mutex> lock(mutex_);
  // `broken_` is read under the mutex, and the mutex is released before the throw.
  if (broken_) {
    lock.unlock();
    throw message_error(kDatabaseLockBroken);
  }
  return DatabaseLock(*this, std::move(lock));
}

std::optional<StoredSetting> read_app_setting(DatabaseLock& lock, std::string_view key) {
  Statement stmt = lock.prepare_cached("SELECT value FROM app_settings WHERE key = ?1");
  stmt.bind(1, key);
  if (!stmt.step()) return std::nullopt;
  // A key that is present but unreadable yields empty text with `unreadable` set, which a caller
  // can tell apart from an absent key (nullopt).
  if (auto what = unreadable_as_text(stmt, 0)) return StoredSetting{{}, std::move(what)};
  return StoredSetting{stmt.text(0), std::nullopt};
}

void upsert_app_setting(DatabaseLock& lock, std::string_view key, std::string_view value) {
  lock.prepare_cached(R"sql(
    INSERT INTO app_settings(key, value)
    VALUES (?1, ?2)
    ON CONFLICT(key) DO UPDATE SET value = excluded.value
  )sql")
      .bind(1, key)
      .bind(2, value)
      .run();
}

void delete_app_setting(DatabaseLock& lock, std::string_view key) {
  // Deleting an absent key is no error; the change count is not checked.
  lock.prepare_cached("DELETE FROM app_settings WHERE key = ?1").bind(1, key).run();
}

void refresh_app_setting(DatabaseLock& lock, std::string_view key, std::string_view value) {
  const std::optional<StoredSetting> stored = read_app_setting(lock, key);
  // For example, a stored blob is left as it is, an absent key is inserted, and a readable value
  // is overwritten.
  if (stored && stored->unreadable) return;
  upsert_app_setting(lock, key, value);
}

std::optional<std::string> Database::get_app_setting(std::string_view key) {
  std::optional<StoredSetting> stored = read_app_setting(key);
  if (!stored || stored->unreadable) return std::nullopt;
  return std::move(stored->text);
}

// It takes the lock itself, so it must not be called by a thread that already holds a
// `DatabaseLock`: `mutex_` is a plain, non-recursive std::mutex.
std::optional<StoredSetting> Database::read_app_setting(std::string_view key) {
  DatabaseLock db = lock_database();
  return orvane::read_app_setting(db, key);
}

void Database::upsert_app_setting(std::string_view key, std::string_view value) {
  DatabaseLock db = lock_database();
  orvane::upsert_app_setting(db, key, value);
}

void Database::delete_app_setting(std::string_view key) {
  DatabaseLock db = lock_database();
  orvane::delete_app_setting(db, key);
}

void Database::refresh_app_setting(std::string_view key, std::string_view value) {
  DatabaseLock db = lock_database();
  // The transaction makes the read and the write one step.
  db.transaction([&] { orvane::refresh_app_setting(db, key, value); });
}

std::vector<UnreadableSetting> Database::unreadable_settings() {
  DatabaseLock db = lock_database();
  Statement stmt = db.prepare("SELECT key, value FROM app_settings ORDER BY key");
  std::vector<UnreadableSetting> out;
  while (stmt.step()) {
    // When the key cannot be read, the row is reported with no shown key and its value is not
    // examined; otherwise it is reported only when the value cannot be read.
    if (auto key_what = unreadable_as_text(stmt, 0)) {
      out.push_back({std::nullopt, std::move(*key_what)});
    } else if (auto value_what = unreadable_as_text(stmt, 1)) {
      out.push_back({shown_stored_text(stmt.text(0)), std::move(*value_what)});
    }
  }
  return out;
}

}  // namespace orvane
