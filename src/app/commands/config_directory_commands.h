#pragma once
// The page's view of the configuration directories: `get_config_directories`, `set_config_directory`.
#include "app/command_table.h"

namespace orvane {

void register_config_directory_commands(CommandRegistry& registry);

}  // namespace orvane
