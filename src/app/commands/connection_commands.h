#pragma once
#include "app/command_table.h"

namespace orvane {

// create_connection, update_connection, delete_connection, enable_server_connection.
void register_connection_commands(CommandRegistry& registry);

}  // namespace orvane
