#pragma once
// Commands of the shell itself: release channel status and restart.
#include "app/command_table.h"

namespace orvane {

void register_shell_commands(CommandRegistry& registry);

}  // namespace orvane
