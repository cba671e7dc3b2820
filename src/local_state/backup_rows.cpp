#include "local_state/backup_rows.h"

#include <fmt/format.h>

namespace orvane {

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

std::vector<BackupEntry> list_backups(Database& db) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(
      fmt::format("SELECT {} FROM backups ORDER BY created_at DESC, id DESC LIMIT 100", kBackupColumns));
  std::vector<BackupEntry> out;
  while (stmt.step()) out.push_back(backup_from_row(stmt));
  return out;
}

}  // namespace orvane
