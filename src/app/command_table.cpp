#include "app/command_table.h"

#include <array>
#include <stdexcept>

namespace orvane {

namespace {
constexpr auto I = RunMode::Inline;
constexpr auto T = RunMode::Task;
constexpr auto B = RunMode::BlockingTask;

constexpr std::array<CommandSpec, 45> kCommands = {{
    {"auth_status", T},
    {"get_desktop_endpoint_status", T},
    {"get_desktop_update_policy", T},
    {"login", T},
    {"login_2fa", T},
    {"logout", T},
    {"get_launch_on_startup", I},
    {"set_launch_on_startup", I},
    {"check_connection_connectivity", T},
    {"get_connection_options", T},
    {"get_dashboard_snapshot", T},
    {"list_announcements", T},
    {"list_desktop_promotions", T},
    {"mark_announcement_read", T},
    {"get_payment_checkout_info", T},
    {"get_tray_quota_source", I},
    {"set_tray_quota_source", T},
    {"use_subscription_reset_card", T},
    {"hide_tray_popover", I},
    {"open_tray_usage", I},
    {"create_connection", T},
    {"enable_server_connection", T},
    {"update_connection", T},
    {"delete_connection", T},
    {"preview_connection_imports", B},
    {"import_connection_candidate", B},
    {"get_config_directories", T},
    {"set_config_directory", T},
    {"export_diagnostics", T},
    {"release_channel_status", I},
    {"restart_application", I},
    {"query_usage_records", T},
    {"query_usage_stats", T},
    {"query_usage_errors", T},
    {"get_usage_error_detail", T},
    {"activate_connection", T},
    {"create_config_backup", T},
    {"restore_backup", T},
    {"preview_codex_history_migration", B},
    {"migrate_codex_history", B},
    {"list_codex_history_backups", B},
    {"restore_codex_history", B},
    {"scan_codex_storage", B},
    {"manage_codex_sessions", B},
    {"clean_codex_cache", B},
}};
}  // namespace

std::span<const CommandSpec> command_specs() { return kCommands; }

CommandRegistry::CommandRegistry() : handlers_(kCommands.size()) {}

void CommandRegistry::define(std::string_view name, CommandHandler handler) {
  for (size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].name != name) continue;
    if (handlers_[i]) throw std::logic_error("command defined twice: " + std::string(name));
    handlers_[i] = std::move(handler);
    return;
  }
  throw std::logic_error("not a command of the table: " + std::string(name));
}

std::optional<CommandRegistry::Entry> CommandRegistry::find(std::string_view name) const {
  for (size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].name == name) {
      if (!handlers_[i]) return std::nullopt;
      return Entry{&kCommands[i], &handlers_[i]};
    }
  }
  return std::nullopt;
}

}  // namespace orvane
