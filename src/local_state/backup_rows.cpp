#include "local_state/backup_rows.h"

#include <fmt/format.h>

namespace orvane {

namespace {
Provider provider_column(const Statement& row, int column) {
  const std::string text = row.text(column);
  if (auto provider = parse_provider(text)) return *provider;
  row.conversion_error(column, fmt::format("unknown provider: {}", text));
}

template <typename Enum>
Enum enum_column(const Statement& row, int column, std::optional<Enum> (*parse)(std::string_view),
                 std::string_view what) {
  const std::string text = row.text(column);
  if (auto value = parse(text)) return *value;
  row.conversion_error(column, fmt::format("unknown {}: {}", what, text));
}
}  // namespace

ConnectionRecord connection_from_row(const Statement& row) {
  ConnectionRecord r;
  r.provider = provider_column(row, 2);
  r.remote_key_ownership = enum_column(row, 14, parse_remote_key_ownership, "remote key ownership");
  r.id = row.text(0);
  r.name = row.text(1);
  r.kind = enum_column(row, 3, parse_connection_kind, "connection kind");
  r.group_id = row.optional_integer(4);
  r.group_name = row.text(5);
  r.group_platform = row.optional_text(6);
  r.api_endpoint = row.text(7);
  r.model = row.optional_text(8);
  r.reasoning_effort = row.optional_text(9);
  r.state = enum_column(row, 10, parse_connection_state, "connection state");
  r.created_at = row.text(11);
  r.last_activated_at = row.optional_text(12);
  r.remote_api_key_id = row.optional_integer(13);
  return r;
}

BackupEntry backup_from_row(const Statement& row) {
  BackupEntry e;
  e.provider = provider_column(row, 1);
  e.id = row.text(0);
  e.connection_id = row.optional_text(2);
  e.connection_name = row.text(3);
  e.created_at = row.text(4);
  e.file_count = row.integer(5);
  e.path = row.text(6);
  return e;
}

std::vector<ConnectionRecord> list_connections(Database& db) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format(
      "SELECT {} FROM connections ORDER BY CASE state WHEN 'active' THEN 0 ELSE 1 END, created_at ASC, id ASC",
      kConnectionColumns));
  std::vector<ConnectionRecord> out;
  while (stmt.step()) out.push_back(connection_from_row(stmt));
  return out;
}

std::optional<ConnectionRecord> load_connection(Database& db, std::string_view id) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format("SELECT {} FROM connections WHERE id = ?1", kConnectionColumns));
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return connection_from_row(stmt);
}

void insert_connection_row(Database& db, const ConnectionRecord& r) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format(
      "INSERT INTO connections ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      kConnectionColumns));
  stmt.bind(1, r.id)
      .bind(2, r.name)
      .bind(3, provider_text(r.provider))
      .bind(4, connection_kind_text(r.kind))
      .bind(5, r.group_id)
      .bind(6, r.group_name)
      .bind(7, r.group_platform)
      .bind(8, r.api_endpoint)
      .bind(9, r.model)
      .bind(10, r.reasoning_effort)
      .bind(11, connection_state_text(r.state))
      .bind(12, r.created_at)
      .bind(13, r.last_activated_at)
      .bind(14, r.remote_api_key_id)
      .bind(15, remote_key_ownership_text(r.remote_key_ownership))
      .run();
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
