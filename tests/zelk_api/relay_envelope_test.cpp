/*
 * Drives parse_relay_envelope(status, body) from a table in which each case expects either a
 * payload, given as JSON text, or the display text of a Message AppError. Codes that are not
 * integers in the i64 range count as success, while any other nonzero code, a failure status or a
 * non-JSON failure body yields text from message, detail or the status. Further tests reject
 * answers that are too deeply nested or hold numbers out of range as Json errors, and check how
 * relay_api_url joins the base and the path.
 */
#include "zelk_api/relay_envelope.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/nested_json.h"

namespace orvane {
namespace {

struct EnvelopeCase {
  const char* name;
  int status;
  std::string body;
  // Exactly one of the two: the payload as JSON text, or the failure text.
  const char* data = nullptr;
  const char* failure = nullptr;
};

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RelayEnvelope, Table) {
  // 6 + 994 = 1,000 characters, of which the expected failure keeps the first 240.
  const std::string page = "<html>" + repeated("x", 994);  // 1,000 characters
  // Each character is 3 bytes, so the 240-character limit is counted in characters, and a
  // byte-based cut would split one.
  const std::string wide = repeated("错", 300);              // 900 bytes, 300 characters
  // On 200, a code given as text, a fraction or 2^63 (one past i64 max) is ignored and the data
  // comes back, while i64 max and negative codes fail. A JSON body without data is returned whole.
  // Plain text on 200 is wrapped as a message.
  const EnvelopeCase cases[] = {
      {"data null", 200, R"({"code":0,"data":null})", "null"},
      {"no data member", 200, R"({"code":0,"message":"ok"})", R"({"code":0,"message":"ok"})"},
      {"code 1 on 200", 200, R"({"code":1,"message":"余额不足","data":{}})", nullptr, "余额不足"},
      {"code as text", 200, R"({"code":"1","data":5})", "5"},
      {"code as fraction", 200, R"({"code":1.5,"data":5})", "5"},
      {"code beyond i64", 200, R"({"code":9223372036854775808,"data":5})", "5"},
      {"code i64 max", 200, R"({"code":9223372036854775807,"message":"m"})", nullptr, "m"},
      {"code negative", 200, R"({"code":-1,"detail":"d"})", nullptr, "d"},
      {"404 detail only", 404, R"({"detail":"未找到"})", nullptr, "未找到"},
      {"number message, text detail", 404, R"({"message":7,"detail":"d"})", nullptr, "d"},
      {"empty message counts", 400, R"({"message":"","detail":"d"})", nullptr, ""},
      {"empty object", 500, "{}", nullptr, "服务器返回错误"},
      {"array on failure", 500, "[1]", nullptr, "服务器返回错误"},
      {"array on success", 200, "[1,2]", "[1,2]"},
      {"502 empty", 502, "", nullptr, "HTTP 502"},
      {"502 blank", 502, " \r\n\t ", nullptr, "HTTP 502"},
      {"502 html page", 502, page, nullptr, nullptr},
      {"multi-byte cut", 500, wide, nullptr, nullptr},
      {"untrimmed text", 503, "  busy  ", nullptr, "  busy  "},
      {"200 text", 200, "hello", R"({"message":"hello"})"},
      {"200 blank", 200, "", R"({"message":"HTTP 200"})"},
      {"301 json", 301, R"({"data":1})", nullptr, "服务器返回错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected_failure = c.failure ? c.failure : "";
    // The two cases whose expected text is too long for the table are filled in here.
    if (std::string(c.name) == "502 html page") expected_failure = page.substr(0, 240);
    if (std::string(c.name) == "multi-byte cut") expected_failure = repeated("错", 240);
    if (c.data) {
      EXPECT_EQ(parse_relay_envelope(c.status, c.body).dump(), Json::parse(c.data).dump());
    } else {
      try {
        parse_relay_envelope(c.status, c.body);
        ADD_FAILURE() << "expected a failure";
      } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Message);
        EXPECT_EQ(e.display(), expected_failure);
      }
    }
  }
}

// An answer nested deeper than any record, or with a number no double holds, is a format error of the
// answer, whatever its status; it never reaches the code that copies the payload.
TEST(RelayEnvelope, DeepOrOutOfRangeAnswersAreFormatErrors) {
  // 100,000 levels of nesting are refused on both success and failure statuses, and 1e400
  // overflows a double.
  const std::pair<int, std::string> refused[] = {
      {200, R"({"code":0,"data":)" + testing::nested_arrays(100000) + "}"},
      {500, R"({"message":"m","data":)" + testing::nested_arrays(100000) + "}"},
      {200, R"({"code":0,"data":{"balance":1e400}})"},
  };
  for (const auto& [status, body] : refused) {
    try {
      parse_relay_envelope(status, body);
      ADD_FAILURE() << "accepted " << body.substr(0, 40);
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Json) << e.display();
    }
  }
  // 511 levels are still accepted, so the depth limit lies above that.
  EXPECT_EQ(parse_relay_envelope(200, R"({"code":0,"data":)" + testing::nested_arrays(511) + "}").dump(),
            testing::nested_arrays(511));
}

TEST(RelayEnvelope, ApiUrlHasOneSlashOnEachSide) {
  // Extra slashes at the end of the base and the start of the path collapse into one on each side
  // of /api/v1. A base path is kept, and an empty path leaves a trailing slash.
  EXPECT_EQ(relay_api_url("https://h.example///", "//auth/login"), "https://h.example/api/v1/auth/login");
  EXPECT_EQ(relay_api_url("http://127.0.0.1:9/relay", "keys?page=2&page_size=100"),
            "http://127.0.0.1:9/relay/api/v1/keys?page=2&page_size=100");
  EXPECT_EQ(relay_api_url("https://h", ""), "https://h/api/v1/");
}

}  // namespace
}  // namespace orvane
