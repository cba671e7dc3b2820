#pragma once
// The four usage reads of the signed-in user: records, statistics, failed requests and one failed
// request with its error body. Filters are validated before anything is sent.
#include <cstdint>

#include "base/json.h"

namespace orvane {

struct RelayContext;

// `input` as read by read_usage_query_input / read_usage_error_query_input.
Json query_usage_records(const RelayContext& relay, const Json& input);
Json query_usage_stats(const RelayContext& relay, const Json& input);
// An account for which the service has not opened failed-request viewing (HTTP 403) gets a
// disabled page instead of a failure.
Json query_usage_errors(const RelayContext& relay, const Json& input);
Json get_usage_error_detail(const RelayContext& relay, int64_t error_id);

}  // namespace orvane
