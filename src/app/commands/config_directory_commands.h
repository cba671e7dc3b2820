#pragma once
// The page's view of the configuration directories.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json get_config_directories_command(CommandCall& call);
// Pins or unpins a tool's configuration directory; answers the dashboard as read through the new one.
Json set_config_directory_command(CommandCall& call);

}  // namespace orvane
