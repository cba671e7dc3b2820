/*
 * Maps rows of table `backups` to BackupEntry through one column list and one row decoder shared
 * by every read. Lists stop at a limit and skip rows that StoredRow marks unreadable. The
 * single-row lookup throws on such a row. Writes run inside the caller's DatabaseLock.
 */
#include "local_state/backup_rows.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/app_error.h"

namespace orvane {

namespace {

// The column list that `backup_from_row` expects, in its order.
constexpr std::string_view kBackupColumns = "id, provider, connection_id, connection_name, created_at, file_count, path";

// A value this version cannot read (local_state/stored_row.h) leaves the row to `row.unreadable()`.
BackupEntry backup_from_row(StoredRow& row) {
  // Columns are read by position, so indexes 0 to 6 must match kBackupColumns. An unparsed
  // provider text goes to `unknown_provider`, and `provider` keeps its default.
  BackupEntry e;
  e.id = row.text(0);
  const std::string provider = row.text(1);
  if (auto parsed = parse_provider(provider)) {
    e.provider = *parsed;
  } else {
    e.unknown_provider = provider;
  }
  e.connection_id = row.optional_text(2);
  e.connection_name = row.text(3);
  e.created_at = row.text(4);
  e.file_count = row.integer(5);
  e.path = row.text(6);
  return e;
}

// The readable rows, newest first, at most `limit` of them.
std::vector<BackupEntry> backups_in_order(DatabaseLock& lock, size_t limit) {
  Statement stmt =
      lock.prepare_cached(fmt::format("SELECT {} FROM backups ORDER BY created_at DESC, id DESC", kBackupColumns));
  std::vector<BackupEntry> out;
  // The count is checked before stepping, so reading stops at `limit` without fetching a further
  // row. Unreadable rows do not count towards it: with a limit of 100, any number of them can be
  // skipped and 100 readable rows still returned.
  while (out.size() < limit && stmt.step()) {
    StoredRow row(stmt);
    BackupEntry entry = backup_from_row(row);
    if (!row.unreadable()) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::vector<BackupEntry> list_backups(Database& db) {
  DatabaseLock lock = db.lock_database();
  return backups_in_order(lock, kListedBackups);
}

std::optional<BackupEntry> get_backup_row(Database& db, std::string_view id) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format("SELECT {} FROM backups WHERE id = ?1", kBackupColumns));
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  StoredRow row(stmt);
  BackupEntry entry = backup_from_row(row);
  // A row that exists but cannot be read is reported, not returned as absent, so a caller cannot
  // mistake it for a missing backup.
  if (const auto& what = row.unreadable()) {
    throw message_error(fmt::format("备份记录“{}”本版本无法读取（{}），已原样保留", shown_stored_text(id), *what));
  }
  return entry;
}

std::vector<UnreadableRow> unreadable_backup_rows(Database& db) {
  DatabaseLock lock = db.lock_database();
  // rowid is appended after the seven decoded columns, so 7 is its index. The lambda decodes only
  // so that StoredRow records what it could not read.
  Statement stmt = lock.prepare(fmt::format("SELECT {}, rowid FROM backups ORDER BY rowid", kBackupColumns));
  return unreadable_rows(stmt, 7, [](StoredRow& row) { backup_from_row(row); });
}

void insert_backup_row(DatabaseLock& lock, const BackupEntry& e) {
  lock.prepare_cached(fmt::format("INSERT INTO backups ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", kBackupColumns))
      .bind(1, e.id)
      .bind(2, stored_provider_text(e))
      .bind(3, e.connection_id)
      .bind(4, e.connection_name)
      .bind(5, e.created_at)
      .bind(6, e.file_count)
      .bind(7, e.path)
      .run();
}

// SIZE_MAX lifts the limit, so every readable row is returned.
std::vector<BackupEntry> backups_newest_first(DatabaseLock& lock) { return backups_in_order(lock, SIZE_MAX); }

void delete_backup_row(DatabaseLock& lock, std::string_view id) {
  lock.prepare_cached("DELETE FROM backups WHERE id = ?1").bind(1, id).run();
}

}  // namespace orvane
