/*
 * Plans, without writing, the changes for the Codex state databases. candidate_databases lists the
 * files, and scan_databases opens each read-only and records rows whose provider differs from the
 * target and thread rows whose has_user_event or cwd disagree with the given heads. It then adds
 * catalog repair: ThreadRowMerge streams the threads of all candidates in id order, and each
 * database's local_thread_catalog gets a planned insert for every thread it lacks, with matching
 * updates to the catalog metadata revision and the sync state. Tables or columns that are missing
 * lead to a skip or a warning, not an error.
 */
#include "codex_history/database_scan.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/saturating_add.h"
#include "base/text.h"
#include "base/time_text.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/directory_listing.h"
#include "codex_history/history_paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

bool has(const std::set<std::string>& columns, const char* name) { return columns.count(name) > 0; }

// A missing directory, or one whose status cannot be read, adds nothing. symlink_status is used,
// so a symbolic link to a database is not taken; extensions match case-sensitively.
void add_directory_candidates(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  if (!fs::exists(fs::status(dir, ec))) return;
  for_each_directory_entry(dir, [&](const fs::directory_entry& entry) {
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) throw FileError(ec.value(), entry.path());
    if (!fs::is_regular_file(status)) return;
    const std::string ext = entry.path().extension().native();
    if (ext == ".db" || ext == ".sqlite" || ext == ".sqlite3") out.push_back(entry.path());
  });
}

// One thread's values as the catalog insert needs them; created and updated are in seconds.
struct ThreadRow {
  std::string title;
  std::string cwd;
  std::string source;
  std::optional<std::string> rollout_path;
  std::optional<std::string> git_branch;
  std::optional<std::string> thread_source;
  double created = 0.0;
  double updated = 0.0;
};

// Step "provider rows": every row of the two tables whose provider is not the target.
void scan_provider_rows(SqliteDatabase& db, const std::string& target, DatabaseChanges& changes) {
  struct TableSpec {
    const char* table;
    std::vector<const char*> keys;
  };
  // local_thread_catalog prefers thread_id and falls back to id as its key.
  for (const TableSpec& spec : {TableSpec{"threads", {"id"}}, TableSpec{"local_thread_catalog", {"thread_id", "id"}}}) {
    const auto columns = db.table_columns(spec.table);
    // A missing table gives no columns, so it is skipped here like a table without model_provider.
    if (!has(columns, "model_provider")) continue;
    const char* key = nullptr;
    for (const char* candidate : spec.keys) {
      if (has(columns, candidate)) {
        key = candidate;
        break;
      }
    }
    if (key == nullptr) continue;
    const bool with_host = std::string_view(spec.table) == "local_thread_catalog" && has(columns, "host_id");
    // NULL providers compare as the empty string, so with an empty target they are not listed; the
    // last column keeps NULL apart from '' so the original can be restored exactly.
    auto stmt = db.prepare(fmt::format(
        "SELECT CAST(\"{}\" AS TEXT), COALESCE(model_provider, ''), {}, model_provider IS NULL FROM \"{}\" WHERE COALESCE(model_provider, "
        "'') <> ?1 ORDER BY 1",
        key, with_host ? "CAST(host_id AS TEXT)" : "NULL", spec.table));
    stmt.bind(1, target);
    while (stmt.step()) {
      DatabaseRowChange change;
      change.table = spec.table;
      change.key_column = key;
      change.key = stmt.converted_text(0);
      change.original_provider = stmt.converted_text(1);
      change.host_id = stmt.optional_converted_text(2);
      change.target_provider = target;
      change.original_provider_null = stmt.optional_integer(3) == std::optional<int64_t>(1);
      changes.rows.push_back(std::move(change));
    }
  }
}

void scan_thread_repairs(SqliteDatabase& db, const ThreadHeads& heads, const std::set<std::string>& projectless,
                         DatabaseChanges& changes) {
  const auto columns = db.table_columns("threads");
  const bool has_event = has(columns, "has_user_event");
  const bool has_cwd = has(columns, "cwd");
  // id is needed to match heads, and at least one of the two repairable columns must exist.
  if (!has(columns, "id") || (!has_event && !has_cwd)) return;
  // One scan instead of one "WHERE CAST(id AS TEXT) = ?1 LIMIT 1" per head (no index can serve the
  // cast): the first row of each id in table order, as that query finds it. Repairs are decided as the
  // rows come and put in id order at the end, so no row is kept that needs none.
  auto stmt = db.prepare(fmt::format("SELECT CAST(id AS TEXT), {}, {} FROM threads",
                                     has_event ? "has_user_event" : "NULL", has_cwd ? "cwd" : "NULL"));
  // seen keeps later rows of an id that appears twice from being considered.
  std::vector<bool> seen(heads.size(), false);
  std::vector<std::pair<size_t, ThreadMetadataChange>> repairs;
  while (stmt.step()) {
    if (stmt.is_null(0)) continue;
    const std::string id = stmt.converted_text(0);
    const auto index = heads.find(id);
    if (!index || seen[*index]) continue;
    seen[*index] = true;
    const ThreadHeads::Head head = heads.at(*index);
    ThreadMetadataChange change;
    change.original_has_user_event = stmt.optional_integer(1);
    change.original_cwd = stmt.optional_converted_text(2);
    bool repair = false;
    // has_user_event is set to 1 when the head reports a user event and the stored value is NULL
    // or anything other than 1.
    if (has_event && head.user_event && change.original_has_user_event != std::optional<int64_t>(1)) {
      change.target_has_user_event = 1;
      repair = true;
    }
    // Threads listed as projectless keep their cwd; otherwise a NULL or differing cwd is set to
    // the head's.
    if (has_cwd && head.cwd && !projectless.count(id) && change.original_cwd != std::optional<std::string_view>(head.cwd)) {
      change.target_cwd = std::string(*head.cwd);
      repair = true;
    }
    if (!repair) continue;
    change.thread_id = id;
    repairs.emplace_back(*index, std::move(change));
  }
  // Each head index appears at most once because of seen, so the unstable sort still gives one
  // fixed order.
  std::sort(repairs.begin(), repairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, change] : repairs) changes.metadata_repairs.push_back(std::move(change));
}

// Prefers the millisecond column, scaled to seconds (1500 gives 1.5); NULL or a table with neither
// column gives 0.0.
std::string time_expression(const std::set<std::string>& columns, const char* ms, const char* secs) {
  if (has(columns, ms)) return fmt::format("COALESCE(CAST({} AS REAL) / 1000.0, 0.0)", ms);
  if (has(columns, secs)) return fmt::format("COALESCE(CAST({} AS REAL), 0.0)", secs);
  return "0.0";
}

// The thread rows of every candidate database in ascending id order, each id once: the row with the
// greatest updated time, the first met (database order, then table order) among equal ones. Each
// database is read through one query sorted by SQLite, and the sorted streams are merged, so no row
// is held beyond the one being handed out.
class ThreadRowMerge {
 public:
  // Each candidate is opened read-only, so one with a hot journal throws here; a database without
  // threads.id or without any usable row is dropped.
  explicit ThreadRowMerge(const std::vector<fs::path>& candidates) {
    for (const auto& path : candidates) {
      auto cursor = std::make_unique<Cursor>(open_codex_state_readonly(path));
      if (cursor->start()) cursors_.push_back(std::move(cursor));
    }
  }

  // The next id and its row; false after the last.
  bool next(std::string& id, ThreadRow& row) {
    // Picks the smallest id among the cursors' current rows; each stream is sorted by id, so every
    // row of that id is at the front of its cursor.
    const std::string* least = nullptr;
    for (const auto& cursor : cursors_) {
      if (cursor->has_row && (least == nullptr || cursor->id < *least)) least = &cursor->id;
    }
    if (least == nullptr) return false;
    // Copied before advancing, because advance overwrites the cursor's id that least points to.
    id = *least;
    bool found = false;
    for (const auto& cursor : cursors_) {
      while (cursor->has_row && cursor->id == id) {
        // Only a strictly greater updated time replaces the row, so among equal times the earlier
        // cursor and the earlier row win.
        if (!found || cursor->row.updated > row.updated) row = std::move(cursor->row);
        found = true;
        cursor->advance();
      }
    }
    return true;
  }

 private:
  struct Cursor {
    explicit Cursor(SqliteDatabase opened) : db(std::move(opened)) {}

    bool start() {
      const auto columns = db.table_columns("threads");
      if (!has(columns, "id")) return false;
      // The title falls back from title to name to the id, with empty strings skipped by NULLIF.
      std::string title = "CAST(id AS TEXT)";
      if (has(columns, "title") && has(columns, "name")) {
        title = "COALESCE(NULLIF(CAST(title AS TEXT), ''), NULLIF(CAST(name AS TEXT), ''), CAST(id AS TEXT))";
      } else if (has(columns, "title")) {
        title = "COALESCE(NULLIF(CAST(title AS TEXT), ''), CAST(id AS TEXT))";
      } else if (has(columns, "name")) {
        title = "COALESCE(NULLIF(CAST(name AS TEXT), ''), CAST(id AS TEXT))";
      }
      const auto text_or = [&](const char* column, const char* fallback) -> std::string {
        return has(columns, column) ? fmt::format("CAST({} AS TEXT)", column) : fallback;
      };
      // Rows of one id in table order, where the table has row ids.
      const bool rowids = db.compiles("SELECT rowid FROM threads LIMIT 0");
      // NULL and empty ids are excluded, so every id handed out is non-empty.
      stmt.emplace(db.prepare(fmt::format(
          "SELECT CAST(id AS TEXT), {}, {}, {}, {}, {}, {}, {}, {} FROM threads WHERE COALESCE(CAST(id AS TEXT), '') "
          "<> '' ORDER BY CAST(id AS TEXT){}",
          title, time_expression(columns, "created_at_ms", "created_at"),
          time_expression(columns, "updated_at_ms", "updated_at"), text_or("cwd", "''"), text_or("source", "'cli'"),
          text_or("rollout_path", "NULL"), text_or("git_branch", "NULL"), text_or("thread_source", "NULL"),
          rowids ? ", rowid" : "")));
      // Loads the first row so that has_row and id are ready for next.
      advance();
      return has_row;
    }

    // Column positions follow the SELECT in start: id, title, created, updated, cwd, source,
    // rollout_path, git_branch, thread_source.
    void advance() {
      has_row = stmt->step();
      if (!has_row) return;
      id = stmt->converted_text(0);
      row.title = stmt->converted_text(1);
      row.created = stmt->real(2);
      row.updated = stmt->real(3);
      row.cwd = normalize_workspace_path(stmt->optional_converted_text(4).value_or(""));
      const auto source = stmt->optional_converted_text(5);
      const bool blank = !source || is_blank(*source);
      // A NULL or blank source becomes "cli", the same default the query uses when the column is
      // missing.
      row.source = blank ? "cli" : *source;
      row.rollout_path = stmt->optional_converted_text(6);
      row.git_branch = stmt->optional_converted_text(7);
      row.thread_source = stmt->optional_converted_text(8);
    }

    SqliteDatabase db;
    std::optional<Statement> stmt;
    bool has_row = false;
    std::string id;
    ThreadRow row;
  };

  std::vector<std::unique_ptr<Cursor>> cursors_;
};

// Nothing happens without a catalog_revision column. Each existing row's revision grows by the
// number of inserts, saturating, and a NULL revision becomes that number: revision 7 with 3
// inserts gives 10.
void scan_catalog_metadata(SqliteDatabase& db, const std::string& path, int64_t inserts, DatabaseChanges& changes,
                           std::vector<std::string>& warnings) {
  const auto columns = db.table_columns("local_thread_catalog_metadata");
  if (!has(columns, "catalog_revision")) return;
  if (!has(columns, "id")) {
    warnings.push_back(fmt::format("{} 的 catalog metadata 缺少 id；已保留 catalog 行但跳过 revision 同步。", path));
    return;
  }
  auto stmt = db.prepare(
      "SELECT CAST(id AS TEXT), catalog_revision FROM local_thread_catalog_metadata ORDER BY CAST(id AS TEXT)");
  bool any = false;
  while (stmt.step()) {
    any = true;
    CatalogMetadataChange change;
    change.id = stmt.converted_text(0);
    change.row_existed = true;
    change.original_revision = stmt.optional_integer(1);
    change.target_revision = change.original_revision ? saturating_add(*change.original_revision, inserts) : inserts;
    changes.catalog_metadata_changes.push_back(std::move(change));
  }
  if (any) return;
  // With id and catalog_revision both present, a size of 2 means no other column, so a new row
  // with id "1" can be planned.
  if (columns.size() == 2) {
    changes.catalog_metadata_changes.push_back(CatalogMetadataChange{"1", false, std::nullopt, inserts});
  } else {
    warnings.push_back(fmt::format("{} 的 catalog metadata 含未知必填字段；已跳过空表初始化。", path));
  }
}

void scan_catalog_sync_state(SqliteDatabase& db, const std::string& path, const std::string& host, double watermark,
                             int64_t last_sequence, DatabaseChanges& changes, std::vector<std::string>& warnings) {
  const auto columns = db.table_columns("local_thread_catalog_sync_state");
  // An absent table has no columns, so no sync state is planned.
  if (columns.empty()) return;
  if (!has(columns, "host_id")) {
    warnings.push_back(fmt::format("{} 的 catalog sync state 缺少 host_id；已跳过同步水位更新。", path));
    return;
  }
  auto exists = db.prepare("SELECT 1 FROM local_thread_catalog_sync_state WHERE CAST(host_id AS TEXT) = ?1 LIMIT 1");
  exists.bind(1, host);
  const bool row_existed = exists.step();
  if (!row_existed) {
    // A row is made only in a table whose every column is one the migration knows how to fill.
    for (const auto& column : columns) {
      bool known = column == "host_id";
      for_each_sync_state_column([&](const auto& listed) { known = known || column == listed.column; });
      if (!known) {
        warnings.push_back(fmt::format("{} 的 catalog sync state 含未知字段；已跳过空行初始化。", path));
        return;
      }
    }
  }
  CatalogSyncStateChange change;
  change.host_id = host;
  change.row_existed = row_existed;
  // What each column of the list that the table has holds now (nothing for a row still to be made).
  for_each_sync_state_column([&](const auto& column) {
    if (!has(columns, column.column)) return;
    // Each listed column the table has gets a field; its original is read by its own query only
    // when the row exists, and stays empty otherwise.
    auto& field = (change.*column.member).emplace();
    if (!row_existed) return;
    // The column name comes from the fixed list of columns.
    auto stmt = db.prepare(fmt::format(
        "SELECT \"{}\" FROM local_thread_catalog_sync_state WHERE CAST(host_id AS TEXT) = ?1 LIMIT 1", column.column));
    stmt.bind(1, host);
    if (!stmt.step()) return;
    // Columns whose original is a double are read as real, all others as integers.
    if constexpr (std::is_same_v<decltype(field.original), std::optional<double>>) {
      field.original = stmt.optional_real(0);
    } else {
      field.original = stmt.optional_integer(0);
    }
  });
  // What the catalog rows just added make of them: the watermark and the sequence move up to them, the
  // first build counts as complete, and the catalog as reconciled now.
  if (auto& field = change.watermark_updated_at) field->target = std::max(field->original.value_or(0.0), watermark);
  if (auto& field = change.initial_build_complete) {
    // 0, 1 or NULL becomes 1, while a value above 1 such as 5 is kept.
    field->target = field->original && *field->original > 1 ? *field->original : int64_t{1};
  }
  if (auto& field = change.observation_sequence) field->target = std::max(field->original.value_or(0), last_sequence);
  if (auto& field = change.last_full_reconciled_at) {
    field->target = std::max(field->original.value_or(0), unix_seconds_now());
  }
  bool differs = false;
  for_each_sync_state_column([&](const auto& column) {
    if (const auto& field = change.*column.member) differs = differs || field->original != field->target;
  });
  // An existing row is planned only when some value changes; a row still to be made is always
  // planned.
  if (!row_existed || differs) changes.catalog_sync_state_changes.push_back(std::move(change));
}

// Plans the missing catalog rows of one database. It needs all thirteen catalog columns and a host
// table with host_id and host_kind, and takes one host of kind 'local', preferring the id 'local'.
// Threads come from all candidates, so a thread stored in any database is added to this one's
// catalog.
void scan_catalog_repair(const fs::path& db_path, const std::string& target, const std::vector<fs::path>& candidates,
                         DatabaseChanges& changes, std::vector<std::string>& warnings) {
  SqliteDatabase db = open_codex_state_readonly(db_path);
  const std::string path = path_text(db_path);
  const auto columns = db.table_columns("local_thread_catalog");
  if (columns.empty()) return;
  for (const char* required :
       {"host_id", "thread_id", "display_title", "source_created_at", "source_updated_at", "cwd", "source_kind",
        "source_detail", "model_provider", "git_branch", "observation_sequence", "missing_candidate",
        "thread_source"}) {
    if (!has(columns, required)) {
      warnings.push_back(fmt::format("{} 的 local_thread_catalog schema 不完整；已跳过缺失行修复。", path));
      return;
    }
  }
  const auto host_columns = db.table_columns("local_thread_catalog_hosts");
  if (!has(host_columns, "host_id") || !has(host_columns, "host_kind")) {
    warnings.push_back(fmt::format("{} 缺少本机 catalog host 信息；已跳过缺失行修复。", path));
    return;
  }
  auto host_stmt = db.prepare(
      "SELECT CAST(host_id AS TEXT) FROM local_thread_catalog_hosts WHERE host_kind = 'local' ORDER BY CASE WHEN "
      "host_id = 'local' THEN 0 ELSE 1 END LIMIT 1");
  if (!host_stmt.step() || host_stmt.is_null(0)) {
    warnings.push_back(fmt::format("{} 没有本机 catalog host；已跳过缺失行修复。", path));
    return;
  }
  const std::string host = host_stmt.converted_text(0);
  auto seq_stmt =
      db.prepare("SELECT COALESCE(MAX(observation_sequence), 0) FROM local_thread_catalog WHERE host_id = ?1");
  seq_stmt.bind(1, host);
  // An empty result or NULL maximum starts the sequence at 0, so the first insert gets 1.
  int64_t sequence = seq_stmt.step() ? seq_stmt.optional_integer(0).value_or(0) : 0;
  auto exists = db.prepare("SELECT 1 FROM local_thread_catalog WHERE host_id = ?1 AND thread_id = ?2 LIMIT 1");
  int64_t inserts = 0;
  double watermark = 0.0;
  ThreadRowMerge threads(candidates);
  std::string id;
  ThreadRow row;
  while (threads.next(id, row)) {
    // The statement is reset before each rebinding so that it runs again for the next thread.
    exists.reset();
    exists.bind(1, host).bind(2, id);
    if (exists.step()) continue;
    // Each insert takes the next sequence number, and the last one is what the sync state
    // receives.
    sequence = saturating_add(sequence, 1);
    CatalogInsertChange insert;
    insert.host_id = host;
    insert.thread_id = id;
    insert.display_title = row.title;
    insert.source_created_at = row.created;
    insert.source_updated_at = row.updated;
    insert.cwd = row.cwd;
    insert.source_kind = row.source;
    insert.source_detail = row.rollout_path;
    insert.model_provider = target;
    insert.git_branch = row.git_branch;
    insert.observation_sequence = sequence;
    insert.thread_source = row.thread_source;
    watermark = std::max(watermark, row.updated);
    ++inserts;
    changes.catalog_inserts.push_back(insert);
  }
  // Without inserts the metadata revision and the sync state stay as they are.
  if (inserts == 0) return;
  scan_catalog_metadata(db, path, inserts, changes, warnings);
  scan_catalog_sync_state(db, path, host, watermark, sequence, changes, warnings);
}

}  // namespace

// Lists the .db, .sqlite and .sqlite3 files of the sqlite directory under the Codex home and of
// the SQLite home, plus state_5.sqlite in either place. That file is checked with is_regular_file,
// which follows links, unlike the directory entries. Duplicates are removed only when the paths
// compare equal after sorting, as when the SQLite home is the Codex home.
std::vector<fs::path> candidate_databases(const CodexLocations& locations) {
  std::vector<fs::path> out;
  add_directory_candidates(locations.codex_home / "sqlite", out);
  if (locations.sqlite_home) add_directory_candidates(*locations.sqlite_home, out);
  std::vector<fs::path> state_files = {locations.codex_home / "state_5.sqlite"};
  if (locations.sqlite_home) state_files.push_back(*locations.sqlite_home / "state_5.sqlite");
  for (const auto& file : state_files) {
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) out.push_back(file);
  }
  std::sort(out.begin(), out.end(), path_less);
  out.erase(std::unique(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) == 0; }),
            out.end());
  return out;
}

// heads is taken by value so that it can be released partway through. Every candidate is opened
// read-only for the provider and thread steps, and the changes spill to store when one is given.
DatabaseScan scan_databases(const std::vector<fs::path>& candidates, const std::string& target,
                            ThreadHeads heads, const std::set<std::string>& projectless_thread_ids,
                            SegmentStore* store) {
  DatabaseScan scan;
  for (const auto& path : candidates) {
    SqliteDatabase db = open_codex_state_readonly(path);
    DatabasePlan plan;
    plan.path = path;
    if (store != nullptr) plan.changes.spill_to(*store);
    scan_provider_rows(db, target, plan.changes);
    scan_thread_repairs(db, heads, projectless_thread_ids, plan.changes);
    scan.databases.push_back(std::move(plan));
  }
  // The heads are not needed any more: freed before the catalog repair reads the thread rows.
  heads = ThreadHeads{};
  std::string first_id;
  ThreadRow first_row;
  // A throwaway merge opens all candidates only to learn whether any thread row exists; when none
  // does, no catalog repair is planned.
  if (!ThreadRowMerge(candidates).next(first_id, first_row)) return scan;
  for (auto& plan : scan.databases) {
    // Each call builds its own merge, so all candidates are read once more for every database.
    scan_catalog_repair(plan.path, target, candidates, plan.changes, scan.warnings);
  }
  return scan;
}

}  // namespace orvane
