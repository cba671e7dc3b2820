#include "local_state/connection_rows.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "local_state/official_connections.h"
#include "local_state/pending_change.h"
#include "local_state/stored_row.h"

namespace orvane {

namespace {

constexpr std::string_view kColumns =
    "id, name, provider, kind, group_id, group_name, group_platform, api_endpoint, model, reasoning_effort, "
    "state, created_at, last_activated_at, remote_api_key_id, remote_key_ownership";

// A provider, kind, state or ownership text this version does not know is kept as read (see the
// record), so that one row from a newer version does not make every list of connections fail. A value
// this version cannot read at all (local_state/stored_row.h) leaves the row to `row.unreadable()`.
ConnectionRecord connection_from_row(StoredRow& row) {
  ConnectionRecord r;
  r.id = row.text(0);
  r.name = row.text(1);
  const std::string provider = row.text(2);
  if (auto known = parse_provider(provider)) {
    r.provider = *known;
  } else {
    r.unknown_provider = provider;
  }
  r.kind = parse_connection_kind(row.text(3)).value_or(ConnectionKind::Unknown);
  if (r.kind == ConnectionKind::Unknown) r.unknown_kind = row.text(3);
  r.group_id = row.optional_integer(4);
  r.group_name = row.text(5);
  r.group_platform = row.optional_text(6);
  r.api_endpoint = row.text(7);
  r.model = row.optional_text(8);
  r.reasoning_effort = row.optional_text(9);
  r.state = parse_connection_state(row.text(10)).value_or(ConnectionState::Unknown);
  if (r.state == ConnectionState::Unknown) r.unknown_state = row.text(10);
  r.created_at = row.text(11);
  r.last_activated_at = row.optional_text(12);
  r.remote_api_key_id = row.optional_integer(13);
  r.remote_key_ownership = parse_remote_key_ownership(row.text(14)).value_or(RemoteKeyOwnership::Unknown);
  if (r.remote_key_ownership == RemoteKeyOwnership::Unknown) r.unknown_ownership = row.text(14);
  return r;
}

std::string active_setting_key(Provider provider) { return fmt::format("active:{}", provider_text(provider)); }
std::string activated_at_setting_key(Provider provider) {
  return fmt::format("activated_at:{}", provider_text(provider));
}

// How a move of the active connection treats an "active:{provider}" value this version cannot read: a
// switch or restore the user asked for replaces it; the dashboard's repair, which runs on its own,
// leaves it byte for byte.
enum class UnreadableActiveSetting { Replace, Keep };

// Inside the caller's transaction: the tool's active connection moves to `value`. Answers whether a
// stored connection of this tool took the "active" state. A state this program does not know is left
// as it is, on the target too.
bool set_active_connection(DatabaseLock& lock, Provider provider, std::string_view value, std::string_view time,
                           UnreadableActiveSetting unreadable) {
  lock.prepare_cached("UPDATE connections SET state = 'ready' WHERE provider = ?1 AND state = 'active'")
      .bind(1, provider_text(provider))
      .run();
  bool target_found = false;
  if (!value.starts_with(kOfficialIdPrefix)) {
    lock.prepare_cached(
            "UPDATE connections SET state = 'active', last_activated_at = ?2 "
            "WHERE id = ?1 AND provider = ?3 AND state IN ('ready', 'active')")
        .bind(1, value)
        .bind(2, time)
        .bind(3, provider_text(provider))
        .run();
    target_found = lock.changes() != 0;
  }
  if (unreadable == UnreadableActiveSetting::Keep) {
    refresh_app_setting(lock, active_setting_key(provider), value);
  } else {
    upsert_app_setting(lock, active_setting_key(provider), value);
  }
  return target_found;
}

}  // namespace

std::vector<ConnectionRecord> list_connections(Database& db) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format(
      "SELECT {} FROM connections ORDER BY CASE state WHEN 'active' THEN 0 ELSE 1 END, created_at ASC, id ASC",
      kColumns));
  std::vector<ConnectionRecord> out;
  while (stmt.step()) {
    StoredRow row(stmt);
    ConnectionRecord record = connection_from_row(row);
    if (!row.unreadable()) out.push_back(std::move(record));
  }
  return out;
}

std::optional<ConnectionRecord> load_connection(Database& db, std::string_view id) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format("SELECT {} FROM connections WHERE id = ?1", kColumns));
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  StoredRow row(stmt);
  ConnectionRecord record = connection_from_row(row);
  if (const auto& what = row.unreadable()) {
    throw message_error(fmt::format("连接记录“{}”本版本无法读取（{}），已原样保留", shown_stored_text(id), *what));
  }
  return record;
}

std::vector<UnreadableRow> unreadable_connection_rows(Database& db) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare(fmt::format("SELECT {}, rowid FROM connections ORDER BY rowid", kColumns));
  return unreadable_rows(stmt, 15, [](StoredRow& row) { connection_from_row(row); });
}

void insert_connection_row(Database& db, const ConnectionRecord& r) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(fmt::format(
      "INSERT INTO connections ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      kColumns));
  stmt.bind(1, r.id)
      .bind(2, r.name)
      .bind(3, stored_provider_text(r))
      .bind(4, stored_kind_text(r))
      .bind(5, r.group_id)
      .bind(6, r.group_name)
      .bind(7, r.group_platform)
      .bind(8, r.api_endpoint)
      .bind(9, r.model)
      .bind(10, r.reasoning_effort)
      .bind(11, stored_state_text(r))
      .bind(12, r.created_at)
      .bind(13, r.last_activated_at)
      .bind(14, r.remote_api_key_id)
      .bind(15, stored_ownership_text(r))
      .run();
}

void update_connection_row(Database& db, const ConnectionRecord& r) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached(
      "UPDATE connections SET name = ?2, group_id = ?3, group_name = ?4, group_platform = ?5, api_endpoint = ?6, "
      "model = ?7, reasoning_effort = ?8 WHERE id = ?1");
  stmt.bind(1, r.id)
      .bind(2, r.name)
      .bind(3, r.group_id)
      .bind(4, r.group_name)
      .bind(5, r.group_platform)
      .bind(6, r.api_endpoint)
      .bind(7, r.model)
      .bind(8, r.reasoning_effort)
      .run();
  if (lock.changes() == 0) throw message_error(kConnectionMissing);
}

void delete_connection_row(Database& db, std::string_view connection_id) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare_cached("DELETE FROM connections WHERE id = ?1");
  stmt.bind(1, connection_id).run();
  if (lock.changes() == 0) throw message_error(kConnectionMissing);
}

std::optional<std::string> active_connection_setting(Database& db, Provider provider) {
  return db.get_app_setting(active_setting_key(provider));
}

std::optional<std::string> last_activation_time(Database& db, Provider provider) {
  return db.get_app_setting(activated_at_setting_key(provider));
}

namespace {

// "official_baseline:{provider}": the backup that holds the tool's own configuration from before it was
// first switched to a managed connection.
std::string official_baseline_setting_key(Provider provider) {
  return fmt::format("official_baseline:{}", provider_text(provider));
}

}  // namespace

std::optional<std::string> official_baseline_backup(Database& db, Provider provider) {
  return db.get_app_setting(official_baseline_setting_key(provider));
}

void mark_connection_active(Database& db, Provider provider, std::string_view value, std::string_view time) {
  DatabaseLock lock = db.lock_database();
  lock.transaction([&] { set_active_connection(lock, provider, value, time, UnreadableActiveSetting::Keep); });
}

void commit_activation(Database& db, const ActivationCommit& c) {
  DatabaseLock lock = db.lock_database();
  lock.transaction([&] {
    const bool target_found =
        set_active_connection(lock, c.provider, c.value, c.time, UnreadableActiveSetting::Replace);
    if (c.require_target && !target_found && !c.value.starts_with(kOfficialIdPrefix)) {
      throw message_error(kActivationTargetMismatch);
    }
    upsert_app_setting(lock, activated_at_setting_key(c.provider), c.time);
    const std::string baseline_key = official_baseline_setting_key(c.provider);
    // One overload per alternative and none for the rest: a new kind of baseline change fails to compile
    // here instead of passing for "keep".
    struct WriteBaselineChange {
      DatabaseLock& lock;
      const std::string& key;
      void operator()(const KeepBaseline&) const {}
      void operator()(const StoreBaseline& store) const {
        upsert_app_setting(lock, key, store.backup_id);
      }
      void operator()(const ClearBaseline&) const {
        delete_app_setting(lock, key);
      }
    };
    std::visit(WriteBaselineChange{lock, baseline_key}, c.baseline);
    clear_pending_change(lock, c.provider);
  });
}

}  // namespace orvane
