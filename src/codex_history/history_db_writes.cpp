#include "codex_history/history_db_writes.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include <fmt/format.h>

#include "base/app_error.h"
#include "codex_history/row_locator.h"

namespace orvane {

void check_row_change_key(const std::string& table, const std::string& key_column) {
  const bool ok = (table == "threads" && key_column == "id") ||
                  (table == "local_thread_catalog" && (key_column == "thread_id" || key_column == "id"));
  if (!ok) throw message_error("备份包含不受支持的 SQLite 表或主键");
}

namespace {

// "WHERE {guard}" addressed through the row's rowid when the locator knows it. Returns false when no
// row carries the key, so the statement could change nothing.
bool addressed_guard(const RowLocator& locator, const std::string& key, const std::optional<std::string>& host,
                     std::string_view guard, std::string& where, int64_t& rowid) {
  const RowTarget target = row_target(&locator, key, host);
  if (target.kind == RowTarget::Kind::Nothing) return false;
  if (target.kind == RowTarget::Kind::Rowid) {
    where = fmt::format("rowid = ?9 AND {}", guard);
    rowid = target.rowid;
  } else {
    where = std::string(guard);
    rowid = -1;
  }
  return true;
}

int64_t update_provider_row(SqliteDatabase& db, RowLocators& locators, const DatabaseRowChange& row,
                            bool write_original) {
  check_row_change_key(row.table, row.key_column);
  const std::string& expected = write_original ? row.target_provider : row.original_provider;
  // The names were just checked against the fixed list above.
  const std::string guard =
      row.host_id ? fmt::format("CAST(\"{}\" AS TEXT) = ?2 AND CAST(host_id AS TEXT) = ?3 AND "
                                "COALESCE(model_provider, '') = ?4",
                                row.key_column)
                  : fmt::format("CAST(\"{}\" AS TEXT) = ?2 AND COALESCE(model_provider, '') = ?3", row.key_column);
  std::string where;
  int64_t rowid = -1;
  if (!addressed_guard(locators.get(row.table, row.key_column, row.host_id.has_value()), row.key, row.host_id, guard,
                       where, rowid)) {
    return 0;
  }
  auto stmt = db.prepare(fmt::format("UPDATE \"{}\" SET model_provider = ?1 WHERE {}", row.table, where));
  if (write_original && row.original_provider_null) {
    stmt.bind(1, SqlValue());
  } else {
    stmt.bind(1, write_original ? row.original_provider : row.target_provider);
  }
  stmt.bind(2, row.key);
  int next = 3;
  if (row.host_id) stmt.bind(next++, *row.host_id);
  stmt.bind(next, expected);
  if (rowid >= 0) stmt.bind(9, rowid);
  return stmt.run();
}

int64_t update_has_user_event(SqliteDatabase& db, RowLocators& locators, const std::string& thread_id,
                              const std::optional<int64_t>& value, const std::optional<int64_t>& expected) {
  std::string where;
  int64_t rowid = -1;
  if (!addressed_guard(locators.get("threads", "id", false), thread_id, std::nullopt,
                       "CAST(id AS TEXT) = ?2 AND has_user_event IS ?3", where, rowid)) {
    return 0;
  }
  auto stmt = db.prepare("UPDATE threads SET has_user_event = ?1 WHERE " + where);
  stmt.bind(1, value).bind(2, thread_id).bind(3, expected);
  if (rowid >= 0) stmt.bind(9, rowid);
  return stmt.run();
}

int64_t update_cwd(SqliteDatabase& db, RowLocators& locators, const std::string& thread_id,
                   const std::optional<std::string>& value, const std::optional<std::string>& expected) {
  std::string where;
  int64_t rowid = -1;
  if (!addressed_guard(locators.get("threads", "id", false), thread_id, std::nullopt,
                       "CAST(id AS TEXT) = ?2 AND cwd IS ?3", where, rowid)) {
    return 0;
  }
  auto stmt = db.prepare("UPDATE threads SET cwd = ?1 WHERE " + where);
  stmt.bind(1, value).bind(2, thread_id).bind(3, expected);
  if (rowid >= 0) stmt.bind(9, rowid);
  return stmt.run();
}

int64_t insert_catalog_row(SqliteDatabase& db, const CatalogInsertChange& c) {
  auto stmt = db.prepare(
      "INSERT INTO local_thread_catalog (\n"
      "    host_id, thread_id, display_title, source_created_at, source_updated_at, cwd, source_kind,\n"
      "    source_detail, model_provider, git_branch, observation_sequence, missing_candidate, thread_source\n"
      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, ?12)");
  stmt.bind(1, c.host_id)
      .bind(2, c.thread_id)
      .bind(3, c.display_title)
      .bind(4, c.source_created_at)
      .bind(5, c.source_updated_at)
      .bind(6, c.cwd)
      .bind(7, c.source_kind)
      .bind(8, c.source_detail)
      .bind(9, c.model_provider)
      .bind(10, c.git_branch)
      .bind(11, c.observation_sequence)
      .bind(12, c.thread_source);
  return stmt.run();
}

// The catalog row the migration inserted, while it still holds the provider the migration gave it.
int64_t delete_catalog_row(SqliteDatabase& db, const CatalogInsertChange& c) {
  auto stmt =
      db.prepare("DELETE FROM local_thread_catalog WHERE host_id = ?1 AND thread_id = ?2 AND model_provider = ?3");
  stmt.bind(1, c.host_id).bind(2, c.thread_id).bind(3, c.model_provider);
  return stmt.run();
}

// One write of the table below: its database, the records, which way they go, and how the text of a
// statement that finds its row changed ends.
struct GuardedWrite {
  SqliteDatabase& db;
  RowLocators locators;
  const DatabaseChanges& changes;
  RewriteDirection direction;
  std::string_view row_changed;

  bool reverting() const { return direction == RewriteDirection::Revert; }

  // The records in the order of the direction: reverting undoes the last first.
  template <typename T, typename Visit>
  void each(const RecordList<T>& records, Visit&& visit) const {
    const size_t count = records.size();
    for (size_t i = 0; i < count; ++i) visit(records.at(reverting() ? count - 1 - i : i));
  }

  // `subject` names the row, `row_changed` says what happened to it.
  void require_one_row(int64_t changed, std::string_view subject) const {
    if (changed != 1) throw message_error(fmt::format("{}{}", subject, row_changed));
  }
};

void write_provider_rows(GuardedWrite& w) {
  w.each(w.changes.rows, [&](const DatabaseRowChange& row) {
    w.require_one_row(update_provider_row(w.db, w.locators, row, w.reverting()),
                      fmt::format("SQLite 会话 {} ", row.key));
  });
}

void write_has_user_event(GuardedWrite& w) {
  w.each(w.changes.metadata_repairs, [&](const ThreadMetadataChange& repair) {
    if (!repair.target_has_user_event) return;
    const auto& from = w.reverting() ? repair.target_has_user_event : repair.original_has_user_event;
    const auto& to = w.reverting() ? repair.original_has_user_event : repair.target_has_user_event;
    w.require_one_row(update_has_user_event(w.db, w.locators, repair.thread_id, to, from),
                      fmt::format("SQLite 会话 {} 的用户事件状态", repair.thread_id));
  });
}

void write_cwd(GuardedWrite& w) {
  w.each(w.changes.metadata_repairs, [&](const ThreadMetadataChange& repair) {
    if (!repair.target_cwd) return;
    const auto& from = w.reverting() ? repair.target_cwd : repair.original_cwd;
    const auto& to = w.reverting() ? repair.original_cwd : repair.target_cwd;
    w.require_one_row(update_cwd(w.db, w.locators, repair.thread_id, to, from),
                      fmt::format("SQLite 会话 {} 的工作目录", repair.thread_id));
  });
}

void write_catalog_rows(GuardedWrite& w) {
  w.each(w.changes.catalog_inserts, [&](const CatalogInsertChange& insert) {
    w.require_one_row(w.reverting() ? delete_catalog_row(w.db, insert) : insert_catalog_row(w.db, insert),
                      fmt::format("SQLite catalog 会话 {} ", insert.thread_id));
  });
}

void write_catalog_metadata(GuardedWrite& w) {
  if (w.reverting()) return revert_catalog_metadata_changes(w.db, w.changes.catalog_metadata_changes);
  apply_catalog_metadata_changes(w.db, w.changes.catalog_metadata_changes);
}

void write_sync_state(GuardedWrite& w) {
  if (w.reverting()) return revert_sync_state_changes(w.db, w.changes.catalog_sync_state_changes);
  apply_sync_state_changes(w.db, w.changes.catalog_sync_state_changes);
}

// The guarded statements in the migrating order: the providers and the threads' own columns first,
// then the catalog rows and the revision and watermark that follow them. Reverting walks them from
// the end, so that what follows is put back before what it follows.
using GuardedStatements = void (*)(GuardedWrite&);
constexpr GuardedStatements kGuardedStatements[] = {write_provider_rows, write_has_user_event, write_cwd,
                                                    write_catalog_rows,  write_catalog_metadata, write_sync_state};
static_assert(std::ranges::none_of(kGuardedStatements, [](GuardedStatements write) { return write == nullptr; }));

}  // namespace

void write_guarded_database_changes(SqliteDatabase& db, const DatabaseChanges& changes, RewriteDirection direction,
                                    std::string_view row_changed) {
  assert(!row_changed.empty());
  GuardedWrite write{db, RowLocators(db), changes, direction, row_changed};
  if (direction == RewriteDirection::Migrate) {
    for (const GuardedStatements statements : kGuardedStatements) statements(write);
  } else {
    for (auto it = std::rbegin(kGuardedStatements); it != std::rend(kGuardedStatements); ++it) (*it)(write);
  }
}

void apply_catalog_metadata_changes(SqliteDatabase& db, const std::vector<CatalogMetadataChange>& changes) {
  for (const auto& c : changes) {
    int64_t changed = 0;
    if (c.row_existed) {
      auto stmt = db.prepare(
          "UPDATE local_thread_catalog_metadata SET catalog_revision = ?1 WHERE CAST(id AS TEXT) = ?2 AND "
          "catalog_revision IS ?3");
      stmt.bind(1, c.target_revision).bind(2, c.id).bind(3, c.original_revision);
      changed = stmt.run();
    } else {
      auto stmt = db.prepare("INSERT INTO local_thread_catalog_metadata (id, catalog_revision) VALUES (?1, ?2)");
      stmt.bind(1, c.id).bind(2, c.target_revision);
      changed = stmt.run();
    }
    if (changed != 1) throw message_error("SQLite catalog revision 在预览后发生变化");
  }
}

void revert_catalog_metadata_changes(SqliteDatabase& db, const std::vector<CatalogMetadataChange>& changes) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    int64_t changed = 0;
    if (it->row_existed) {
      auto stmt = db.prepare(
          "UPDATE local_thread_catalog_metadata SET catalog_revision = ?1 WHERE CAST(id AS TEXT) = ?2 AND "
          "catalog_revision IS ?3");
      stmt.bind(1, it->original_revision).bind(2, it->id).bind(3, it->target_revision);
      changed = stmt.run();
    } else {
      auto stmt =
          db.prepare("DELETE FROM local_thread_catalog_metadata WHERE CAST(id AS TEXT) = ?1 AND catalog_revision IS ?2");
      stmt.bind(1, it->id).bind(2, it->target_revision);
      changed = stmt.run();
    }
    if (changed != 1) throw message_error("SQLite catalog revision 无法精确恢复");
  }
}

namespace {

struct SyncField {
  const char* column;
  SqlValue original;
  SqlValue target;
};

SqlValue from_optional(const std::optional<double>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue from_optional(const std::optional<int64_t>& v) { return v ? SqlValue(*v) : SqlValue(); }

// The present fields of a record, in the fixed column order.
std::vector<SyncField> sync_fields(const CatalogSyncStateChange& c) {
  std::vector<SyncField> fields;
  if (c.watermark_updated_at) {
    fields.push_back({"watermark_updated_at", from_optional(c.watermark_updated_at->original),
                      from_optional(c.watermark_updated_at->target)});
  }
  const auto add = [&](const char* column, const std::optional<NullableI64Change>& change) {
    if (change) fields.push_back({column, from_optional(change->original), from_optional(change->target)});
  };
  add("initial_build_complete", c.initial_build_complete);
  add("observation_sequence", c.observation_sequence);
  add("last_full_reconciled_at", c.last_full_reconciled_at);
  return fields;
}

int64_t update_sync_column(SqliteDatabase& db, const std::string& host, const SyncField& field, const SqlValue& value,
                           const SqlValue& expected) {
  // The column name comes from the fixed list of `sync_fields`.
  auto stmt = db.prepare(fmt::format(
      "UPDATE local_thread_catalog_sync_state SET \"{0}\" = ?1 WHERE CAST(host_id AS TEXT) = ?2 AND \"{0}\" IS ?3",
      field.column));
  stmt.bind(1, value).bind(2, host).bind(3, expected);
  return stmt.run();
}

}  // namespace

void apply_sync_state_changes(SqliteDatabase& db, const std::vector<CatalogSyncStateChange>& changes) {
  for (const auto& c : changes) {
    const auto fields = sync_fields(c);
    if (c.row_existed) {
      for (const auto& field : fields) {
        if (sql_values_equal(field.original, field.target)) continue;
        if (update_sync_column(db, c.host_id, field, field.target, field.original) != 1) {
          throw message_error(fmt::format("SQLite catalog sync state 字段 {} 在预览后发生变化", field.column));
        }
      }
      continue;
    }
    std::string columns = "host_id";
    std::string values = "?";
    for (const auto& field : fields) {
      columns += std::string(", ") + field.column;
      values += ", ?";
    }
    auto stmt = db.prepare(fmt::format("INSERT INTO local_thread_catalog_sync_state ({}) VALUES ({})", columns, values));
    stmt.bind(1, c.host_id);
    for (size_t i = 0; i < fields.size(); ++i) stmt.bind(static_cast<int>(i) + 2, fields[i].target);
    if (stmt.run() != 1) throw message_error("SQLite catalog sync state 空行初始化失败");
  }
}

void revert_sync_state_changes(SqliteDatabase& db, const std::vector<CatalogSyncStateChange>& changes) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const auto fields = sync_fields(*it);
    if (it->row_existed) {
      for (const auto& field : fields) {
        if (sql_values_equal(field.original, field.target)) continue;
        if (update_sync_column(db, it->host_id, field, field.original, field.target) != 1) {
          throw message_error(fmt::format("SQLite catalog sync state 字段 {} 在预览后发生变化", field.column));
        }
      }
      continue;
    }
    std::string condition = "CAST(host_id AS TEXT) = ?";
    for (const auto& field : fields) condition += std::string(" AND ") + field.column + " IS ?";
    auto stmt = db.prepare(fmt::format("DELETE FROM local_thread_catalog_sync_state WHERE {}", condition));
    stmt.bind(1, it->host_id);
    for (size_t i = 0; i < fields.size(); ++i) stmt.bind(static_cast<int>(i) + 2, fields[i].target);
    if (stmt.run() != 1) throw message_error("SQLite catalog sync state 无法精确恢复");
  }
}

}  // namespace orvane
