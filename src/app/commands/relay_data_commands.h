#pragma once
// Commands over the relay service's account data: announcements, promotions, payment information
// and usage.
#include "app/command_table.h"

namespace orvane {

void register_relay_data_commands(CommandRegistry& registry);

}  // namespace orvane
