#include "codex_history/history_migration.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/temporary_files.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/database_scan.h"
#include "codex_history/history_backup.h"
#include "codex_history/history_db_writes.h"
#include "codex_history/history_operation_record.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "codex_history/interrupted_writes.h"
#include "codex_history/operation_lock.h"
#include "codex_history/rollout_rewrite.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

struct RewrittenRollout {
  size_t index;           // in the plan's rollouts
  StoredText new_digest;  // in the store, like the rest of the file's record
};

HistoryMigrationResult migration_result(const HistoryMigrationPlan& plan,
                                        const std::optional<CodexHistoryBackupSummary>& backup) {
  HistoryMigrationResult result;
  result.target_provider = plan.target_provider;
  if (backup) {
    result.changed_session_files = plan.session_files_to_change;
    result.changed_session_meta_records = plan.session_meta_records_to_change;
    result.changed_sqlite_rows = plan.sqlite_rows_to_change;
    result.changed_global_state = plan.global_state.has_value();
  }
  result.backup = backup;
  result.warnings = plan.warnings;
  return result;
}

// What a failed migration has to undo.
struct WrittenSoFar {
  std::vector<RewrittenRollout> rollouts;
  std::vector<const DatabasePlan*> databases;
  bool global_state = false;
};

void write_changes(const HistoryMigrationPlan& plan, SegmentStore& store, WrittenSoFar& written, FileOperations& ops) {
  for (size_t i = 0; i < plan.rollouts.size(); ++i) {
    const RolloutPlan rollout = plan.rollouts.get(i, store);
    std::string digest;
    try {
      digest = apply_session_line_changes(rollout.path, rollout.lines, RewriteDirection::Migrate, store,
                                          rollout.fingerprint, std::nullopt, rollout.modified, ops);
    } catch (const ReplacedWithoutFolderSync& replaced) {
      written.rollouts.push_back({i, store.put(replaced.new_digest)});
      throw;
    }
    written.rollouts.push_back({i, store.put(digest)});
  }
  for (const auto& database : plan.databases) {
    if (database.changes.counted_rows() == 0) continue;
    SqliteDatabase db = open_codex_state_readwrite(database.path);
    SqliteTransaction transaction(db);
    apply_database_changes(db, database.changes);
    transaction.commit();
    written.databases.push_back(&database);
  }
  if (plan.global_state) {
    const auto& global = *plan.global_state;
    try {
      write_global_state_guarded(global.path, global.original_text, global.migrated_text, global.modified,
                                 "Codex 全局工作区状态在预览后发生变化，请重新扫描", ops);
    } catch (const ReplacedWithoutFolderSync&) {
      written.global_state = true;
      throw;
    }
    written.global_state = true;
  }
}

// Puts back what was written, last first; returns the texts of the undo's own failures.
std::vector<std::string> roll_back(const HistoryMigrationPlan& plan, SegmentStore& store, const WrittenSoFar& written,
                                   FileOperations& ops) {
  std::vector<std::string> failures;
  if (written.global_state) {
    const auto& global = *plan.global_state;
    try {
      write_global_state_guarded(global.path, global.migrated_text, global.original_text, global.modified,
                                 "Codex 全局工作区状态在迁移后已被修改，已拒绝覆盖", ops);
    } catch (const std::exception& e) {
      failures.push_back(failure_display_text(e));
    }
  }
  for (auto it = written.databases.rbegin(); it != written.databases.rend(); ++it) {
    try {
      SqliteDatabase db = open_codex_state_readwrite((*it)->path);
      SqliteTransaction transaction(db);
      rollback_database_changes(db, (*it)->changes);
      transaction.commit();
    } catch (const std::exception& e) {
      failures.push_back(failure_display_text(e));
    }
  }
  for (auto it = written.rollouts.rbegin(); it != written.rollouts.rend(); ++it) {
    try {
      const RolloutPlan rollout = plan.rollouts.get(it->index, store);
      apply_session_line_changes(rollout.path, rollout.lines, RewriteDirection::Revert, store,
                                 store.get(it->new_digest), rollout.fingerprint, rollout.modified, ops);
    } catch (const std::exception& e) {
      failures.push_back(failure_display_text(e));
    }
  }
  return failures;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The record of the migration under way, with every folder it writes into.
HistoryOperationRecord migration_record(const CodexLocations& locations, const HistoryMigrationPlan& plan,
                                        SegmentStore& store, const std::string& backup_id) {
  HistoryOperationRecord record{"migrate", backup_id, {locations.history_backup_dir, locations.codex_home}};
  for (size_t i = 0; i < plan.rollouts.size(); ++i) {
    const fs::path folder = plan.rollouts.get(i, store).path.parent_path();
    if (std::find(record.folders.begin(), record.folders.end(), folder) == record.folders.end()) {
      record.folders.push_back(folder);
    }
  }
  if (plan.global_state) record.folders.push_back(plan.global_state->path.parent_path());
  return record;
}

}  // namespace

HistoryMigrationResult apply_history_migration(const CodexLocations& locations, const HistoryMigrationRequest& request,
                                               Keychain& keychain, const CodexRunningCheck& codex_running,
                                               FileOperations& ops) {
  require_custom_target(request.target_provider);
  OperationLock lock = acquire_history_migration_lock(locations.codex_home);
  codex_running_error(codex_running, "执行迁移");
  roll_back_interrupted_writes(candidate_databases(locations));
  finish_interrupted_history_operation(locations, keychain, ops);
  // The original texts of the lines to rewrite wait on disk, not in memory, for the backup and the
  // rollback.
  SegmentStore store(locations.history_backup_dir);
  const HistoryMigrationPlan plan = build_history_plan(locations, request.target_provider, &store);
  if (plan.snapshot_token != request.snapshot_token) {
    throw message_error("Codex 会话数据在预览后发生变化；为避免覆盖新对话，请重新扫描并确认");
  }
  if (!plan.skipped_locked_files.empty()) {
    throw message_error("仍有被占用的 Codex 会话文件；请完全退出 Codex 后重新扫描");
  }
  if (plan.source_providers.size() >= 2 && !request.acknowledge_migration_risks) {
    throw message_error("检测到多个原 provider；必须先确认本次会把全部来源统一到同一目标，且不能按登录账号拆分");
  }
  if (plan.encrypted_content_files != 0 && !request.acknowledge_migration_risks) {
    throw message_error("必须先确认 encrypted_content 的跨 provider 续聊风险");
  }
  if (plan.nothing_to_change()) return migration_result(plan, std::nullopt);

  const HistoryBackupManifest manifest = manifest_header_from_plan(plan);
  const CodexHistoryBackupSummary summary = write_plan_backup(locations, manifest, plan, store, keychain, ops);
  const HistoryOperationRecord record = migration_record(locations, plan, store, manifest.id);
  for (const auto& folder : record.folders) remove_stale_temporaries(folder);
  write_history_operation_record(locations, record, ops);

  WrittenSoFar written;
  try {
    write_changes(plan, store, written, ops);
  } catch (const std::exception& failure) {
    const auto undo_failures = roll_back(plan, store, written, ops);
    if (undo_failures.empty()) {
      clear_history_operation_record(locations, ops);
      throw message_error(fmt::format("会话迁移失败，已恢复写入前状态：{}", failure_display_text(failure)));
    }
    // The record stays: the next start restores the backup.
    throw message_error(fmt::format("会话迁移失败，自动恢复也未完整完成：{}；{}。请保留备份 {} 并停止继续切换",
                                    failure_display_text(failure), join(undo_failures, "；"), manifest.id));
  }
  clear_history_operation_record(locations, ops);
  lock.release();
  return migration_result(plan, summary);
}

}  // namespace orvane
