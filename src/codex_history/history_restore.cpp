/*
 * Lists the history backups and restores one, undoing a migration only where the Codex data still
 * holds exactly what that migration wrote. restore_codex_history takes the history lock, requires
 * Codex not to run, finishes any interrupted operation, then hands over to restore_locked.
 * restore_locked reads the backup, and check_restore compares each recorded change with the
 * current data. A value still holding the migration's output goes into a RestorePlan, a value
 * already back at its original is dropped, and anything else refuses the whole restore. The plan
 * is recorded in an operation record, written through write_history_changes, and the record is
 * cleared unless the undo itself failed. At start-up, recovery replays a recorded operation by
 * restoring that operation's backup.
 */
#include "codex_history/history_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/file_read.h"
#include "base/path_rules.h"
#include "base/temporary_files.h"
#include "base/text.h"
#include "base/uuid.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/directory_listing.h"
#include "codex_history/history_backup.h"
#include "codex_history/history_db_writes.h"
#include "codex_history/history_paths.h"
#include "codex_history/history_operation_record.h"
#include "codex_history/history_writes.h"
#include "codex_history/interrupted_writes.h"
#include "codex_history/line_reader.h"
#include "codex_history/operation_lock.h"
#include "codex_history/row_locator.h"
#include "codex_history/rollout_rewrite.h"
#include "base/sha256.h"
#include "base/unique_fd.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Whether the text is a UUID in one of its usual spellings (hyphenated, simple, braced, URN).
bool is_uuid_text(const std::string& text) { return parse_uuid(text).has_value(); }

}  // namespace

// Each file with the backup extension in the backup directory is read with the keychain; the
// stable sort puts the latest created_at first and keeps directory order among equal times.
std::vector<CodexHistoryBackupSummary> list_codex_history_backups(const CodexLocations& locations,
                                                                  Keychain& keychain) {
  std::vector<CodexHistoryBackupSummary> summaries;
  for_each_directory_entry(locations.history_backup_dir, [&](const fs::directory_entry& entry) {
    if (entry.path().extension() != std::string(".") + kHistoryBackupExtension) return;
    try {
      summaries.push_back(read_history_backup_summary(entry.path(), keychain));
    } catch (const AppError&) {
      // Not a readable backup of this installation: left out of the list.
    }
  });
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const auto& a, const auto& b) { return a.created_at > b.created_at; });
  return summaries;
}

namespace {

// Two paths count as the same when each lies inside the other, so path_is_inside's own rules
// decide equality.
bool same_path(const fs::path& a, const fs::path& b) { return path_is_inside(a, b) && path_is_inside(b, a); }

// The migration's plan turned round: what still holds the migration's values and goes back.
struct RestorePlan {
  // The files with lines to put back (path, fingerprint and modification time as checked, the lines).
  StoredRollouts rollouts;
  // Only the records (and for repairs and sync state, only the parts) that need writing back.
  std::vector<DatabasePlan> databases;
  // When the file still holds the migrated text.
  std::optional<GlobalStatePlan> global_state;
};

// Re-reads a rollout file named in the backup and keeps only the recorded lines that still hold
// the migrated text; lines back at their original text are dropped, and any other text refuses the
// restore. The whole file's digest and its modification time become the guard that the later write
// checks against.
RolloutPlan check_rollout(const CodexLocations& locations, const RolloutPlan& backup) {
  const fs::path path(backup.path);
  const std::string name = path.filename().string();
  const bool inside =
      path_is_inside(path, locations.codex_home / "sessions") || path_is_inside(path, locations.codex_home / "archived_sessions");
  // The name must start with "rollout-" and end with ".jsonl"; 14 is the length of those two parts
  // together (8 + 6).
  if (!inside || !path.has_parent_path() || !name.starts_with("rollout-") || !name.ends_with(".jsonl") ||
      name.size() < 14) {
    throw message_error("备份包含不受支持的 Codex 会话路径");
  }
  // One descriptor serves both the timestamp and the reading, so both come from the same open
  // file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw FileError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError(errno, path);
  RolloutPlan restore;
  restore.path = path;
  restore.modified = FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  LineReader reader(fd.get());
  Sha256Stream digest;
  std::string line;
  size_t next = 0;
  // Every line feeds the file digest, recorded or not. The recorded changes must be sorted by
  // index, since next only moves forward when the current line's index matches; several changes
  // with the same index are all checked against that one line.
  for (uint64_t index = 0; reader.next(line); ++index) {
    digest.update(line);
    while (next < backup.lines.size() && backup.lines[next].index == index) {
      const auto& change = backup.lines[next];
      const std::string line_digest = sha256_hex(line);
      // A line whose digest equals migrated_digest goes back; one equal to original_digest is
      // already restored and is skipped; any third digest means the line was edited after the
      // migration.
      if (line_digest == change.migrated_digest) {
        restore.lines.push_back(change);
      } else if (line_digest != change.original_digest) {
        throw message_error(fmt::format("{} 的 session_meta 在迁移后被再次修改，已拒绝覆盖",
                                        display_relative_to_parent(path, locations.codex_home)));
      }
      ++next;
    }
  }
  // Recorded changes left unvisited mean the file now has fewer lines than their indexes: changes
  // at indexes 3 and 7 in a 5-line file stop next at 1.
  if (next < backup.lines.size()) throw message_error("会话文件行数已变化，无法精确恢复");
  restore.fingerprint = digest.finish_hex();
  return restore;
}

// Accepts state_5.sqlite directly in the Codex home or in the sqlite home, or any path inside the
// Codex home's sqlite folder or inside the sqlite home; every other database path in the backup is
// refused.
bool database_path_allowed(const CodexLocations& locations, const fs::path& path) {
  if (same_path(path, locations.codex_home / "state_5.sqlite")) return true;
  if (path_is_inside(path, locations.codex_home / "sqlite")) return true;
  if (locations.sqlite_home) {
    if (same_path(path, *locations.sqlite_home / "state_5.sqlite")) return true;
    if (path_is_inside(path, *locations.sqlite_home)) return true;
  }
  return false;
}

// An absent optional maps to an empty SqlValue, so a recorded "no value" is compared as a NULL
// column.
SqlValue optional_value(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue optional_value(const std::optional<int64_t>& v) { return v ? SqlValue(*v) : SqlValue(); }
SqlValue optional_value(const std::optional<double>& v) { return v ? SqlValue(*v) : SqlValue(); }

// For each provider change, reads the row's current provider. Still the original means nothing to
// do, still the target means the row goes into out, and anything else refuses.
void check_provider_rows(SqliteDatabase& db, DatabaseBackup& backup, DatabaseChanges& out) {
  RowLocators locators(db);
  for (const auto& row : backup.changes.rows) {
    // Table and key column come from the backup and are put into the SQL text below, so they pass
    // check_row_change_key first.
    check_row_change_key(row.table, row.key_column);
    // The first row that carries the key, as "... LIMIT 1" would find it, without a scan per key.
    const RowTarget target = row_target(&locators.get(row.table, row.key_column, row.host_id.has_value()), row.key,
                                        row.host_id);
    // The guard compares the key (and host_id when recorded) as text, so a row found by rowid must
    // also still carry the key; ?9 keeps the rowid apart from ?1 and ?2.
    const std::string guard = fmt::format("CAST(\"{}\" AS TEXT) = ?1{}", row.key_column,
                                          row.host_id ? " AND CAST(host_id AS TEXT) = ?2" : "");
    // COALESCE turns a NULL provider into an empty string before it is compared with the recorded
    // providers.
    auto stmt = db.prepare(fmt::format("SELECT COALESCE(model_provider, '') FROM \"{}\" WHERE {}{} LIMIT 1", row.table,
                                       target.kind == RowTarget::Kind::Rowid ? "rowid = ?9 AND " : "", guard));
    stmt.bind(1, row.key);
    if (row.host_id) stmt.bind(2, *row.host_id);
    if (target.kind == RowTarget::Kind::Rowid) stmt.bind(9, target.rowid);
    // A Nothing target means the locator found no row with this key, which is treated like a query
    // that returns no row.
    if (target.kind == RowTarget::Kind::Nothing || !stmt.step()) {
      throw message_error(fmt::format("SQLite 中已找不到会话 {}，无法精确恢复", row.key));
    }
    const std::string current = stmt.converted_text(0);
    if (current == row.original_provider) continue;
    if (current != row.target_provider) {
      throw message_error(fmt::format("SQLite 会话 {} 的 provider 已被其他操作改为 {}，已拒绝覆盖", row.key, current));
    }
    out.rows.push_back(row);
  }
}

// One scan of threads serves all repairs; a missing has_user_event or cwd column is read as NULL.
void check_thread_repairs(SqliteDatabase& db, const DatabaseBackup& backup, DatabaseChanges& out) {
  if (backup.changes.metadata_repairs.empty()) return;
  const auto columns = db.table_columns("threads");
  // The first row of each id, as "... WHERE CAST(id AS TEXT) = ?1 LIMIT 1" finds it, from one scan.
  std::map<std::string, std::pair<SqlValue, SqlValue>> current;
  auto scan = db.prepare(fmt::format("SELECT CAST(id AS TEXT), {}, {} FROM threads",
                                     columns.count("has_user_event") ? "has_user_event" : "NULL",
                                     columns.count("cwd") ? "cwd" : "NULL"));
  while (scan.step()) {
    // Rows with a NULL id cannot match any recorded thread id and are skipped.
    if (scan.is_null(0)) continue;
    current.try_emplace(scan.converted_text(0), scan.value(1), scan.value(2));
  }
  for (const auto& repair : backup.changes.metadata_repairs) {
    const auto found = current.find(repair.thread_id);
    if (found == current.end()) {
      throw message_error(fmt::format("SQLite 中已找不到会话 {}，无法精确恢复", repair.thread_id));
    }
    const SqlValue& event = found->second.first;
    const SqlValue& cwd = found->second.second;
    // The plan starts with the original values and no targets; a target is copied only for a field
    // whose column still holds it. For example, with original cwd /a and target /b, a current /a
    // leaves cwd unplanned, while a current /c refuses.
    ThreadMetadataChange planned{repair.thread_id, repair.original_has_user_event, std::nullopt, repair.original_cwd,
                                 std::nullopt};
    if (repair.target_has_user_event) {
      if (sql_values_equal(event, optional_value(repair.target_has_user_event))) {
        planned.target_has_user_event = repair.target_has_user_event;
      } else if (!sql_values_equal(event, optional_value(repair.original_has_user_event))) {
        throw message_error(fmt::format("SQLite 会话 {} 的用户事件状态已被其他操作修改，已拒绝覆盖", repair.thread_id));
      }
    }
    if (repair.target_cwd) {
      if (sql_values_equal(cwd, optional_value(repair.target_cwd))) {
        planned.target_cwd = repair.target_cwd;
      } else if (!sql_values_equal(cwd, optional_value(repair.original_cwd))) {
        throw message_error(fmt::format("SQLite 会话 {} 的工作目录已被其他操作修改，已拒绝覆盖", repair.thread_id));
      }
    }
    // A repair with neither field to revert is dropped entirely.
    if (planned.target_has_user_event || planned.target_cwd) out.metadata_repairs.push_back(std::move(planned));
  }
}

// Rows the migration inserted are deleted by the restore only while all twelve selected columns
// still equal what was inserted; a row that is already gone needs nothing.
void check_catalog_inserts(SqliteDatabase& db, DatabaseBackup& backup, DatabaseChanges& out) {
  if (backup.changes.catalog_inserts.empty()) return;
  auto stmt = db.prepare(
      "SELECT host_id, thread_id, display_title, source_created_at, source_updated_at, cwd, source_kind, "
      "source_detail, model_provider, git_branch, observation_sequence, thread_source FROM local_thread_catalog "
      "WHERE host_id = ?1 AND thread_id = ?2 LIMIT 1");
  for (const auto& insert : backup.changes.catalog_inserts) {
    // One prepared statement is reused; reset rewinds it before each new pair of keys is bound.
    stmt.reset();
    stmt.bind(1, insert.host_id).bind(2, insert.thread_id);
    if (!stmt.step()) continue;  // already gone: nothing to delete
    const SqlValue expected[] = {insert.host_id,       insert.thread_id,         insert.display_title,
                                 insert.source_created_at, insert.source_updated_at, insert.cwd,
                                 insert.source_kind,   optional_value(insert.source_detail), insert.model_provider,
                                 optional_value(insert.git_branch), insert.observation_sequence,
                                 optional_value(insert.thread_source)};
    // 12 is the number of columns in the SELECT and of entries in expected, matched by position.
    for (int i = 0; i < 12; ++i) {
      if (!sql_values_equal(stmt.value(i), expected[i])) {
        throw message_error(fmt::format("SQLite catalog 会话 {} 在迁移后已被修改，已拒绝删除", insert.thread_id));
      }
    }
    out.catalog_inserts.push_back(insert);
  }
}

// There are two cases, chosen by row_existed. A row the migration created is planned for removal
// only while it still holds target_revision, and needs nothing if it is already gone. A row that
// existed must still be there, and is planned only when it holds target_revision rather than
// original_revision.
void check_catalog_metadata(SqliteDatabase& db, const DatabaseBackup& backup, DatabaseChanges& out) {
  for (const auto& change : backup.changes.catalog_metadata_changes) {
    auto stmt =
        db.prepare("SELECT catalog_revision FROM local_thread_catalog_metadata WHERE CAST(id AS TEXT) = ?1 LIMIT 1");
    stmt.bind(1, change.id);
    if (!stmt.step()) {
      if (change.row_existed) throw message_error("SQLite catalog revision 行在迁移后丢失，无法精确恢复");
      continue;
    }
    const SqlValue current = stmt.value(0);
    if (!change.row_existed) {
      if (!sql_values_equal(current, SqlValue(change.target_revision))) {
        throw message_error("SQLite catalog revision 初始化行已被其他操作修改，已拒绝删除");
      }
      out.catalog_metadata_changes.push_back(change);
      continue;
    }
    if (sql_values_equal(current, optional_value(change.original_revision))) continue;
    if (!sql_values_equal(current, SqlValue(change.target_revision))) {
      throw message_error("SQLite catalog revision 在迁移后已被其他操作修改，已拒绝覆盖");
    }
    out.catalog_metadata_changes.push_back(change);
  }
}

// Every recorded column of a change is first checked against the table's current columns, so a
// dropped or renamed column refuses before any value is read.
void check_sync_state(SqliteDatabase& db, const DatabaseBackup& backup, DatabaseChanges& out) {
  if (backup.changes.catalog_sync_state_changes.empty()) return;
  const auto columns = db.table_columns("local_thread_catalog_sync_state");
  for (const auto& change : backup.changes.catalog_sync_state_changes) {
    const std::vector<RecordedField> fields = sync_state_fields(change);
    for (const auto& field : fields) {
      if (!columns.count(field.column)) throw message_error("SQLite catalog sync state schema 已变化，无法精确恢复");
    }
    // The row, one recorded column at a time (the names come from the fixed list of columns).
    const auto current = [&](const char* column) -> std::optional<SqlValue> {
      auto stmt = db.prepare(fmt::format(
          "SELECT \"{}\" FROM local_thread_catalog_sync_state WHERE CAST(host_id AS TEXT) = ?1 LIMIT 1", column));
      stmt.bind(1, change.host_id);
      if (!stmt.step()) return std::nullopt;
      return stmt.value(0);
    };
    auto exists = db.prepare("SELECT 1 FROM local_thread_catalog_sync_state WHERE CAST(host_id AS TEXT) = ?1 LIMIT 1");
    exists.bind(1, change.host_id);
    const bool row_exists = exists.step();
    if (!change.row_existed) {
      if (!row_exists) continue;
      for (const auto& field : fields) {
        // row_exists was just found true, so current() returns a value here; a created row is
        // planned for deletion only while every recorded field still holds its target.
        if (!sql_values_equal(*current(field.column), field.target)) {
          throw message_error("SQLite catalog sync state 初始化行已被其他操作修改，已拒绝删除");
        }
      }
      out.catalog_sync_state_changes.push_back(change);
      continue;
    }
    if (!row_exists) throw message_error("SQLite catalog sync state 行在迁移后丢失，无法精确恢复");
    // Only the columns that still hold what the migration wrote are put back.
    CatalogSyncStateChange planned;
    planned.host_id = change.host_id;
    planned.row_existed = true;
    bool any = false;
    // Columns are visited through member pointers. A column without a recorded pair is skipped,
    // one back at its original is skipped, and one holding the target is copied into planned.
    for_each_sync_state_column([&](const auto& column) {
      const auto& recorded = change.*column.member;
      if (!recorded) return;
      const SqlValue value = *current(column.column);
      if (sql_values_equal(value, optional_value(recorded->original))) return;
      if (!sql_values_equal(value, optional_value(recorded->target))) {
        throw message_error(
            fmt::format("SQLite catalog sync state 字段 {} 已被其他操作修改，已拒绝覆盖", column.column));
      }
      planned.*column.member = recorded;
      any = true;
    });
    // A row whose recorded columns are all back at their originals is not planned at all.
    if (any) out.catalog_sync_state_changes.push_back(std::move(planned));
  }
}

DatabasePlan check_database(const CodexLocations& locations, DatabaseBackup& backup, SegmentStore& store) {
  const fs::path path(backup.path);
  if (!database_path_allowed(locations, path)) throw message_error("备份包含不受支持的 Codex 数据库路径");
  // Runs before the database is opened, so the checks read the file as it is afterwards.
  roll_back_interrupted_write(path);
  SqliteDatabase db = open_codex_state_readonly(path);
  DatabasePlan restore{path, {}};
  // restore.changes is tied to the same store before the checks below append to it.
  restore.changes.spill_to(store);
  check_provider_rows(db, backup, restore.changes);
  check_thread_repairs(db, backup, restore.changes);
  check_catalog_inserts(db, backup, restore.changes);
  check_catalog_metadata(db, backup, restore.changes);
  check_sync_state(db, backup, restore.changes);
  return restore;
}

RestorePlan check_restore(const CodexLocations& locations, HistoryBackupManifest& manifest,
                          const StoredRollouts& rollouts, SegmentStore& store) {
  RestorePlan plan;
  for (size_t i = 0; i < rollouts.size(); ++i) {
    const RolloutPlan restore = check_rollout(locations, rollouts.get(i, store));
    // Rollouts with no line left to revert are not added to the plan.
    if (!restore.lines.empty()) plan.rollouts.add(restore, store);
  }
  // The records that need writing back move into the plan; the rest are dropped with the backup's
  // copy, so that the records of a large history are held once.
  for (auto& database : manifest.databases) {
    plan.databases.push_back(check_database(locations, database, store));
    database.changes = DatabaseChanges{};
  }
  if (manifest.global_state) {
    const fs::path path(manifest.global_state->path);
    // Only the Codex home's .codex-global-state.json is accepted as the global state path.
    if (!same_path(path, locations.codex_home / ".codex-global-state.json")) {
      throw message_error("会话备份包含不受支持的 Codex 全局状态路径");
    }
    // Reading is capped at kToolFileMaxBytes. If the text equals the migrated text, it is planned
    // with its modification time as the write's guard; if it equals the original, there is nothing
    // to do; anything else refuses.
    const std::string current = read_whole_file(path, kToolFileMaxBytes);
    if (current == manifest.global_state->migrated_text) {
      plan.global_state = GlobalStatePlan{path, manifest.global_state->original_text, current, file_modified_time(path)};
    } else if (current != manifest.global_state->original_text) {
      throw message_error("Codex 全局工作区状态在迁移后已被修改，已拒绝覆盖");
    }
  }
  return plan;
}

// The restore's direction: migrated texts and providers back to the original ones, each guarded by
// what the checks found; its undo makes the migration's changes again.
constexpr HistoryWriteSteps kRestoreSteps{RewriteDirection::Revert, "在恢复前发生变化", "在恢复前发生变化",
                                          "Codex 全局工作区状态在迁移后已被修改，已拒绝覆盖",
                                          "Codex 全局工作区状态在恢复后已被修改，已拒绝覆盖"};
// A missing message in kRestoreSteps becomes a build error here, rather than failing the assert in
// write_history_changes at run time.
static_assert(kRestoreSteps.complete());

}  // namespace

namespace {

// Totals taken from HistoryWriteResult for the caller's result.
struct RestoreCounts {
  uint64_t files = 0;
  uint64_t lines = 0;
  uint64_t rows = 0;
  bool global_state = false;
};

// A restore that stopped before it wrote anything because the data no longer holds what the backup
// expects (or the backup does not fit this Codex home): retrying cannot change that.
struct RestoreRefused {
  // Carries the check's message error, so callers can tell a refusal from a disk or keychain
  // failure, which propagates as itself.
  AppError error;
};

// The restore once the history lock is held and Codex is known not to run: reads the backup, checks
// everything, records itself, writes, and on a failed write puts back what it wrote.
RestoreCounts restore_locked(const CodexLocations& locations, const std::string& backup_id, Keychain& keychain,
                             FileOperations& ops) {
  // The line texts of the backup wait on disk, not in memory, until they are written back.
  SegmentStore store(locations.history_backup_dir);
  StoredRollouts rollouts;
  HistoryBackupManifest manifest =
      read_stored_history_backup(history_backup_path(locations, backup_id), keychain, store, rollouts);
  RestorePlan plan;
  try {
    // Only a version 1 manifest whose id matches is restored. This check and every check failure
    // raise message errors, which become RestoreRefused; other AppError kinds and errors from
    // reading the backup pass through unchanged.
    if (manifest.id != backup_id || manifest.version != 1) throw message_error("会话备份元数据不匹配");
    plan = check_restore(locations, manifest, rollouts, store);
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::Message) throw RestoreRefused{e};
    throw;
  }
  // The plan keeps the rollouts it needs, so the backup's list is dropped before writing.
  rollouts = StoredRollouts{};

  // The record always lists the backup directory and the Codex home, plus each distinct parent
  // folder of a rollout to be written.
  HistoryOperationRecord record{"restore", backup_id, {locations.history_backup_dir, locations.codex_home}};
  for (size_t i = 0; i < plan.rollouts.size(); ++i) {
    const fs::path folder = plan.rollouts.get(i, store).path.parent_path();
    if (std::find(record.folders.begin(), record.folders.end(), folder) == record.folders.end()) {
      record.folders.push_back(folder);
    }
  }
  // Stale temporaries are cleared in every listed folder. The record then goes to disk before any
  // data write, so a process that dies mid-write leaves it behind for the next start.
  for (const auto& folder : record.folders) remove_stale_temporaries(folder);
  write_history_operation_record(locations, record, ops);

  const HistoryWriteResult written =
      write_history_changes(kRestoreSteps, plan.rollouts, plan.databases, plan.global_state, store, ops);
  if (written.failure) {
    // Fully undone: the data is as it was before the restore, so the record is cleared before the
    // error is raised.
    if (written.undo_failures.empty()) {
      clear_history_operation_record(locations, ops);
      throw message_error(fmt::format("恢复会话备份失败，已回到恢复前状态：{}", *written.failure));
    }
    // The record stays: the next start finishes this restore.
    throw message_error(
        fmt::format("恢复会话备份失败，回滚也未完整完成：{}；{}", *written.failure, join(written.undo_failures, "；")));
  }
  clear_history_operation_record(locations, ops);
  return {written.files, written.lines, written.rows, written.global_state};
}

}  // namespace

// The record's backup is restored whether the interrupted operation was a restore or a migration;
// only the message wording differs.
HistoryRecovery recover_interrupted_history_operation_locked(const CodexLocations& locations, Keychain& keychain,
                                                             std::chrono::system_clock::time_point older_than, FileOperations& ops) {
  remove_stale_temporaries(locations.history_backup_dir, older_than);
  const std::optional<HistoryOperationRecord> record = read_history_operation_record(locations);
  if (!record) return {HistoryRecovery::Outcome::Nothing, {}};
  // Only temporaries older than older_than are removed from the operation's folders.
  for (const auto& folder : record->folders) remove_stale_temporaries(folder, older_than);
  const char* what = record->operation == "restore" ? "会话恢复" : "会话迁移";
  try {
    restore_locked(locations, record->backup_id, keychain, ops);
  } catch (const RestoreRefused& refused) {
    clear_history_operation_record(locations, ops);
    return {HistoryRecovery::Outcome::Refused,
            fmt::format("上次中断的{}无法自动从备份 {} 恢复：{}；备份仍保留在会话备份列表中", what, record->backup_id,
                        refused.error.display())};
  } catch (const std::exception& e) {
    return {HistoryRecovery::Outcome::Postponed,
            fmt::format("上次中断的{}暂时无法从备份 {} 恢复：{}", what, record->backup_id, failure_display_text(e))};
  }
  return {HistoryRecovery::Outcome::Recovered,
          fmt::format("上次中断的{}已从备份 {} 恢复到迁移前的状态", what, record->backup_id)};
}

HistoryRecovery recover_interrupted_history_operation(const CodexLocations& locations, Keychain& keychain,
                                                      const CodexRunningCheck& codex_running,
                                                      std::chrono::system_clock::time_point older_than, FileOperations& ops) {
  std::error_code ec;
  // The record's presence is checked without the lock, so a start with nothing to recover neither
  // takes the lock nor asks whether Codex runs; an error from exists counts as no record.
  if (!std::filesystem::exists(history_operation_record_path(locations), ec)) {
    remove_stale_temporaries(locations.history_backup_dir, older_than);
    return {HistoryRecovery::Outcome::Nothing, {}};
  }
  // The lock lives in the optional until this function returns, so the locked recovery below runs
  // while it is held.
  std::optional<OperationLock> lock;
  try {
    lock.emplace(acquire_history_migration_lock(locations.codex_home));
    // Inside the same try as the lock, so a busy lock or a running Codex reported as an AppError
    // postpones the recovery instead of failing it.
    codex_running_error(codex_running, "恢复");
  } catch (const AppError& e) {
    return {HistoryRecovery::Outcome::Postponed, fmt::format("上次中断的会话迁移暂未处理：{}", e.display())};
  }
  return recover_interrupted_history_operation_locked(locations, keychain, older_than, ops);
}

void finish_interrupted_history_operation(const CodexLocations& locations, Keychain& keychain, FileOperations& ops) {
  // Files changed before this process started count as stale. Refused and Recovered both let the
  // caller go on; only Postponed stops it.
  const HistoryRecovery recovery = recover_interrupted_history_operation_locked(locations, keychain, process_start_time(), ops);
  if (recovery.outcome == HistoryRecovery::Outcome::Postponed) throw message_error(recovery.text);
}

HistoryRestoreResult restore_codex_history(const CodexLocations& locations, const std::string& backup_id,
                                           Keychain& keychain, const CodexRunningCheck& codex_running,
                                           FileOperations& ops) {
  // The id must parse as a UUID before it is used to build the backup's path.
  if (!is_uuid_text(backup_id)) throw message_error("会话备份 ID 无效");
  OperationLock lock = acquire_history_migration_lock(locations.codex_home);
  codex_running_error(codex_running, "恢复");
  // Runs after the lock and the Codex check, and before this backup is read, so the restore never
  // starts on top of a half-done operation.
  finish_interrupted_history_operation(locations, keychain, ops);
  RestoreCounts counts;
  try {
    counts = restore_locked(locations, backup_id, keychain, ops);
  } catch (const RestoreRefused& refused) {
    // A refusal reaches the caller as its original AppError.
    throw refused.error;
  }
  lock.release();
  return {backup_id, counts.files, counts.lines, counts.rows, counts.global_state};
}

}  // namespace orvane
