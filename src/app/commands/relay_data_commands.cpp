#include "app/commands/relay_data_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "zelk_api/announcements.h"
#include "zelk_api/desktop_promotions.h"
#include "zelk_api/payment_checkout.h"
#include "zelk_api/usage_query.h"
#include "zelk_api/usage_requests.h"

namespace orvane {

// Each task obtains the shared state before it decodes its arguments, as every task command does.
void register_relay_data_commands(CommandRegistry& registry) {
  registry.define("list_announcements", [](CommandCall& call) {
    const RelayContext relay = call.state().relay();
    return fetch_announcements(relay, call.boolean("unreadOnly"));
  });
  registry.define("list_desktop_promotions", [](CommandCall& call) { return list_desktop_promotions(call.state().relay()); });
  registry.define("mark_announcement_read", [](CommandCall& call) -> Json {
    const RelayContext relay = call.state().relay();
    mark_announcement_read(relay, call.integer("announcementId"));
    return nullptr;
  });
  registry.define("get_payment_checkout_info",
                  [](CommandCall& call) { return fetch_payment_checkout_info(call.state().relay()); });
  registry.define("query_usage_records", [](CommandCall& call) {
    const RelayContext relay = call.state().relay();
    return query_usage_records(relay, call.arg("input", read_usage_query_input));
  });
  registry.define("query_usage_stats", [](CommandCall& call) {
    const RelayContext relay = call.state().relay();
    return query_usage_stats(relay, call.arg("input", read_usage_query_input));
  });
  registry.define("query_usage_errors", [](CommandCall& call) {
    const RelayContext relay = call.state().relay();
    return query_usage_errors(relay, call.arg("input", read_usage_error_query_input));
  });
  registry.define("get_usage_error_detail", [](CommandCall& call) {
    const RelayContext relay = call.state().relay();
    return get_usage_error_detail(relay, call.integer("errorId"));
  });
}

}  // namespace orvane
