#include "local_state/backup_rows.h"

#include <fmt/format.h>

namespace orvane {

namespace {

// The column list that `backup_from_row` expects, in its order.
constexpr std::string_view kBackupColumns = "id, provider, connection_id, connection_name, created_at, file_count, path";

BackupEntry backup_from_row(const Statement& row) {
  BackupEntry e;
  const std::string provider = row.text(1);
  if (auto parsed = parse_provider(provider)) {
    e.provider = *parsed;
  } else {
    e.unknown_provider = provider;
  }
  e.id = row.text(0);
  e.connection_id = row.optional_text(2);
  e.connection_name = row.text(3);
  e.created_at = row.text(4);
  e.file_count = row.integer(5);
  e.path = row.text(6);
  return e;
}

std::vector<BackupEntry> backups_in_order(DatabaseLock& lock, std::string_view limit) {
  Statement stmt = lock.prepare_cached(
      fmt::format("SELECT {} FROM backups ORDER BY created_at DESC, id DESC{}", kBackupColumns, limit));
  std::vector<BackupEntry> out;
  while (stmt.step()) out.push_back(backup_from_row(stmt));
  return out;
}

}  // namespace

std::vector<BackupEntry> list_backups(Database& db) {
  DatabaseLock lock = db.lock_database();
  return backups_in_order(lock, " LIMIT 100");
}

std::optional<BackupEntry> get_backup_row(Database& db, std::string_view id) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format("SELECT {} FROM backups WHERE id = ?1", kBackupColumns));
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return backup_from_row(stmt);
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

std::vector<BackupEntry> backups_newest_first(DatabaseLock& lock) { return backups_in_order(lock, ""); }

void delete_backup_row(DatabaseLock& lock, std::string_view id) {
  lock.prepare_cached("DELETE FROM backups WHERE id = ?1").bind(1, id).run();
}

}  // namespace orvane
