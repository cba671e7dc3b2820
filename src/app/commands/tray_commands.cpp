#include "app/commands/tray_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "base/app_error.h"
#include "local_state/database.h"

namespace orvane {
namespace {

Json get_tray_quota_source(CommandCall& call) {
  const Provider source = tray_quota_source_or_default(call.state().db->get_app_setting(kTrayQuotaSourceSetting));
  return Json(std::string(provider_text(source)));
}

// The choice is stored before the snapshot: a failing snapshot fails the command, but the item
// shows the new choice with the next one.
Json set_tray_quota_source(CommandCall& call) {
  AppState& state = call.state();
  const std::string source = call.text("source");
  if (!is_tray_quota_source(source)) throw AppError::message(kUnsupportedTrayQuotaSource);
  state.db->upsert_app_setting(kTrayQuotaSourceSetting, source);
  return dashboard_snapshot_json(state);
}

Json hide_tray_popover(CommandCall& call) {
  call.shell().hide_window("menubar");
  return Json();
}

Json open_tray_usage(CommandCall& call) {
  ShellServices& shell = call.shell();
  shell.hide_window("menubar");
  shell.show_main_window();
  shell.emit_to("main", "zelk://open-usage", Json());
  return Json();
}

}  // namespace

void register_tray_commands(CommandRegistry& registry) {
  registry.define("get_tray_quota_source", get_tray_quota_source);
  registry.define("set_tray_quota_source", set_tray_quota_source);
  registry.define("hide_tray_popover", hide_tray_popover);
  registry.define("open_tray_usage", open_tray_usage);
}

}  // namespace orvane
