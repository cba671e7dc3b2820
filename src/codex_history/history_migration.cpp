#include "codex_history/history_migration.h"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/temporary_files.h"
#include "base/text.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/database_scan.h"
#include "codex_history/history_backup.h"
#include "codex_history/history_operation_record.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "codex_history/history_writes.h"
#include "codex_history/interrupted_writes.h"
#include "codex_history/operation_lock.h"
#include "codex_history/rollout_rewrite.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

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

// The migration's direction: original texts and providers to migrated ones, each guarded by what the
// preview read; its undo writes them back where the data still holds what the migration wrote.
constexpr HistoryWriteSteps kMigrationSteps{RewriteDirection::Migrate, "在预览后发生变化", "在恢复前发生变化",
                                            "Codex 全局工作区状态在预览后发生变化，请重新扫描",
                                            "Codex 全局工作区状态在迁移后已被修改，已拒绝覆盖"};
static_assert(kMigrationSteps.complete());

// The scan records catalog metadata and sync-state changes for a database only together with the
// catalog rows it inserts there (the revision and the watermark follow those rows), so in a migration
// plan a database has something to write exactly when it has counted rows. The plan's totals
// (`nothing_to_change`) and the backup (which keeps the databases with counted rows) ask for counted
// rows; the shared write walk asks for any change, as a restore must (Codex may have deleted the
// inserted rows, leaving only the metadata to put back). They agree on a migration because of this.
[[maybe_unused]] bool databases_with_changes_have_counted_rows(const HistoryMigrationPlan& plan) {
  return std::all_of(plan.databases.begin(), plan.databases.end(), [](const DatabasePlan& database) {
    return database.changes.has_changes() == (database.changes.counted_rows() != 0);
  });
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
  assert(databases_with_changes_have_counted_rows(plan));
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

  const HistoryWriteResult written = write_history_changes(kMigrationSteps, plan.rollouts, plan.databases,
                                                           plan.global_state, store, ops);
  if (written.failure) {
    if (written.undo_failures.empty()) {
      clear_history_operation_record(locations, ops);
      throw message_error(fmt::format("会话迁移失败，已恢复写入前状态：{}", *written.failure));
    }
    // The record stays: the next start restores the backup.
    throw message_error(fmt::format("会话迁移失败，自动恢复也未完整完成：{}；{}。请保留备份 {} 并停止继续切换",
                                    *written.failure, join(written.undo_failures, "；"), manifest.id));
  }
  clear_history_operation_record(locations, ops);
  lock.release();
  return migration_result(plan, summary);
}

}  // namespace orvane
