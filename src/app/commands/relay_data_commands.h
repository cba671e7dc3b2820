#pragma once
// Commands over the relay service's account data: announcements, promotions, payment information
// and usage. Each obtains the shared state before it decodes its arguments, as every task command does.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json list_announcements_command(CommandCall& call);
Json list_desktop_promotions_command(CommandCall& call);
Json mark_announcement_read_command(CommandCall& call);
Json get_payment_checkout_info_command(CommandCall& call);
Json query_usage_records_command(CommandCall& call);
Json query_usage_stats_command(CommandCall& call);
Json query_usage_errors_command(CommandCall& call);
Json get_usage_error_detail_command(CommandCall& call);

}  // namespace orvane
