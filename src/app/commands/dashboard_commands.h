#pragma once
#include "app/command_table.h"

namespace orvane {

// get_dashboard_snapshot, use_subscription_reset_card.
void register_dashboard_commands(CommandRegistry& registry);

}  // namespace orvane
