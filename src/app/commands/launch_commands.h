#pragma once
// Launch at login, as the settings view turns it on and off.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json get_launch_on_startup_command(CommandCall& call);
Json set_launch_on_startup_command(CommandCall& call);

}  // namespace orvane
