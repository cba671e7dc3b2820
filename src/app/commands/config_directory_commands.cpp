#include "app/commands/config_directory_commands.h"

#include "base/app_error.h"
#include "app/app_state.h"
#include "app/command_call.h"
#include "configuration/config_directories.h"

namespace orvane {

void register_config_directory_commands(CommandRegistry& registry) {
  registry.define("get_config_directories", [](CommandCall& call) {
    const ConfigDirectories& dirs = *call.state().config_dirs;
    Json list = Json::array();
    for (Provider provider : kAllProviders) list.push_back(config_directory_info(provider, resolve_config_dir(dirs, provider)));
    return list;
  });
}

}  // namespace orvane
