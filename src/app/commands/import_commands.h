#pragma once
// Importing connections from configurations found in other programs' files.
#include "app/command_table.h"

namespace orvane {

void register_import_commands(CommandRegistry& registry);

}  // namespace orvane
