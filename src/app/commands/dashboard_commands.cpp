/*
 * Answers the page with the dashboard snapshot, either as it stands or after spending a
 * subscription's reset card through the relay client.
 */
#include "app/commands/dashboard_commands.h"

#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "zelk_api/subscription_records.h"

namespace orvane {

Json get_dashboard_snapshot_command(CommandCall& call) { return dashboard_snapshot_json(call.state()); }

Json use_subscription_reset_card_command(CommandCall& call) {
  AppState& state = call.state();
  // The snapshot is built only after the spend has returned.
  spend_subscription_reset_card(state.relay(), call.integer("subscriptionId"));
  return dashboard_snapshot_json(state);
}

}  // namespace orvane
