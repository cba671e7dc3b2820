/*
 * Holds the fixed table of every command the shell can call. Each row gives the command's run
 * mode, declared argument keys, handler and, for commands taking an `input` record, that record's
 * name and fields. find_command looks a row up by name, and command_table_json describes the whole
 * table as JSON.
 */
#include "app/command_table.h"

#include "app/commands/backup_commands.h"
#include "app/commands/config_directory_commands.h"
#include "app/commands/connection_commands.h"
#include "app/commands/connectivity_commands.h"
#include "app/commands/dashboard_commands.h"
#include "app/commands/diagnostics_commands.h"
#include "app/commands/history_commands.h"
#include "app/commands/import_commands.h"
#include "app/commands/launch_commands.h"
#include "app/commands/model_catalog_commands.h"
#include "app/commands/relay_data_commands.h"
#include "app/commands/session_commands.h"
#include "app/commands/shell_commands.h"
#include "app/commands/storage_commands.h"
#include "app/commands/switching_commands.h"
#include "app/commands/tray_commands.h"
#include "configuration/config_directories.h"
#include "importing/connection_import.h"
#include "switching/connection_changes.h"
#include "zelk_api/usage_query.h"

namespace orvane {

namespace {
constexpr auto I = RunMode::Inline;
constexpr auto T = RunMode::Task;
constexpr auto B = RunMode::BlockingTask;

// Each record pairs a name with the field list exported by the module that reads it. One record
// can back several commands, as kUsageQueryInput does for both usage records and usage stats.
constexpr InputRecord kCreateConnectionInput{"CreateConnectionInput", kCreateConnectionInputFields};
constexpr InputRecord kUpdateConnectionInput{"UpdateConnectionInput", kUpdateConnectionInputFields};
constexpr InputRecord kImportConnectionInput{"ImportConnectionInput", kImportConnectionInputFields};
constexpr InputRecord kSetConfigDirectoryInput{"SetConfigDirectoryInput", kSetConfigDirectoryInputFields};
constexpr InputRecord kUsageQueryInput{"UsageQueryInput", kUsageQueryInputFields};
constexpr InputRecord kUsageErrorQueryInput{"UsageErrorQueryInput", kUsageErrorQueryInputFields};

// The size must equal the 45 rows listed: fewer initializers would leave trailing rows with empty
// names and null handlers. Rows with an input record pass nullptr for text_handler because input
// follows it in CommandSpec. scan_codex_storage passes nullptr as handler and sets its text
// handler instead.
constexpr std::array<CommandSpec, 45> kCommands = {{
    {"auth_status", T, {}, auth_status_command},
    {"get_desktop_endpoint_status", T, {"forceRefresh"}, get_desktop_endpoint_status_command},
    {"get_desktop_update_policy", T, {}, get_desktop_update_policy_command},
    {"login", T, {"email", "password"}, login_command},
    {"login_2fa", T, {"tempToken", "code"}, login_2fa_command},
    {"logout", T, {}, logout_command},
    {"get_launch_on_startup", I, {}, get_launch_on_startup_command},
    {"set_launch_on_startup", I, {"enabled"}, set_launch_on_startup_command},
    {"check_connection_connectivity", T, {"connectionId"}, check_connection_connectivity_command},
    {"get_connection_options", T, {"provider", "groupId"}, get_connection_options_command},
    {"get_dashboard_snapshot", T, {}, get_dashboard_snapshot_command},
    {"list_announcements", T, {"unreadOnly"}, list_announcements_command},
    {"list_desktop_promotions", T, {}, list_desktop_promotions_command},
    {"mark_announcement_read", T, {"announcementId"}, mark_announcement_read_command},
    {"get_payment_checkout_info", T, {}, get_payment_checkout_info_command},
    {"get_tray_quota_source", I, {}, get_tray_quota_source_command},
    {"set_tray_quota_source", T, {"source"}, set_tray_quota_source_command},
    {"use_subscription_reset_card", T, {"subscriptionId"}, use_subscription_reset_card_command},
    {"hide_tray_popover", I, {}, hide_tray_popover_command},
    {"open_tray_usage", I, {}, open_tray_usage_command},
    {"create_connection", T, {"input"}, create_connection_command, nullptr, &kCreateConnectionInput},
    {"enable_server_connection", T, {"candidateId"}, enable_server_connection_command},
    {"update_connection", T, {"input"}, update_connection_command, nullptr, &kUpdateConnectionInput},
    {"delete_connection", T, {"connectionId"}, delete_connection_command},
    {"preview_connection_imports", B, {}, preview_connection_imports_command},
    {"import_connection_candidate", B, {"input"}, import_connection_candidate_command, nullptr, &kImportConnectionInput},
    {"get_config_directories", T, {}, get_config_directories_command},
    {"set_config_directory", T, {"input"}, set_config_directory_command, nullptr, &kSetConfigDirectoryInput},
    {"export_diagnostics", T, {}, export_diagnostics_command},
    {"release_channel_status", I, {}, release_channel_status_command},
    {"restart_application", I, {}, restart_application_command},
    {"query_usage_records", T, {"input"}, query_usage_records_command, nullptr, &kUsageQueryInput},
    {"query_usage_stats", T, {"input"}, query_usage_stats_command, nullptr, &kUsageQueryInput},
    {"query_usage_errors", T, {"input"}, query_usage_errors_command, nullptr, &kUsageErrorQueryInput},
    {"get_usage_error_detail", T, {"errorId"}, get_usage_error_detail_command},
    {"activate_connection", T, {"connectionId"}, activate_connection_command},
    {"create_config_backup", T, {"provider"}, create_config_backup_command},
    {"restore_backup", T, {"backupId"}, restore_backup_command},
    {"preview_codex_history_migration", B, {"targetProvider"}, preview_codex_history_migration_command},
    {"migrate_codex_history", B, {"targetProvider", "snapshotToken", "acknowledgeMigrationRisks"},
     migrate_codex_history_command},
    {"list_codex_history_backups", B, {}, list_codex_history_backups_command},
    {"restore_codex_history", B, {"backupId"}, restore_codex_history_command},
    {"scan_codex_storage", B, {}, nullptr, scan_codex_storage_command},
    {"manage_codex_sessions", B, {"sessionIds", "action", "acknowledgePermanentDelete"}, manage_codex_sessions_command},
    {"clean_codex_cache", B, {"targetIds", "acknowledgePermanentCleanup"}, clean_codex_cache_command},
}};
}  // namespace

// A span over the static array, valid for the whole run.
std::span<const CommandSpec> command_table() { return kCommands; }

// Returns the first row whose name matches exactly, or nullptr when none does, by a linear scan of
// the given rows.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const CommandSpec& spec : table) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// For example, the login row becomes
// {"name":"login","mode":"task","arguments":["email","password"]}.
Json command_table_json(std::span<const CommandSpec> table) {
  Json list = Json::array();
  for (const CommandSpec& spec : table) {
    Json keys = Json::array();
    // Only filled slots appear; the empty places after the last key are left out by argument_keys.
    for (std::string_view key : spec.argument_keys()) keys.push_back(std::string(key));
    Json command = {{"name", std::string(spec.name)},
                    {"mode", std::string(run_mode_text(spec.mode))},
                    {"arguments", std::move(keys)}};
    // Only rows with an input record get an "input" member, such as
    // {"record":"CreateConnectionInput","fields":[...]} for create_connection.
    if (spec.input != nullptr) {
      Json fields = Json::array();
      for (std::string_view field : spec.input->fields) fields.push_back(std::string(field));
      command["input"] = {{"record", std::string(spec.input->name)}, {"fields", std::move(fields)}};
    }
    list.push_back(std::move(command));
  }
  return list;
}

}  // namespace orvane
