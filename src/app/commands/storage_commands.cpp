#include "app/commands/storage_commands.h"

#include "base/app_error.h"
#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/blocking_work.h"
#include "app/commands/codex_user_home.h"
#include "codex_history/codex_locations.h"
#include "codex_storage/cache_cleaning.h"
#include "codex_storage/session_management.h"
#include "configuration/config_directories.h"

namespace orvane {

namespace {

CodexStorageContext machine_context(AppState& state) { return system_storage_context(codex_user_home(state)); }

}  // namespace

std::filesystem::path storage_codex_home(AppState& state) {
  if (!state.config_dirs) throw message_error("配置目录设置不可用");
  return codex_data_dir_checked(codex_config_dir(*state.config_dirs));
}

void register_codex_storage_commands(CommandRegistry& registry, StorageContextSource context) {
  if (!context) context = machine_context;
  registry.define("scan_codex_storage", [context](CommandCall& call) {
    const std::filesystem::path home = storage_codex_home(call.state());
    const CodexStorageContext machine = context(call.state());
    return guard_blocking_work("Codex 存储扫描任务异常结束：{}",
                               [&] { return inventory_to_json(build_storage_inventory(home, machine)); });
  });
  registry.define("manage_codex_sessions", [context](CommandCall& call) {
    SessionActionRequest request;
    request.session_ids = call.text_list("sessionIds");
    request.action = call.session_action("action");
    request.acknowledge_permanent_delete = call.boolean("acknowledgePermanentDelete");
    const std::filesystem::path home = storage_codex_home(call.state());
    const CodexStorageContext machine = context(call.state());
    return guard_blocking_work("Codex 会话管理任务异常结束：{}", [&] {
      return session_action_result_to_json(manage_codex_sessions(home, request, machine));
    });
  });
  registry.define("clean_codex_cache", [context](CommandCall& call) {
    CacheCleanupRequest request;
    request.target_ids = call.text_list("targetIds");
    request.acknowledge_permanent_cleanup = call.boolean("acknowledgePermanentCleanup");
    const std::filesystem::path home = storage_codex_home(call.state());
    const CodexStorageContext machine = context(call.state());
    return guard_blocking_work("Codex 缓存清理任务异常结束：{}", [&] {
      return cache_cleanup_result_to_json(clean_codex_cache(home, request, machine.codex_running));
    });
  });
}

}  // namespace orvane
