#include "app/app_setup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "base/app_error.h"
#include "base/crash_log.h"
#include "local_state/identity.h"
#include "local_state/local_state_setup.h"
#include "configuration/config_directories.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io_errno(ec.value());
}

}  // namespace

fs::path home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

fs::path application_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const fs::path home = home_directory();
    if (home.empty()) return {};
    base = home / ".local" / "share";
  }
  return base / std::string(identity::kAppIdentifier);
}

bool should_show_main_window(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == identity::kBackgroundFlag) return false;
  }
  return true;
}

std::unique_ptr<AppState> setup_app(const SetupInputs& inputs) {
  // 1. The application data directory.
  if (inputs.app_data_dir.empty()) throw message_error("无法确定应用数据目录");
  const fs::path& data_dir = inputs.app_data_dir;

  // 2. Logs.
  create_dirs(data_dir / "logs");

  // 3. Crash log: rotate once now, then install the crash hook.
  crash_log::install(data_dir / "logs" / "crash.log");

  auto state = std::make_unique<AppState>();
  state->app_data_dir = data_dir;
  state->keychain = inputs.keychain;
  state->shell = inputs.shell;

  // 4. Local database: opened and migrated.
  state->db = open_app_database(data_dir);

  // 5. Home directory.
  const fs::path home = home_directory();
  if (home.empty()) throw message_error("无法确定当前用户主目录");

  // 6. Configuration backups: owner-only on every start, also when the directory already existed.
  const fs::path backups_dir = prepare_backups_dir(data_dir);

  // 7. Configuration directories (home, backups, custom directories from the settings).
  state->config_dirs = std::make_shared<ConfigDirectories>(home, backups_dir);
  state->config_dirs->load_custom_dirs(*state->db);

  // 8. The shared HTTP client.
  state->http_client = build_shared_http_client();

  // 9. The login session from the keychain; anything unreadable leaves the user signed out.
  state->session = restore_session_store(inputs.keychain);

  // 10. Update flag and locks start cleared (AppState's defaults); no endpoint resolved yet.
  state->endpoint = std::make_shared<EndpointResolver>();

  // 11. The menu-bar item ("zelk-tray", tooltip "Orvane", the brand image) comes here once the shell
  // has one; 12. showing the main window is the caller's (`should_show_main_window`).
  return state;
}

}  // namespace orvane
