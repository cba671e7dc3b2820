/*
 * Page commands for the Codex storage inventory, session management and cache cleaning. Each
 * resolves the checked Codex home and a machine context from the shared state, then runs the
 * storage work inside guard_blocking_work with a message pattern for a task that ends abnormally.
 * The inventory comes back as ready JSON text, and the other two commands come back as JSON
 * results.
 */
#include "app/commands/storage_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/blocking_work.h"
#include "app/commands/codex_user_home.h"
#include "app/commands/storage_json.h"
#include "base/app_error.h"
#include "codex_history/codex_locations.h"
#include "codex_storage/cache_cleaning.h"
#include "codex_storage/session_management.h"
#include "codex_storage/storage_inventory.h"
#include "configuration/config_directories.h"

namespace orvane {

namespace {

// Uses the state's context factory when one is set. Otherwise it falls back to the system storage
// context for the Codex user home.
CodexStorageContext machine_context(const AppState& state) {
  if (state.codex_storage_context) return state.codex_storage_context(state);
  return system_storage_context(codex_user_home(state));
}

}  // namespace

std::filesystem::path storage_codex_home(AppState& state) {
  if (!state.config_dirs) throw message_error("配置目录设置不可用");
  // codex_data_dir_checked applies the storage commands' checks to the Codex directory derived
  // from the configuration directory.
  return codex_data_dir_checked(codex_config_dir(*state.config_dirs));
}

std::string scan_codex_storage_command(CommandCall& call) {
  const std::filesystem::path home = storage_codex_home(call.state());
  const CodexStorageContext machine = machine_context(call.state());
  return guard_blocking_work("Codex 存储扫描任务异常结束：{}",
                             [&] { return inventory_page_text(build_storage_inventory(home, machine)); });
}

Json manage_codex_sessions_command(CommandCall& call) {
  // The arguments are decoded before the home and machine context are resolved, so bad arguments
  // fail first. The permanent-delete acknowledgement travels inside the request for
  // manage_codex_sessions to act on.
  SessionActionRequest request;
  request.session_ids = call.text_list("sessionIds");
  request.action = call.session_action("action");
  request.acknowledge_permanent_delete = call.boolean("acknowledgePermanentDelete");
  const std::filesystem::path home = storage_codex_home(call.state());
  const CodexStorageContext machine = machine_context(call.state());
  return guard_blocking_work("Codex 会话管理任务异常结束：{}", [&] {
    return to_json(manage_codex_sessions(home, request, machine));
  });
}

Json clean_codex_cache_command(CommandCall& call) {
  CacheCleanupRequest request;
  request.target_ids = call.text_list("targetIds");
  request.acknowledge_permanent_cleanup = call.boolean("acknowledgePermanentCleanup");
  const std::filesystem::path home = storage_codex_home(call.state());
  const CodexStorageContext machine = machine_context(call.state());
  return guard_blocking_work("Codex 缓存清理任务异常结束：{}", [&] {
    // Cache cleaning takes only the running flag from the machine context, not the whole context.
    return to_json(clean_codex_cache(home, request, machine.codex_running));
  });
}

}  // namespace orvane
