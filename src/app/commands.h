#pragma once
// Attaches every built command to the registry. Each module exposes one `register_*_commands`
// function; this is the only place that lists them.
#include "app/command_table.h"

namespace orvane {

void register_all_commands(CommandRegistry& registry);

}  // namespace orvane
