/*
 * Validates the usage-page filters and builds the query path for the relay's usage endpoints. The
 * two input readers build their shapes from the shared filter type table, with every field
 * optional and unknown fields refused. build then checks the filters in a fixed order and throws
 * the first rule broken as a message error. Each accepted filter is collected as a snake_case key
 * and value pair and form-encoded after "?". Three modes choose which filters apply: records,
 * statistics (no paging or sorting) and failed requests (no group or billing filters, with status
 * and category instead).
 */
#include "zelk_api/usage_query.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_record.h"
#include "base/text.h"

namespace orvane {

using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

// The value type of every filter of the two inputs, once.
struct FilterKind {
  std::string_view name;
  Kind kind;
};
// Each field name appears once here with its value type. Both inputs look their types up in this
// table by name.
constexpr FilterKind kFilterKinds[] = {
    {"page", Kind::U32},         {"pageSize", Kind::U32},    {"startDate", Kind::Text},   {"endDate", Kind::Text},
    {"timezone", Kind::Text},    {"apiKeyId", Kind::I64},    {"groupId", Kind::I64},      {"model", Kind::Text},
    {"requestType", Kind::Text}, {"billingType", Kind::I8},  {"billingMode", Kind::Text}, {"statusCode", Kind::U16},
    {"category", Kind::Text},    {"sortBy", Kind::Text},     {"sortOrder", Kind::Text},
};

// Each field becomes an optional member stored under its own name. A name missing from
// kFilterKinds trips the assert, which checks nothing in builds compiled with NDEBUG.
template <size_t N>
Shape filter_shape(std::string_view name, const std::array<std::string_view, N>& fields) {
  Shape shape{name, {}};
  shape.unknown = json_reader::UnknownMembers::Refuse;
  for (std::string_view field : fields) {
    const auto kind = std::find_if(std::begin(kFilterKinds), std::end(kFilterKinds),
                                   [&](const FilterKind& k) { return k.name == field; });
    assert(kind != std::end(kFilterKinds));
    shape.fields.push_back({{field}, field, kind->kind, Presence::Optional});
  }
  return shape;
}

const Shape& usage_input_shape() {
  static const Shape shape = filter_shape("UsageQueryInput", kUsageQueryInputFields);
  return shape;
}

const Shape& error_input_shape() {
  static const Shape shape = filter_shape("UsageErrorQueryInput", kUsageErrorQueryInputFields);
  return shape;
}

// The only values the enumerated filters accept, compared exactly and case-sensitively after
// trimming.
constexpr std::string_view kRequestTypes[] = {"unknown", "sync", "stream", "ws_v2", "cyber"};
constexpr std::string_view kBillingModes[] = {"token", "image", "video"};
constexpr std::string_view kUsageSorts[] = {"created_at",    "model",      "input_tokens", "output_tokens",
                                            "total_tokens",  "total_cost", "actual_cost",  "duration_ms"};
constexpr std::string_view kErrorCategories[] = {"auth",  "service_unavailable", "upstream",
                                                 "internal", "rate_limit",       "quota",
                                                 "invalid_request", "cyber",     "other"};
constexpr std::string_view kErrorSorts[] = {"created_at", "model", "status_code"};
constexpr std::string_view kSortOrders[] = {"asc", "desc"};

template <size_t N>
bool allowed(const std::string& value, const std::string_view (&values)[N]) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

using CalendarDate = std::tuple<int64_t, int, int>;

// Reads one decimal number of `min`..`max` digits at `pos`.
bool read_number(std::string_view text, size_t& pos, size_t min, size_t max, int64_t& value) {
  // The loop stops at the first non-digit or after `max` digits, and leaves `pos` on the next
  // character. For example, with max 4, "20245-01-01" reads 2024 and then fails because the next
  // character is '5' rather than '-'.
  size_t count = 0;
  value = 0;
  while (pos < text.size() && count < max && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  return count >= min;
}

// "%Y-%m-%d" over the whole text: a year of up to four digits (more only after an explicit sign), a
// month and a day of one or two digits, and a date that exists in the proleptic Gregorian calendar.
std::optional<CalendarDate> parse_calendar_date(std::string_view text) {
  // Without a sign a year can have at most four digits. A signed year can have up to seven digits
  // but must stay within ±262143.
  constexpr int64_t kYearLimit = 262143;
  size_t pos = 0;
  int64_t year = 0, month = 0, day = 0;
  int64_t sign = 1;
  bool ok;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    pos = 1;
    ok = read_number(text, pos, 1, 7, year);
  } else {
    ok = read_number(text, pos, 1, 4, year);
  }
  // The sign is applied only after the digits are read, so "-0044-03-15" gives year -44.
  year *= sign;
  // There must be exactly three numbers joined by single '-' characters and nothing after the day.
  // "2024-1-5" passes, but "2024-01-05T00" or "2024/01/05" fail.
  if (!ok || pos >= text.size() || text[pos++] != '-' || !read_number(text, pos, 1, 2, month) ||
      pos >= text.size() || text[pos++] != '-' || !read_number(text, pos, 1, 2, day) || pos != text.size()) {
    return std::nullopt;
  }
  if (year > kYearLimit || year < -kYearLimit || month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not, so "1900-02-29" is rejected. For negative years, C++'s
  // remainder is still 0 on multiples, so -4 counts as a leap year.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int64_t days = month == 2 && leap ? 29 : kDays[month - 1];
  if (day > days) return std::nullopt;
  return CalendarDate{year, static_cast<int>(month), static_cast<int>(day)};
}

// A text filter as sent: trimmed, and absent when nothing remains.
std::optional<std::string> filter_text(const Json& input, const char* field) {
  // Expects the field to be null or a string. get_ref throws for any other type. For example, "
  // UTC " becomes "UTC", and "   " counts as absent.
  const Json& value = input[field];
  if (value.is_null()) return std::nullopt;
  const std::string_view trimmed = trim_white_space(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

[[noreturn]] void reject(std::string_view message) { throw message_error(message); }

enum class InputKind { Usage, UsageStats, Errors };

// page and page_size keep their defaults for statistics, where paging is never read.
struct Built {
  std::string path;
  uint32_t page = 1;
  uint32_t page_size = 20;
};

// For example, "a b/ü" becomes "a+b%2F%C3%BC". Each byte of a multibyte character is escaped on
// its own.
void encode_into(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

// application/x-www-form-urlencoded: UTF-8, space as "+", letters, digits and "*-._" kept, every
// other byte as "%XX" in upper case; pairs joined with "&".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    encode_into(out, key);
    out += '=';
    encode_into(out, value);
  }
  return out;
}

Built build(std::string_view path, const Json& input, InputKind kind) {
  // errors selects the failed-request filters, and paged is false only for statistics.
  const bool errors = kind == InputKind::Errors;
  const bool paged = kind != InputKind::UsageStats;
  std::vector<std::pair<std::string, std::string>> pairs;

  // Dates and time zone come first, so that their faults win over any other.
  const auto start = filter_text(input, "startDate");
  const auto end = filter_text(input, "endDate");
  std::optional<CalendarDate> start_date, end_date;
  // The parsed date is stored inside the condition. A date given but not valid stops the build at
  // once.
  if (start && !(start_date = parse_calendar_date(*start))) reject("开始日期格式应为 YYYY-MM-DD");
  if (end && !(end_date = parse_calendar_date(*end))) reject("结束日期格式应为 YYYY-MM-DD");
  // Tuples compare year, then month, then day, so the same start and end date passes.
  if (start_date && end_date && *end_date < *start_date) reject("开始日期不能晚于结束日期");
  const auto timezone = filter_text(input, "timezone");
  // The length is measured with char_count.
  if (timezone && char_count(*timezone) > 80) reject("时区名称过长");

  Built built;
  if (paged) {
    const Json& page = input["page"];
    const Json& page_size = input["pageSize"];
    // An absent page or page size takes the defaults 1 and 20, which are checked and sent like
    // given values.
    built.page = page.is_null() ? 1 : page.get<uint32_t>();
    built.page_size = page_size.is_null() ? 20 : page_size.get<uint32_t>();
    if (built.page < 1 || built.page > 100000) reject("页码不正确");
    if (built.page_size < 1 || built.page_size > 100) reject("每页数量需为 1–100");
    // Paged queries always send page and page_size, even when both are defaults.
    pairs.emplace_back("page", std::to_string(built.page));
    pairs.emplace_back("page_size", std::to_string(built.page_size));
  }

  const auto add_limited = [&](const char* key, const std::optional<std::string>& value, size_t limit) {
    if (!value) return;
    if (char_count(*value) > limit) reject(fmt::format("{} 筛选值过长", key));
    pairs.emplace_back(key, *value);
  };
  // A parsed date can still be too long. For example, "+2024-01-01" has 11 characters and fails
  // here with "start_date 筛选值过长". Dates are sent as typed, so "2024-1-5" is not padded.
  add_limited("start_date", start, 10);
  add_limited("end_date", end, 10);
  // The time zone's length was already checked above.
  if (timezone) pairs.emplace_back("timezone", *timezone);

  const auto add_positive = [&](const char* key, const Json& value) {
    if (value.is_null()) return;
    // Zero and negative ids are refused, and the id is sent as a decimal number.
    const int64_t id = value.get<int64_t>();
    if (id < 1) reject(fmt::format("{} 必须为正整数", key));
    pairs.emplace_back(key, std::to_string(id));
  };
  add_positive("api_key_id", input["apiKeyId"]);
  // The failed-request query takes no group filter.
  if (!errors) add_positive("group_id", input["groupId"]);

  add_limited("model", filter_text(input, "model"), 160);

  if (!errors) {
    if (const auto request_type = filter_text(input, "requestType")) {
      if (!allowed(*request_type, kRequestTypes)) reject("请求类型筛选值不正确");
      pairs.emplace_back("request_type", *request_type);
    }
    if (const Json& billing_type = input["billingType"]; !billing_type.is_null()) {
      pairs.emplace_back("billing_type", std::to_string(billing_type.get<int>()));
    }
    if (const auto billing_mode = filter_text(input, "billingMode")) {
      if (!allowed(*billing_mode, kBillingModes)) reject("计费模式筛选值不正确");
      pairs.emplace_back("billing_mode", *billing_mode);
    }
  } else {
    if (const Json& status = input["statusCode"]; !status.is_null()) {
      const auto code = status.get<uint32_t>();
      // Only codes from 100 to 599 are accepted.
      if (code < 100 || code > 599) reject("HTTP 状态码筛选值不正确");
      pairs.emplace_back("status_code", std::to_string(code));
    }
    if (const auto category = filter_text(input, "category")) {
      if (!allowed(*category, kErrorCategories)) reject("错误分类筛选值不正确");
      pairs.emplace_back("category", *category);
    }
  }

  if (paged) {
    if (const auto sort_by = filter_text(input, "sortBy")) {
      // The two modes accept different sort fields and report them with different messages.
      if (errors ? !allowed(*sort_by, kErrorSorts) : !allowed(*sort_by, kUsageSorts)) {
        reject(errors ? "错误请求排序字段不正确" : "用量排序字段不正确");
      }
      pairs.emplace_back("sort_by", *sort_by);
    }
    if (const auto sort_order = filter_text(input, "sortOrder")) {
      if (!allowed(*sort_order, kSortOrders)) reject("排序方向不正确");
      pairs.emplace_back("sort_order", *sort_order);
    }
  }

  built.path = std::string(path);
  // Without any filter, as for statistics with nothing set, the path goes out with no "?".
  if (!pairs.empty()) built.path += "?" + form_urlencode(pairs);
  return built;
}

}  // namespace

Json read_usage_query_input(const Json& value) { return json_record::read(value, usage_input_shape()); }
Json read_usage_error_query_input(const Json& value) { return json_record::read(value, error_input_shape()); }

std::string build_usage_query(std::string_view path, const Json& input, bool paged) {
  // paged false selects the statistics mode, so page, page size and sorting are neither checked
  // nor sent.
  return build(path, input, paged ? InputKind::Usage : InputKind::UsageStats).path;
}

UsageErrorQuery build_usage_error_query(std::string_view path, const Json& input) {
  Built built = build(path, input, InputKind::Errors);
  // The page and page size are returned with the path as checked, defaults included.
  return {std::move(built.path), built.page, built.page_size};
}

}  // namespace orvane
