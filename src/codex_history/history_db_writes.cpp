#include "codex_history/history_db_writes.h"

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
  template <typename List, typename Visit>
  void each(const List& records, Visit&& visit) const {
    const size_t count = records.size();
    for (size_t i = 0; i < count; ++i) visit(records.at(reverting() ? count - 1 - i : i));
  }

  // `subject` names the row, `row_changed` says what happened to it.
  void require_one_row(int64_t changed, std::string_view subject) const {
    if (changed != 1) throw message_error(fmt::format("{}{}", subject, row_changed));
  }
};

// A recorded change of one row of a small table keyed by one text column, with the values the
// migration read and wrote of some of its columns, and whether it found the row or made it. Both
// directions come from this one description: migrating sets each field to its target where it still
// holds what was read (or inserts the row with the targets); reverting sets it back where it still
// holds the target (or deletes the row while it holds exactly the targets).
struct GuardedRow {
  const char* table;
  const char* key_column;
  const std::string& key;
  bool row_existed;
  std::vector<RecordedField> fields;
};

// What a guarded row's statement says when it changes no row; `{}`, where a text has it, is the column.
struct GuardedRowTexts {
  std::string_view field_changed;            // a field no longer holds what the update expects
  std::string_view field_changed_reverting;  // the same while reverting
  std::string_view not_created;              // the row the migration makes could not be inserted
  std::string_view not_removed;              // the row the migration made no longer holds its targets
};

constexpr GuardedRowTexts kCatalogRevisionTexts{"SQLite catalog revision 在预览后发生变化",
                                                "SQLite catalog revision 无法精确恢复",
                                                "SQLite catalog revision 在预览后发生变化",
                                                "SQLite catalog revision 无法精确恢复"};
constexpr GuardedRowTexts kSyncStateTexts{"SQLite catalog sync state 字段 {} 在预览后发生变化",
                                          "SQLite catalog sync state 字段 {} 在预览后发生变化",
                                          "SQLite catalog sync state 空行初始化失败",
                                          "SQLite catalog sync state 无法精确恢复"};

// The table and column names come from this file's fixed lists, never from the records.
void write_guarded_row(SqliteDatabase& db, const GuardedRow& row, RewriteDirection direction,
                       const GuardedRowTexts& texts) {
  const bool reverting = direction == RewriteDirection::Revert;
  if (row.row_existed) {
    for (const RecordedField& field : row.fields) {
      // A field the migration left as it was has nothing to write either way.
      if (sql_values_equal(field.original, field.target)) continue;
      auto stmt = db.prepare(fmt::format("UPDATE {0} SET \"{1}\" = ?1 WHERE CAST({2} AS TEXT) = ?2 AND \"{1}\" IS ?3",
                                         row.table, field.column, row.key_column));
      stmt.bind(1, reverting ? field.original : field.target)
          .bind(2, row.key)
          .bind(3, reverting ? field.target : field.original);
      if (stmt.run() != 1) {
        throw message_error(
            fmt::format(fmt::runtime(reverting ? texts.field_changed_reverting : texts.field_changed), field.column));
      }
    }
    return;
  }
  std::string columns = row.key_column;
  std::string values = "?";
  std::string condition = fmt::format("CAST({} AS TEXT) = ?", row.key_column);
  for (const RecordedField& field : row.fields) {
    columns += fmt::format(", {}", field.column);
    values += ", ?";
    condition += fmt::format(" AND {} IS ?", field.column);
  }
  auto stmt = db.prepare(reverting ? fmt::format("DELETE FROM {} WHERE {}", row.table, condition)
                                   : fmt::format("INSERT INTO {} ({}) VALUES ({})", row.table, columns, values));
  stmt.bind(1, row.key);
  for (size_t i = 0; i < row.fields.size(); ++i) stmt.bind(static_cast<int>(i) + 2, row.fields[i].target);
  if (stmt.run() != 1) throw message_error(reverting ? texts.not_removed : texts.not_created);
}

GuardedRow catalog_revision_row(const CatalogMetadataChange& c) {
  GuardedRow row{"local_thread_catalog_metadata", "id", c.id, c.row_existed, {}};
  RecordedField& revision = row.fields.emplace_back();
  revision.column = "catalog_revision";
  if (c.original_revision) revision.original = *c.original_revision;
  revision.target = c.target_revision;
  return row;
}

GuardedRow sync_state_row(const CatalogSyncStateChange& c) {
  return GuardedRow{"local_thread_catalog_sync_state", "host_id", c.host_id, c.row_existed, sync_state_fields(c)};
}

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
  w.each(w.changes.catalog_metadata_changes, [&](const CatalogMetadataChange& change) {
    write_guarded_row(w.db, catalog_revision_row(change), w.direction, kCatalogRevisionTexts);
  });
}

void write_sync_state(GuardedWrite& w) {
  w.each(w.changes.catalog_sync_state_changes, [&](const CatalogSyncStateChange& change) {
    write_guarded_row(w.db, sync_state_row(change), w.direction, kSyncStateTexts);
  });
}

// The kinds of guarded statement, in the order a migration runs them; reverting runs them backwards.
enum class GuardedStep { ProviderRows, HasUserEvent, Cwd, CatalogRows, CatalogMetadata, SyncState, Count };

// Each step's statements.
template <GuardedStep>
void write_step(GuardedWrite&);
template <>
void write_step<GuardedStep::ProviderRows>(GuardedWrite& w) { write_provider_rows(w); }
template <>
void write_step<GuardedStep::HasUserEvent>(GuardedWrite& w) { write_has_user_event(w); }
template <>
void write_step<GuardedStep::Cwd>(GuardedWrite& w) { write_cwd(w); }
template <>
void write_step<GuardedStep::CatalogRows>(GuardedWrite& w) { write_catalog_rows(w); }
template <>
void write_step<GuardedStep::CatalogMetadata>(GuardedWrite& w) { write_catalog_metadata(w); }
template <>
void write_step<GuardedStep::SyncState>(GuardedWrite& w) { write_sync_state(w); }

// A step that must come after another when migrating, and so be undone before it when reverting: the
// catalog rows the migration adds carry the provider it gives the threads, and the catalog revision and
// the sync state's watermark and sequence count those rows.
struct StepOrder {
  GuardedStep before;
  GuardedStep after;
};
constexpr StepOrder kStepOrders[] = {
    {GuardedStep::ProviderRows, GuardedStep::CatalogRows},
    {GuardedStep::CatalogRows, GuardedStep::CatalogMetadata},
    {GuardedStep::CatalogRows, GuardedStep::SyncState},
};

struct GuardedStatements {
  GuardedStep step;
  void (*write)(GuardedWrite&);
};
template <GuardedStep Step>
constexpr GuardedStatements statements_of() {
  return {Step, write_step<Step>};
}

// The table in the migrating order. Reverting walks it from the end, so that what follows is put back
// before what it follows.
constexpr GuardedStatements kGuardedStatements[] = {
    statements_of<GuardedStep::ProviderRows>(),    statements_of<GuardedStep::HasUserEvent>(),
    statements_of<GuardedStep::Cwd>(),             statements_of<GuardedStep::CatalogRows>(),
    statements_of<GuardedStep::CatalogMetadata>(), statements_of<GuardedStep::SyncState>(),
};

constexpr size_t guarded_step_position(GuardedStep step) {
  for (size_t i = 0; i < std::size(kGuardedStatements); ++i) {
    if (kGuardedStatements[i].step == step) return i;
  }
  return std::size(kGuardedStatements);
}

// Every step exactly once, in the order of the enum, and every step after those it follows.
constexpr bool guarded_statements_in_order() {
  if (std::size(kGuardedStatements) != static_cast<size_t>(GuardedStep::Count)) return false;
  for (size_t i = 0; i < std::size(kGuardedStatements); ++i) {
    if (kGuardedStatements[i].step != static_cast<GuardedStep>(i)) return false;
  }
  for (const StepOrder& order : kStepOrders) {
    if (guarded_step_position(order.before) >= guarded_step_position(order.after)) return false;
  }
  return true;
}
static_assert(guarded_statements_in_order(),
              "the guarded statements run each step once, in the order of GuardedStep, after the steps they follow");

}  // namespace

void write_guarded_database_changes(SqliteDatabase& db, const DatabaseChanges& changes, RewriteDirection direction,
                                    std::string_view row_changed) {
  assert(!row_changed.empty());
  GuardedWrite write{db, RowLocators(db), changes, direction, row_changed};
  if (direction == RewriteDirection::Migrate) {
    for (const GuardedStatements& statements : kGuardedStatements) statements.write(write);
  } else {
    for (auto it = std::rbegin(kGuardedStatements); it != std::rend(kGuardedStatements); ++it) it->write(write);
  }
}

}  // namespace orvane
