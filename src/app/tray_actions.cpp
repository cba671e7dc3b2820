#include "app/tray_actions.h"

#include <atomic>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/commands/dashboard_context.h"
#include "app/commands/relay_activation_remote.h"
#include "app/commands/switching_context.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "base/app_error.h"
#include "base/crash_log.h"
#include "dashboard/build_dashboard_snapshot.h"
#include "local_state/database.h"
#include "switching/activation.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

constexpr std::string_view kSwitchPrefix = "switch:";

void report_failure(ShellServices& shell, const std::string& text) {
  shell.show_main_window();
  shell.emit("zelk://operation-error", Json(text));
}

// Runs one menu task; whatever it fails with reaches the page, as a command's failure would. An AppError
// shows its own text. Any other failure may carry text from a library or from the data being read
// (paths, fragments of a file, a key), so the crash log gets a line that names the task's place and
// never that text, and the page a fixed sentence that says where to look. `line`: where the task was
// handed over, in this file.
void run_menu_task(AppState& state, ShellServices& shell, int line, const std::function<void()>& task) {
  const auto log_failure = [&] {
    crash_log::append(state.app_data_dir / "logs" / "crash.log", fmt::format("src/app/tray_actions.cpp:{}", line));
  };
  std::string text;
  try {
    task();
    return;
  } catch (const AppError& e) {
    text = e.display();
  } catch (...) {
    log_failure();
    text = kTrayInternalFailure;
  }
  try {
    report_failure(shell, text);
  } catch (...) {
    log_failure();  // nowhere left to show it
  }
}

// Opens the signed-in server's address in the browser.
void open_web_page_task(AppState& state, ShellServices& shell) {
  const std::string server = require_session_server_url(*state.session);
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
  RelayActivationRemote remote(state);
  const ActivationResult result = activate_connection_inner(switching_context(state, remote), connection_id);
  // A failure from here on leaves the switch done; only the fresh picture failed.
  build_snapshot_and_refresh_tray(state);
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
    spawn([&state, &shell] { run_menu_task(state, shell, __LINE__, [&] { open_web_page_task(state, shell); }); });
  } else if (id == "quit") {
    shell.request_quit();
  } else if (id.starts_with(kSwitchPrefix)) {
    spawn([&state, &shell, connection_id = std::string(id.substr(kSwitchPrefix.size()))] {
      run_menu_task(state, shell, __LINE__, [&] { tray_switch_task(state, shell, connection_id); });
    });
  }
}

}  // namespace orvane
