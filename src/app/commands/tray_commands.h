#pragma once
// The menu-bar item's commands: which tool's quota it shows, and the popover's two actions.
#include "app/command_table.h"

namespace orvane {

void register_tray_commands(CommandRegistry& registry);

}  // namespace orvane
