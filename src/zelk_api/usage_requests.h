#pragma once
// The four usage reads of the signed-in user: records, statistics, failed requests and one failed
// request with its error body. Filters are validated before anything is sent.
#include <cstdint>

#include "app/json.h"

namespace orvane {

struct AppState;

// `input` as read by read_usage_query_input / read_usage_error_query_input.
Json query_usage_records(AppState& state, const Json& input);
Json query_usage_stats(AppState& state, const Json& input);
// An account for which the service has not opened failed-request viewing (HTTP 403) gets a
// disabled page instead of a failure.
Json query_usage_errors(AppState& state, const Json& input);
Json get_usage_error_detail(AppState& state, int64_t error_id);

}  // namespace orvane
