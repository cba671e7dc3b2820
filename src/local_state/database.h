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

#include <sqlite3.h>

#include "base/sqlite_statement.h"
#include "local_state/provider.h"

namespace orvane {

inline constexpr std::string_view kDatabaseFileName = "zelk-desktop.sqlite3";
inline constexpr std::string_view kDatabaseLockBroken = "本地数据库锁已损坏";

class Database;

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

  std::optional<std::string> get_app_setting(std::string_view key);
  void upsert_app_setting(std::string_view key, std::string_view value);
  void delete_app_setting(std::string_view key);

 private:
  friend class DatabaseLock;
  explicit Database(sqlite3* handle) : handle_(handle) {}

  sqlite3* handle_;
  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  std::unordered_map<std::string, sqlite3_stmt*> statement_cache_;  // guarded by mutex_
};

}  // namespace orvane
