/*
 * Page commands over the relay service's account data. Each builds a relay context from the shared
 * state and hands it, with its decoded arguments, to one service call. Announcement, payment and
 * usage answers are returned exactly as the service functions give them. Only promotions are
 * converted through relay_data_json.
 */
#include "app/commands/relay_data_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/relay_data_json.h"
#include "zelk_api/announcements.h"
#include "zelk_api/desktop_promotions.h"
#include "zelk_api/payment_checkout.h"
#include "zelk_api/usage_query.h"
#include "zelk_api/usage_requests.h"

namespace orvane {

Json list_announcements_command(CommandCall& call) {
  const RelayContext relay = call.state().relay();
  return fetch_announcements(relay, call.boolean("unreadOnly"));
}

Json list_desktop_promotions_command(CommandCall& call) { return to_json(list_desktop_promotions(call.state().relay())); }

Json mark_announcement_read_command(CommandCall& call) {
  const RelayContext relay = call.state().relay();
  // The service's reply is not passed on; the command answers null.
  mark_announcement_read(relay, call.integer("announcementId"));
  return nullptr;
}

Json get_payment_checkout_info_command(CommandCall& call) { return fetch_payment_checkout_info(call.state().relay()); }

// Records and stats share one input decoder, so both accept the same filter shape. The error list
// uses its own decoder.
Json query_usage_records_command(CommandCall& call) {
  const RelayContext relay = call.state().relay();
  return query_usage_records(relay, call.arg("input", read_usage_query_input));
}

Json query_usage_stats_command(CommandCall& call) {
  const RelayContext relay = call.state().relay();
  return query_usage_stats(relay, call.arg("input", read_usage_query_input));
}

Json query_usage_errors_command(CommandCall& call) {
  const RelayContext relay = call.state().relay();
  return query_usage_errors(relay, call.arg("input", read_usage_error_query_input));
}

Json get_usage_error_detail_command(CommandCall& call) {
  const RelayContext relay = call.state().relay();
  return get_usage_error_detail(relay, call.integer("errorId"));
}

}  // namespace orvane
