#pragma once
// The model catalog of a provider group, for the connection form.
#include "app/command_table.h"

namespace orvane {

void register_model_catalog_commands(CommandRegistry& registry);

}  // namespace orvane
