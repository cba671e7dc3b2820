#include "app/commands/dashboard_commands.h"

#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "zelk_api/subscription_records.h"

namespace orvane {

void register_dashboard_commands(CommandRegistry& registry) {
  registry.define("get_dashboard_snapshot", [](CommandCall& call) { return dashboard_snapshot_json(call.state()); });
  // The card is spent once the service has answered: a failure afterwards (an unreadable answer, the
  // snapshot) still fails the command, as the service has no way to give the card back.
  registry.define("use_subscription_reset_card", [](CommandCall& call) {
    AppState& state = call.state();
    spend_subscription_reset_card(state.relay(), call.integer("subscriptionId"));
    return dashboard_snapshot_json(state);
  });
}

}  // namespace orvane
