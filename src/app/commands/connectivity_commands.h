#pragma once
// The deep health check of a managed connection.
#include "app/command_table.h"

namespace orvane {

void register_connectivity_commands(CommandRegistry& registry);

}  // namespace orvane
