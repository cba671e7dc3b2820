#pragma once
#include "app/command_table.h"

namespace orvane {

// activate_connection, create_config_backup, restore_backup.
void register_switching_commands(CommandRegistry& registry);

}  // namespace orvane
