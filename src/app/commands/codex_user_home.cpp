/*
 * Picks the home directory for Codex paths: the configuration directories' home when it is set and
 * non-empty, else the process's home directory, else nullopt.
 */
#include "app/commands/codex_user_home.h"

#include "app/app_state.h"
#include "base/home_directory.h"
#include "configuration/config_directories.h"

namespace orvane {

std::optional<std::filesystem::path> codex_user_home(const AppState& state) {
  if (state.config_dirs && !state.config_dirs->home().empty()) return state.config_dirs->home();
  std::filesystem::path home = home_directory();
  if (home.empty()) return std::nullopt;
  return home;
}

}  // namespace orvane
