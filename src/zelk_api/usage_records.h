#pragma once
// The relay service's usage records, statistics and failed requests, read strictly and rewritten
// with the front end's names (every member written, optional ones as null).
#include "base/json.h"
#include "base/json_record.h"

namespace orvane {

const json_record::Shape& usage_page_shape();
const json_record::Shape& usage_stats_shape();
const json_record::Shape& usage_error_page_shape();

// Readers of an answer's data; an unreadable answer is an AppError Json.
Json read_usage_page(const Json& data);
Json read_usage_stats(const Json& data);
// The failed-request page of an account that may view it: enabled, disabledReason (null), items,
// total, page, pageSize, pages.
Json read_usage_error_page(const Json& data);
Json read_usage_error_detail(const Json& data);

// The failed-request page of an account for which the service has not opened the view (HTTP 403):
// the reason is the body's `message`, else its `detail`, when that is a text with something besides
// white space; otherwise the default sentence.
Json disabled_usage_error_page(const std::string& body, uint32_t page, uint32_t page_size);

}  // namespace orvane
