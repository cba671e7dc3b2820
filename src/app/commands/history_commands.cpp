/*
 * Runs the Codex history commands, and the recovery done at start-up, over locations resolved from
 * the shared state: the Codex configuration directory, the application data directory, the process
 * environment and the user home. Each command resolves those locations, and the keychain where it
 * needs one, before its blocking work, so a missing setting fails with its own message. The work
 * itself runs under guard_blocking_work, which reports other failures with the command's task
 * sentence. Preview first rolls back interrupted writes when Codex is idle, and migration and
 * restore are given is_codex_running.
 */
#include "app/commands/history_commands.h"

#include <system_error>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/blocking_work.h"
#include "app/commands/codex_user_home.h"
#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "base/temporary_files.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_operation_record.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "codex_history/interrupted_writes.h"
#include "configuration/config_directories.h"

namespace orvane {

CodexLocations resolve_codex_history_paths(AppState& state) {
  // Fails with a message instead of dereferencing a missing directory setting. Every command and
  // the start-up recovery reach the configuration through here.
  if (!state.config_dirs) throw message_error("配置目录设置不可用");
  return resolve_codex_locations(codex_config_dir(*state.config_dirs), state.app_data_dir, process_environment(),
                                 codex_user_home(state));
}

namespace {

Keychain& available_keychain(AppState& state) {
  if (!state.keychain) throw message_error("无法访问系统钥匙串：系统钥匙串不可用");
  return *state.keychain;
}

}  // namespace

std::optional<std::string> recover_interrupted_history(AppState& state) {
  // Only the backup directory locates the operation record, so the other members stay empty and
  // neither the directory setting nor the keychain is needed yet.
  const CodexLocations backups_only{{}, state.app_data_dir / "history-backups", std::nullopt};
  std::error_code ec;
  // An error from exists counts as no record, so recovery is skipped and start-up is not failed.
  if (!std::filesystem::exists(history_operation_record_path(backups_only), ec)) return std::nullopt;
  try {
    const CodexLocations locations = resolve_codex_history_paths(state);
    const HistoryRecovery recovery =
        recover_interrupted_history_operation(locations, available_keychain(state), is_codex_running,
                                              process_start_time());
    // A Nothing outcome gives nullopt; any other outcome passes its text on for the crash log.
    if (recovery.outcome == HistoryRecovery::Outcome::Nothing) return std::nullopt;
    return recovery.text;
  } catch (const std::exception& e) {
    // Any failure, including a missing directory setting or keychain, becomes a log line instead
    // of escaping, so start-up goes on.
    return "上次中断的会话迁移暂未处理：" + failure_display_text(e);
  }
}

Json preview_codex_history_migration_command(CommandCall& call) {
  const std::string target = call.text("targetProvider");
  const CodexLocations locations = resolve_codex_history_paths(call.state());
  // The locations are resolved outside the guard, so a failure there keeps its own message.
  // require_custom_target runs inside the guard, before any rollback or scan.
  return guard_blocking_work("会话扫描任务异常结束：{}", [&] {
    require_custom_target(target);
    roll_back_interrupted_writes_when_idle(locations, is_codex_running);
    return to_json(build_history_plan(locations, target));
  });
}

Json migrate_codex_history_command(CommandCall& call) {
  // Arguments are read in the order the handler's table row lists them. The acknowledgement flag
  // goes to the migration as given and is not checked here.
  HistoryMigrationRequest request{call.text("targetProvider"), call.text("snapshotToken"),
                                  call.boolean("acknowledgeMigrationRisks")};
  const CodexLocations locations = resolve_codex_history_paths(call.state());
  Keychain& keychain = available_keychain(call.state());
  return guard_blocking_work("会话迁移任务异常结束：{}", [&] {
    return to_json(apply_history_migration(locations, request, keychain, is_codex_running));
  });
}

Json list_codex_history_backups_command(CommandCall& call) {
  const CodexLocations locations = resolve_codex_history_paths(call.state());
  Keychain& keychain = available_keychain(call.state());
  return guard_blocking_work("会话备份读取任务异常结束：{}",
                             [&] { return to_json(list_codex_history_backups(locations, keychain)); });
}

Json restore_codex_history_command(CommandCall& call) {
  const std::string backup_id = call.text("backupId");
  const CodexLocations locations = resolve_codex_history_paths(call.state());
  Keychain& keychain = available_keychain(call.state());
  return guard_blocking_work("会话恢复任务异常结束：{}", [&] {
    return to_json(restore_codex_history(locations, backup_id, keychain, is_codex_running));
  });
}

}  // namespace orvane
