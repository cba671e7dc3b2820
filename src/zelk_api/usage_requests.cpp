/*
 * Each usage read turns the front end's input into a query path, sends a GET through the relay,
 * and hands the answer's data to the matching reader. The failed-request list alone runs the
 * request itself, so that a 403 becomes a disabled page rather than a failure.
 */
#include "zelk_api/usage_requests.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/usage_query.h"
#include "zelk_api/usage_records.h"

namespace orvane {

Json query_usage_records(const RelayContext& relay, const Json& input) {
  const std::string path = build_usage_query("/usage", input, true);
  return read_usage_page(request_relay_data(relay, RelayRequest::get(path)));
}

Json query_usage_stats(const RelayContext& relay, const Json& input) {
  const std::string path = build_usage_query("/usage/stats", input, false);
  return read_usage_stats(request_relay_data(relay, RelayRequest::get(path)));
}

Json query_usage_errors(const RelayContext& relay, const Json& input) {
  const UsageErrorQuery query = build_usage_error_query("/usage/errors", input);
  const RelayResponse response = execute_authorized_request(relay, RelayRequest::get(query.path));
  // The 403 is handled before the envelope is parsed, and it uses the paging the query builder
  // read, so the disabled page echoes the caller's page and page size.
  if (response.status == 403) return disabled_usage_error_page(response.body, query.page, query.page_size);
  return read_usage_error_page(parse_relay_envelope(response.status, response.body));
}

Json get_usage_error_detail(const RelayContext& relay, int64_t error_id) {
  // Ids below 1 are refused before any request is sent.
  if (error_id < 1) throw message_error("错误请求 ID 不正确");
  return read_usage_error_detail(request_relay_data(relay, RelayRequest::get(fmt::format("/usage/errors/{}", error_id))));
}

}  // namespace orvane
