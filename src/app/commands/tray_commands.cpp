/*
 * Page commands for the menu-bar item: they read and store which tool's quota it shows, hide its
 * popover, and move from the popover to the usage view in the main window.
 */
#include "app/commands/tray_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "base/app_error.h"
#include "local_state/database.h"

namespace orvane {

Json get_tray_quota_source_command(CommandCall& call) {
  const Provider source = tray_quota_source_or_default(call.state().db->get_app_setting(kTrayQuotaSourceSetting));
  return Json(std::string(provider_text(source)));
}

Json set_tray_quota_source_command(CommandCall& call) {
  AppState& state = call.state();
  const std::string source = call.text("source");
  // An unknown source is refused before anything is written, so this command only stores values
  // that is_tray_quota_source accepts.
  if (!is_tray_quota_source(source)) throw AppError::message(kUnsupportedTrayQuotaSource);
  state.db->upsert_app_setting(kTrayQuotaSourceSetting, source);
  return dashboard_snapshot_json(state);
}

Json hide_tray_popover_command(CommandCall& call) {
  call.shell().hide_window("menubar");
  return Json();
}

Json open_tray_usage_command(CommandCall& call) {
  ShellServices& shell = call.shell();
  shell.hide_window("menubar");
  // The main window is shown before the event is sent, and the event goes to "main" alone.
  shell.show_main_window();
  shell.emit_to("main", "zelk://open-usage", Json());
  return Json();
}

}  // namespace orvane
