#include "app/commands/codex_user_home.h"

#include "app/app_state.h"
#include "codex_history/codex_locations.h"
#include "configuration/config_directories.h"

namespace orvane {

std::optional<std::filesystem::path> codex_user_home(const AppState& state) {
  if (state.config_dirs && !state.config_dirs->home().empty()) return state.config_dirs->home();
  return user_home_directory();
}

}  // namespace orvane
