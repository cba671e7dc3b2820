#pragma once
// The dashboard, and spending a subscription's reset card from it.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json get_dashboard_snapshot_command(CommandCall& call);
// The card is spent once the service has answered: a failure afterwards (an unreadable answer, the
// snapshot) still fails the command, as the service has no way to give the card back.
Json use_subscription_reset_card_command(CommandCall& call);

}  // namespace orvane
