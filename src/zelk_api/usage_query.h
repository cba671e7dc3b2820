#pragma once
// The filters of the usage pages: the front end's two inputs, every validation rule, and the
// form-encoded query string the relay service's usage endpoints take. Nothing here sends a request;
// a filter that breaks a rule fails before any request is made.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace orvane {

// The fields of the two inputs, in declaration order: the records and statistics take the first, the
// failed requests the second. The command table names them for the page's test of its own field names.
inline constexpr std::array<std::string_view, 13> kUsageQueryInputFields = {
    "page",  "pageSize",    "startDate",   "endDate",     "timezone", "apiKeyId", "groupId",
    "model", "requestType", "billingType", "billingMode", "sortBy",   "sortOrder"};
inline constexpr std::array<std::string_view, 11> kUsageErrorQueryInputFields = {
    "page",  "pageSize",   "startDate", "endDate", "timezone", "apiKeyId",
    "model", "statusCode", "category",  "sortBy",  "sortOrder"};

// Argument readers for the command inputs (throw JsonReadError with the reader's wording; a field
// these inputs do not have is refused). The result keeps the input's field names; every field is null
// when absent.
Json read_usage_query_input(const Json& value);
Json read_usage_error_query_input(const Json& value);

// The path with its query for the usage records (`paged`: page, page size and sorting apply) or for
// the statistics (they are ignored entirely). Throws the rule's message as an AppError.
std::string build_usage_query(std::string_view path, const Json& input, bool paged);

struct UsageErrorQuery {
  std::string path;
  uint32_t page = 1;       // validated, after its default
  uint32_t page_size = 20;
};
UsageErrorQuery build_usage_error_query(std::string_view path, const Json& input);

}  // namespace orvane
