/*
 * Builds the migration plan from one pass over the rollouts, the global state file and the
 * candidate databases, then folds their results into per-provider counts, warnings and the
 * snapshot token. One SnapshotTokenHash is fed by the rollout scan and finished at the end with
 * the plan's database changes, global state plan and skipped files. Without a caller's store, and
 * with at least one database to scan, the plan creates its own store in the temporary directory
 * for the databases' per-thread records.
 */
#include "codex_history/history_plan.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "codex_history/database_scan.h"
#include "codex_history/global_state_scan.h"
#include "codex_history/rollout_scan.h"
#include "codex_history/snapshot_token.h"

namespace orvane {

namespace fs = std::filesystem;

void require_custom_target(const std::string& target) {
  if (target != kHistoryTargetProvider) throw message_error("会话迁移目标只允许 custom");
}

HistoryMigrationPlan build_history_plan(const CodexLocations& locations, const std::string& target,
                                        SegmentStore* store) {
  require_custom_target(target);
  HistoryMigrationPlan plan;
  plan.target_provider = target;

  SnapshotTokenHash token(target);
  RolloutScan rollouts = scan_rollouts(locations.codex_home, target, token, store);
  GlobalStateScan global = scan_global_state(locations.codex_home);
  const auto candidates = candidate_databases(locations);
  // A failed temp_directory_path (ec set) or an AppError from the store leaves own_store empty,
  // and scan_databases is then given nullptr.
  if (store == nullptr && !candidates.empty()) {
    try {
      std::error_code ec;
      const fs::path temp = fs::temp_directory_path(ec);
      if (!ec) plan.own_store = std::make_shared<SegmentStore>(temp);
    } catch (const AppError&) {
      // No usable temporary directory: the preview keeps the records in memory instead.
    }
  }
  // The rollout heads are moved into the database scan, so rollouts.heads must not be read after
  // this call.
  DatabaseScan databases = scan_databases(candidates, target, std::move(rollouts.heads),
                                          global.projectless_thread_ids, store != nullptr ? store : plan.own_store.get());

  std::map<std::string, ProviderHistoryCount> providers;
  // operator[] creates a provider's entry on first use; the std::map keeps them in name order,
  // which becomes the order of source_providers.
  const auto count_for = [&](const std::string& name) -> ProviderHistoryCount& {
    auto& entry = providers[name];
    entry.provider = name;
    return entry;
  };
  plan.session_meta_records_to_change = rollouts.lines_to_change;
  for (const auto& [name, lines] : rollouts.lines_by_provider) count_for(name).session_meta_records = lines;
  for (const auto& database : databases.databases) {
    // counted_rows also includes thread repairs and catalog inserts, while the per-provider counts
    // below take only row changes, so the two totals can differ.
    plan.sqlite_rows_to_change += database.changes.counted_rows();
    for (const auto& row : database.changes.rows) {
      // An empty original provider text is counted under kMissingProvider.
      ++count_for(row.original_provider.empty() ? kMissingProvider : row.original_provider).sqlite_rows;
    }
  }
  for (auto& [name, count] : providers) plan.source_providers.push_back(std::move(count));

  plan.session_files_scanned = rollouts.files_scanned;
  plan.session_files_to_change = rollouts.files_to_change;
  plan.sqlite_databases_scanned = candidates.size();
  plan.encrypted_content_files = rollouts.encrypted_content_files;
  plan.skipped_locked_files = std::move(rollouts.skipped_locked_files);
  plan.rollouts = std::move(rollouts.rollouts);
  plan.databases = std::move(databases.databases);
  plan.global_state = std::move(global.plan);

  if (global.warning) plan.warnings.push_back(*global.warning);
  for (auto& warning : databases.warnings) plan.warnings.push_back(std::move(warning));
  // e.g. session lines from "openai" and rows under "(missing)" give two source providers and this
  // warning.
  if (plan.source_providers.size() >= 2) {
    plan.warnings.push_back(fmt::format(
        "检测到 {} 个原 provider；当前迁移会把上方全部来源统一到目标，本地会话元数据不包含可用于按登录账号拆分的身份字段。",
        plan.source_providers.size()));
  }
  std::error_code ec;
  if (!fs::exists(fs::status(locations.codex_home, ec))) {
    plan.warnings.push_back("未找到 Codex 数据目录；当前没有可迁移的会话。");
  }
  if (plan.encrypted_content_files != 0) {
    plan.warnings.push_back(fmt::format(
        "检测到 {} 个待迁移会话包含 encrypted_content。迁移可恢复可见性，但跨 provider/账号继续或压缩可能失败。",
        plan.encrypted_content_files));
  }
  if (!plan.skipped_locked_files.empty()) {
    plan.warnings.push_back(fmt::format("{} 个被占用文件未进入本次预览；请完全退出 Codex 后重新扫描。",
                                        plan.skipped_locked_files.size()));
  }
  if (plan.nothing_to_change()) plan.warnings.push_back("会话归属已经与目标 provider 一致。");
  // Finished last, from the members the plan already holds, so the token fingerprints exactly the
  // lists the plan carries.
  plan.snapshot_token = token.finish(plan.databases, plan.global_state, plan.skipped_locked_files);
  return plan;
}

}  // namespace orvane
