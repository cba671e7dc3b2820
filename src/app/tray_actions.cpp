#include "app/tray_actions.h"

#include <atomic>

#include "app/app_state.h"
#include "app/commands/dashboard_context.h"
#include "app/commands/relay_activation_remote.h"
#include "app/commands/switching_context.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "base/app_error.h"
#include "dashboard/build_dashboard_snapshot.h"
#include "local_state/database.h"
#include "switching/activation.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

constexpr std::string_view kSwitchPrefix = "switch:";

// The display text of whatever a menu task failed with; unexpected failures keep their details out
// of the page.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppError& e) {
    return e.display();
  } catch (...) {
    return "操作失败，请稍后重试";
  }
}

void report_failure(ShellServices& shell, const std::string& text) {
  shell.show_main_window();
  shell.emit("zelk://operation-error", Json(text));
}

// Opens the signed-in server's address in the browser.
void open_web_page_task(AppState& state, ShellServices& shell) {
  std::string server;
  try {
    server = require_session_server_url(*state.session);
  } catch (...) {
    report_failure(shell, failure_text(std::current_exception()));
    return;
  }
  if (!shell.open_url(server)) report_failure(shell, "无法打开浏览器");
}

// Activation of `connection_id` as the command does it, then a snapshot (which rebuilds the item),
// then "zelk://refresh" and, for Codex with changed files, "zelk://codex-switched".
void tray_switch_task(AppState& state, ShellServices& shell, const std::string& connection_id) {
  // The only place the native side enforces a required update: the window does it in the page.
  if (state.update_required.load(std::memory_order_acquire)) {
    report_failure(shell, std::string(kUpdateRequiredForSwitch));
    return;
  }
  ActivationResult result;
  try {
    RelayActivationRemote remote(state);
    result = activate_connection_inner(switching_context(state, remote), connection_id);
  } catch (...) {
    report_failure(shell, failure_text(std::current_exception()));
    return;
  }
  try {
    build_snapshot_and_refresh_tray(state);
  } catch (...) {
    // The switch itself stays done; only the fresh picture failed.
    report_failure(shell, failure_text(std::current_exception()));
    return;
  }
  shell.emit("zelk://refresh", Json());
  if (result.provider == Provider::Codex && !result.changed_files.empty()) shell.emit("zelk://codex-switched", "custom");
}

}  // namespace

void handle_tray_menu_event(AppState& state, ShellServices& shell, const SpawnTask& spawn, std::string_view id) {
  if (id == "show") {
    shell.show_main_window();
  } else if (id == "refresh") {
    shell.show_main_window();
    shell.emit("zelk://refresh", Json());
  } else if (id == "open_web") {
    spawn([&state, &shell] { open_web_page_task(state, shell); });
  } else if (id == "quit") {
    shell.request_quit();
  } else if (id.starts_with(kSwitchPrefix)) {
    spawn([&state, &shell, connection_id = std::string(id.substr(kSwitchPrefix.size()))] {
      tray_switch_task(state, shell, connection_id);
    });
  }
}

void refresh_tray(AppState& state, const DashboardSnapshot& snapshot) {
  const Provider source = tray_quota_source_or_default(state.db->get_app_setting(kTrayQuotaSourceSetting));
  if (state.shell) state.shell->apply_tray(tray_display(snapshot, source));
}

}  // namespace orvane
