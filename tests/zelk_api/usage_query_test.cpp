// The usage filters: every validation text, the order in which rules are judged, and the exact
// form-encoded query strings.
#include "zelk_api/usage_query.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/json_reader.h"

namespace orvane {
namespace {

enum class Target { Records, Stats, Errors };

// Runs one input through the reader and the builder for the target. AppError failures come back as
// "ERR " plus the display text, so one expected string can hold either outcome. JsonReadError is
// expected to pass through uncaught, as the third test relies on. The last argument is true for
// records and false for stats; with false, no page or page_size is written.
std::string build(Target target, const char* input_text) {
  const Json raw = Json::parse(input_text);
  try {
    switch (target) {
      case Target::Records: return build_usage_query("/usage", read_usage_query_input(raw), true);
      case Target::Stats: return build_usage_query("/usage/stats", read_usage_query_input(raw), false);
      case Target::Errors: return build_usage_error_query("/usage/errors", read_usage_error_query_input(raw)).path;
    }
  } catch (const AppError& e) {
    return "ERR " + e.display();
  }
  // This line is not reached for the three targets; it keeps every path returning a value.
  return {};
}

TEST(UsageQuery, QueryStrings) {
  struct Case {
    Target target;
    const char* input;
    const char* expected;
  };
  // Parameters come out in a fixed order whatever the input order. Values are trimmed, and blank,
  // empty or null ones count as absent. Encoding writes a space as '+', and '+', '~', '/' and
  // non-ASCII bytes as percent codes, while '*' is kept. For stats, page, page size and the sort
  // members are neither checked nor sent, even when out of range. Status codes 100 and 599 are
  // both accepted.
  const Case cases[] = {
      {Target::Records, "{}", "/usage?page=1&page_size=20"},
      {Target::Stats, "{}", "/usage/stats"},
      {Target::Errors, "{}", "/usage/errors?page=1&page_size=20"},
      {Target::Records,
       R"({"sortOrder":"desc","sortBy":"total_cost","billingMode":"token","billingType":-1,"requestType":"ws_v2",
           "model":" gpt-4o ","groupId":4,"apiKeyId":3,"timezone":"Asia/Shanghai","endDate":"2024-01-31 ",
           "startDate":"2024-01-02","pageSize":100,"page":100000})",
       "/usage?page=100000&page_size=100&start_date=2024-01-02&end_date=2024-01-31&timezone=Asia%2FShanghai"
       "&api_key_id=3&group_id=4&model=gpt-4o&request_type=ws_v2&billing_type=-1&billing_mode=token"
       "&sort_by=total_cost&sort_order=desc"},
      {Target::Stats,
       R"({"page":0,"pageSize":500,"sortBy":"nope","sortOrder":"up","model":"a b+c*~é","startDate":"2024-1-2",
           "endDate":"2024-01-02","billingType":7})",
       "/usage/stats?start_date=2024-1-2&end_date=2024-01-02&model=a+b%2Bc*%7E%C3%A9&billing_type=7"},
      {Target::Errors,
       R"({"sortOrder":"asc","sortBy":"status_code","category":"rate_limit","statusCode":599,"model":"m",
           "apiKeyId":1,"timezone":"UTC","startDate":"2024-02-29","page":2,"pageSize":1})",
       "/usage/errors?page=2&page_size=1&start_date=2024-02-29&timezone=UTC&api_key_id=1&model=m&status_code=599"
       "&category=rate_limit&sort_by=status_code&sort_order=asc"},
      {Target::Records, R"({"startDate":"  ","model":"","timezone":null,"sortBy":" "})", "/usage?page=1&page_size=20"},
      {Target::Errors, R"({"statusCode":100})", "/usage/errors?page=1&page_size=20&status_code=100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(build(c.target, c.input), c.expected);
  }
}

TEST(UsageQuery, ValidationTexts) {
  // One more than 80 ASCII characters exceeds the timezone limit, while 80 three-byte characters
  // pass, so the limit counts characters, not bytes.
  const std::string tz80(80, 'z');
  const std::string tz_cjk_80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "区";
    return s;
  }();
  // 161 characters is refused as too long.
  const std::string model161(161, 'm');
  struct Case {
    Target target;
    std::string input;
    const char* expected;
  };
  // Page must lie in 1–100000 and page size in 1–100. A date that does not exist in its year, or
  // one with a time part, is refused. The start-after-end error wins over page 0, so date order is
  // judged before the page. An over-long date is reported as too long rather than as badly formed.
  const Case cases[] = {
      {Target::Records, R"({"page":0})", "ERR 页码不正确"},
      {Target::Records, R"({"page":100001})", "ERR 页码不正确"},
      {Target::Records, R"({"pageSize":101})", "ERR 每页数量需为 1–100"},
      {Target::Errors, R"({"pageSize":0})", "ERR 每页数量需为 1–100"},
      {Target::Records, R"({"startDate":"2024/01/02"})", "ERR 开始日期格式应为 YYYY-MM-DD"},
      {Target::Records, R"({"endDate":"2023-02-29"})", "ERR 结束日期格式应为 YYYY-MM-DD"},
      {Target::Records, R"({"endDate":"2024-01-02T00:00"})", "ERR 结束日期格式应为 YYYY-MM-DD"},
      {Target::Records, R"({"startDate":"2024-01-03","endDate":"2024-01-02","page":0})", "ERR 开始日期不能晚于结束日期"},
      {Target::Records, R"({"startDate":"+12024-01-03"})", "ERR start_date 筛选值过长"},
      {Target::Records, R"({"timezone":")" + tz80 + R"(z"})", "ERR 时区名称过长"},
      {Target::Records, R"({"timezone":")" + tz_cjk_80 + R"("})", "/usage?page=1&page_size=20&timezone=" },
      {Target::Records, R"({"apiKeyId":0})", "ERR api_key_id 必须为正整数"},
      {Target::Records, R"({"groupId":-3})", "ERR group_id 必须为正整数"},
      {Target::Records, R"({"model":")" + model161 + R"("})", "ERR model 筛选值过长"},
      {Target::Records, R"({"requestType":"Stream"})", "ERR 请求类型筛选值不正确"},
      {Target::Records, R"({"billingMode":"tokens"})", "ERR 计费模式筛选值不正确"},
      {Target::Records, R"({"sortBy":"status_code"})", "ERR 用量排序字段不正确"},
      {Target::Records, R"({"sortOrder":"DESC"})", "ERR 排序方向不正确"},
      {Target::Errors, R"({"statusCode":99})", "ERR HTTP 状态码筛选值不正确"},
      {Target::Errors, R"({"statusCode":600})", "ERR HTTP 状态码筛选值不正确"},
      {Target::Errors, R"({"category":"network"})", "ERR 错误分类筛选值不正确"},
      {Target::Errors, R"({"sortBy":"total_cost"})", "ERR 错误请求排序字段不正确"},
      {Target::Errors, R"({"sortOrder":"up"})", "ERR 排序方向不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string got = build(c.target, c.input.c_str());
    // Expected texts starting with "ERR " must match in full; the others need only be a prefix of
    // the built path.
    if (std::string(c.expected).rfind("ERR ", 0) == 0) {
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_EQ(got.rfind(c.expected, 0), 0u) << got;
    }
  }
}

// A misspelt filter, or one of the other input, is refused: read as absent, it would be sent as no
// filter and answer with more than was asked for.
TEST(UsageQuery, AFilterTheInputDoesNotHaveIsRefused) {
  struct Case {
    Target target;
    const char* input;
    const char* message;
  };
  // The message names the input type that lacks the member: statusCode, valid on the error input,
  // is still unknown on the usage input, and member names are case-sensitive.
  const Case cases[] = {
      {Target::Records, R"({"page":1,"groupID":3})", "未知字段 `groupID`：此版本的 UsageQueryInput 没有这个字段"},
      {Target::Stats, R"({"statusCode":500})", "未知字段 `statusCode`：此版本的 UsageQueryInput 没有这个字段"},
      {Target::Errors, R"({"groupId":3})", "未知字段 `groupId`：此版本的 UsageErrorQueryInput 没有这个字段"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      build(c.target, c.input);
      ADD_FAILURE() << "accepted";
    } catch (const JsonReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Widths are checked while reading, before any rule: page -1 fails there, billingType must fit a
// signed byte, and statusCode an unsigned 16-bit integer.
TEST(UsageQuery, ArgumentWidthsUseTheReaderWording) {
  EXPECT_THROW(read_usage_query_input(Json::parse(R"({"page":-1})")), JsonReadError);
  try {
    read_usage_query_input(Json::parse(R"({"billingType":200})"));
    FAIL();
  } catch (const JsonReadError& e) {
    EXPECT_STREQ(e.what(), "invalid value: integer `200`, expected i8");
  }
  try {
    read_usage_error_query_input(Json::parse(R"({"statusCode":70000})"));
    FAIL();
  } catch (const JsonReadError& e) {
    EXPECT_STREQ(e.what(), "invalid value: integer `70000`, expected u16");
  }
}

}  // namespace
}  // namespace orvane
