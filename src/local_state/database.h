#pragma once
// The application's own SQLite database: one connection per process behind one mutex. Every statement
// of every module runs while holding `DatabaseLock`, taken with `lock_database()` and released when
// the statement or transaction is done (never held while waiting on anything else).
//
// Poisoning: a holder that throws normally leaves nothing behind (SQLite undoes an unfinished
// statement, and a transaction is rolled back when the lock is released). The lock is only marked
// broken when that rollback itself fails, because then the connection may hold half of a multi-step
// write; from then on every `lock_database()` fails with "本地数据库锁已损坏" and the application
// keeps running without touching the database again.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "base/sqlite_statement.h"
#include "local_state/provider.h"

namespace orvane {

inline constexpr std::string_view kDatabaseFileName = "zelk-desktop.sqlite3";
inline constexpr std::string_view kDatabaseLockBroken = "本地数据库锁已损坏";

class Database;

// A setting's value as stored: its text, or, for a value that is no UTF-8 text (a newer version's, a
// damaged file's: see local_state/stored_row.h), what is stored instead ("Blob", "Text（非 UTF-8）", ...).
struct StoredSetting {
  std::string text;
  std::optional<std::string> unreadable;

  bool operator==(const StoredSetting&) const = default;
};

// A setting kept as it is because this version cannot read it.
struct UnreadableSetting {
  std::optional<std::string> shown_key;  // as a note shows it (see shown_stored_text); none when unreadable
  std::string what;  // what the key is stored as when it cannot be read, else what the value is

  bool operator==(const UnreadableSetting&) const = default;
};

class DatabaseLock {
 public:
  ~DatabaseLock();
  DatabaseLock(DatabaseLock&&) noexcept = default;
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  DatabaseLock& operator=(DatabaseLock&&) = delete;

  sqlite3* handle() const;
  Statement prepare(std::string_view sql);
  // A statement kept prepared by the connection for the next call with the same text.
  Statement prepare_cached(std::string_view sql);
  // Runs one or more statements without parameters.
  void execute_batch(std::string_view sql);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;

  // Runs `body` inside BEGIN IMMEDIATE ... COMMIT; any exception rolls the transaction back and
  // passes on.
  template <typename Body>
  auto transaction(Body&& body) -> decltype(body()) {
    execute_batch("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        execute_batch("COMMIT");
      } else {
        auto result = body();
        execute_batch("COMMIT");
        return result;
      }
    } catch (...) {
      end_failed_transaction();
      throw;
    }
  }

 private:
  friend class Database;
  DatabaseLock(Database& db, std::unique_lock<std::mutex> lock) : db_(&db), lock_(std::move(lock)) {}
  // Rolls back an open transaction; marks the lock broken when that fails.
  void end_failed_transaction() noexcept;

  Database* db_;
  std::unique_lock<std::mutex> lock_;
};

class Database {
 public:
  // Opens the file read-write (created when missing), sets WAL and foreign keys, runs the schema
  // batch and adds the columns that older files lack. Throws AppError Database.
  static std::shared_ptr<Database> open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The locked connection, or AppError Message "本地数据库锁已损坏" when the lock is broken.
  DatabaseLock lock_database();

  // Table `app_settings`, each statement under the lock (see the forms below for use inside a held
  // lock). The value as text; none when the key is not set, and none too when its value is one this
  // version cannot read, which callers take as unset (`read_app_setting` tells the two apart).
  std::optional<std::string> get_app_setting(std::string_view key);
  std::optional<StoredSetting> read_app_setting(std::string_view key);
  void upsert_app_setting(std::string_view key, std::string_view value);
  void delete_app_setting(std::string_view key);
  // For a value the application derives and keeps up to date on its own (a cache, a repair): written
  // unless the stored value is one this version cannot read, which stays byte for byte.
  void refresh_app_setting(std::string_view key, std::string_view value);
  // Every setting whose key or value this version cannot read, in key order.
  std::vector<UnreadableSetting> unreadable_settings();

 private:
  friend class DatabaseLock;
  explicit Database(sqlite3* handle) : handle_(handle) {}

  sqlite3* handle_;
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  std::unordered_map<std::string, sqlite3_stmt*> statement_cache_;  // guarded by mutex_
};

// Table `app_settings` inside a lock the caller holds (and its transaction, when one is open): every
// statement on the table is one of these, the Database forms above included.
std::optional<StoredSetting> read_app_setting(DatabaseLock& lock, std::string_view key);
void upsert_app_setting(DatabaseLock& lock, std::string_view key, std::string_view value);
void delete_app_setting(DatabaseLock& lock, std::string_view key);
void refresh_app_setting(DatabaseLock& lock, std::string_view key, std::string_view value);

}  // namespace orvane
