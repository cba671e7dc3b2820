/*
 * Exposes the configuration directories to the page: one command lists each tool's resolved
 * directory, and the other pins or unpins one through the database and the shared directory
 * settings.
 */
#include "app/commands/config_directory_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/config_directory_json.h"
#include "app/commands/dashboard_context.h"
#include "configuration/config_directories.h"
#include "local_state/database.h"

namespace orvane {

// Requires the state's config_dirs to be set; yields one entry per provider, in kAllProviders
// order.
Json get_config_directories_command(CommandCall& call) {
  const ConfigDirectories& dirs = *call.state().config_dirs;
  Json list = Json::array();
  for (Provider provider : kAllProviders) list.push_back(to_json(resolve_config_dir(dirs, provider)));
  return list;
}

Json set_config_directory_command(CommandCall& call) {
  AppState& state = call.state();
  const SetConfigDirectoryInput input = call.arg("input", read_set_config_directory_input);
  // The change reaches both the database and the shared settings before the snapshot is built.
  set_config_directory(*state.db, *state.config_dirs, input);
  return dashboard_snapshot_json(state);
}

}  // namespace orvane
