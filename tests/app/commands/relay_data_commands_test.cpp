// The account-data commands through their registered handlers against the fake relay: what is
// requested, what the page gets back, and the failures that never reach the network.
#include "app/commands/relay_data_commands.h"

#include <chrono>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "app/command_call.h"
#include "app/command_table.h"
#include "base/app_error.h"
#include "support/command_runner.h"
#include "support/relay_test_state.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::FakeReply;

class RelayDataCommands : public ::testing::Test {
 protected:
  // test_ is declared before relay_, so it is constructed first and relay_ can bind to its fake
  // relay. Signing in here makes every command carry the session token.
  RelayDataCommands() : relay_(test_.relay) {
    test_.sign_in();
  }

  // {"ok": result} or {"error": the text the page would get}.
  Json run(const std::string& command, Json payload = Json::object(), AppState* state = nullptr) {
    try {
      // A null state means the fixture's signed-in state. Passing another state lets a test run as
      // signed out.
      return {{"ok", testing::run_command(state ? *state : *test_.state, command, std::move(payload))}};
    } catch (const AppError& e) {
      return {{"error", e.display()}};
    } catch (const ShellError& e) {
      return {{"error", e.what()}};
    }
  }

  testing::RelayTestState test_;
  testing::FakeRelay& relay_;
};

// The title holds markup on purpose. The commands must pass it through unchanged, with no escaping
// or stripping.
const Json kAnnouncement = {{"id", 3},          {"title", "<img src=x onerror=alert(1)>"}, {"content", "c"},
                            {"notify_mode", "popup"}, {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "u"}};

// A single scripted reply answers both calls. unreadOnly false sends no query, while true adds
// unread_only=1. A missing read time comes back as null.
TEST_F(RelayDataCommands, Announcements) {
  relay_.on("GET", "/api/v1/announcements", {FakeReply::data(Json::array({kAnnouncement}))});
  const Json all = run("list_announcements", {{"unreadOnly", false}});
  const Json unread = run("list_announcements", {{"unreadOnly", true}});
  ASSERT_TRUE(all.contains("ok")) << all;
  EXPECT_EQ(all["ok"][0]["title"], "<img src=x onerror=alert(1)>");
  EXPECT_TRUE(all["ok"][0]["readAt"].is_null());
  EXPECT_EQ(unread, all);
  const auto requests = relay_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/v1/announcements");
  EXPECT_EQ(requests[1].target, "/api/v1/announcements?unread_only=1");

  // Leaving out the required unreadOnly argument fails at argument decoding, before any request.
  EXPECT_EQ(run("list_announcements", Json::object())["error"],
            "invalid args `unreadOnly` for command `list_announcements`: command list_announcements missing required key unreadOnly");
}

TEST_F(RelayDataCommands, MarkAnnouncementReadRetriesUnderOneKey) {
  // The first attempt gets a 503 and the second succeeds, so the command retries once.
  relay_.on("POST", "/api/v1/announcements/3/read", {FakeReply::failure(503, "busy"), FakeReply::data(nullptr)});
  EXPECT_EQ(run("mark_announcement_read", {{"announcementId", 3}}), Json({{"ok", nullptr}}));
  const auto requests = relay_.requests_to("POST", "/api/v1/announcements/3/read");
  ASSERT_EQ(requests.size(), 2u);
  const auto first_key = requests[0].header("idempotency-key");
  ASSERT_TRUE(first_key);
  // The key is a fixed prefix plus a 36-character UUID-shaped suffix.
  EXPECT_TRUE(std::regex_match(*first_key, std::regex("zelk-desktop-announcement-read-[0-9a-f-]{36}"))) << *first_key;
  // The retry reuses the same idempotency key, comes at least 180 ms later, and sends no body.
  EXPECT_EQ(requests[1].header("idempotency-key"), first_key);
  EXPECT_GE(requests[1].arrived - requests[0].arrived, std::chrono::milliseconds(180));
  EXPECT_TRUE(requests[0].body.empty());

  // A second call is a new write with a key of its own; a refusal is not retried.
  relay_.on("POST", "/api/v1/announcements/3/read", {FakeReply::failure(409, "已读")});
  // The 409 refusal is not retried, so three requests exist in all, and the new call used a key of
  // its own.
  EXPECT_EQ(run("mark_announcement_read", {{"announcementId", 3}})["error"], "已读");
  const auto all = relay_.requests_to("POST", "/api/v1/announcements/3/read");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_NE(all[2].header("idempotency-key"), first_key);

  relay_.clear_requests();
  // An id of 0 is refused by the command, and 3.0 is refused by the i64 type check. Neither
  // reaches the relay.
  EXPECT_EQ(run("mark_announcement_read", {{"announcementId", 0}})["error"], "公告标识无效");
  EXPECT_EQ(run("mark_announcement_read", {{"announcementId", 3.0}})["error"],
            "invalid args `announcementId` for command `mark_announcement_read`: invalid type: floating point `3.0`, expected i64");
  EXPECT_TRUE(relay_.requests().empty());
}

// Promotion ids are lowercased ("Spring" becomes "spring"). The second item, lacking icon,
// surfaces and enabled, is not returned. The request carries no authorization header, yet a
// signed-out state is still refused before any request.
TEST_F(RelayDataCommands, PromotionsAreReadWithoutTheToken) {
  const Json item = {{"id", "Spring"}, {"title", "T"}, {"target_url", "https://example.com"}, {"icon", "link"},
                     {"surfaces", {"discover"}}, {"enabled", true}};
  relay_.on("GET", "/api/v1/desktop/promotions",
            {FakeReply::data({{"schema_version", 1}, {"items", {item, {{"id", "off"}, {"title", "T"}, {"target_url", "x"}}}}})});
  const Json answer = run("list_desktop_promotions");
  ASSERT_TRUE(answer.contains("ok")) << answer;
  ASSERT_EQ(answer["ok"].size(), 1u);
  EXPECT_EQ(answer["ok"][0]["id"], "spring");
  const auto requests = relay_.requests_to("GET", "/api/v1/desktop/promotions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("authorization"));

  testing::RelayTestState signed_out;
  EXPECT_EQ(run("list_desktop_promotions", Json::object(), signed_out.state.get())["error"], "请先登录账号");
}

TEST_F(RelayDataCommands, PaymentCheckoutInfo) {
  relay_.on("GET", "/api/v1/payment/checkout-info",
            {FakeReply::data({{"methods", Json::array()}, {"global_min", 1}, {"global_max", 500}, {"plans", Json::array()},
                              {"balance_disabled", true}, {"balance_recharge_multiplier", 1}, {"subscription_usd_to_cny_rate", 7},
                              {"recharge_fee_rate", 0.01}, {"help_text", "<script>x</script>"}})});
  // Integer amounts come back as doubles (1 becomes 1.0) and keys go from snake_case to camelCase.
  // The missing help image URL becomes "", and the help text's markup is kept as sent.
  EXPECT_EQ(run("get_payment_checkout_info").dump(),
            R"({"ok":{"methods":[],"globalMin":1.0,"globalMax":500.0,"plans":[],"balanceDisabled":true,"balanceRechargeMultiplier":1.0,)"
            R"("subscriptionUsdToCnyRate":7.0,"rechargeFeeRate":0.01,"helpText":"<script>x</script>","helpImageUrl":""}})");
  EXPECT_EQ(relay_.requests()[0].header("authorization"), "Bearer access-1");

  testing::RelayTestState signed_out;
  // Signed out, this command fails with a different message from the promotions one.
  EXPECT_EQ(run("get_payment_checkout_info", Json::object(), signed_out.state.get())["error"], "登录状态已失效，请重新登录");
}

const Json kStats = {{"total_requests", 1}, {"total_input_tokens", 2}, {"total_output_tokens", 3}, {"total_cache_tokens", 4},
                     {"total_cache_creation_tokens", 5}, {"total_cache_read_tokens", 6}, {"total_tokens", 7},
                     {"total_cost", 1}, {"total_actual_cost", 1}, {"average_duration_ms", 1}};

// Empty record input adds the defaults page=1&page_size=20, while empty stats input sends no query
// at all. In the model filter, a space becomes "+" and a plus becomes "%2B". The stats page of 0
// is left out of the query.
TEST_F(RelayDataCommands, UsageQueriesReachTheServiceExactlyAsBuilt) {
  relay_.on("GET", "/api/v1/usage",
            {FakeReply::data({{"items", Json::array()}, {"total", 0}, {"page", 1}, {"page_size", 20}, {"pages", 0}})});
  relay_.on("GET", "/api/v1/usage/stats", {FakeReply::data(kStats)});
  EXPECT_TRUE(run("query_usage_records", {{"input", Json::object()}}).contains("ok"));
  EXPECT_TRUE(run("query_usage_stats", {{"input", {{"model", "a b+c"}, {"page", 0}}}}).contains("ok"));
  EXPECT_TRUE(run("query_usage_stats", {{"input", Json::object()}}).contains("ok"));
  const auto requests = relay_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/api/v1/usage?page=1&page_size=20");
  EXPECT_EQ(requests[1].target, "/api/v1/usage/stats?model=a+b%2Bc");
  EXPECT_EQ(requests[2].target, "/api/v1/usage/stats");

  relay_.clear_requests();
  // Each of these is refused locally: a start date after the end date, status 600, error id 0 and
  // a negative page (the last at u32 decoding). The request list stays empty.
  EXPECT_EQ(run("query_usage_records", {{"input", {{"startDate", "2024-01-03"}, {"endDate", "2024-01-02"}}}})["error"],
            "开始日期不能晚于结束日期");
  EXPECT_EQ(run("query_usage_errors", {{"input", {{"statusCode", 600}}}})["error"], "HTTP 状态码筛选值不正确");
  EXPECT_EQ(run("get_usage_error_detail", {{"errorId", 0}})["error"], "错误请求 ID 不正确");
  EXPECT_EQ(run("query_usage_records", {{"input", {{"page", -1}}}})["error"],
            "invalid args `input` for command `query_usage_records`: invalid value: integer `-1`, expected u32");
  EXPECT_TRUE(relay_.requests().empty());

  relay_.on("GET", "/api/v1/usage/stats", {FakeReply::failure(403, "无权查看")});
  // A 403 on stats is an error carrying the server's message.
  EXPECT_EQ(run("query_usage_stats", {{"input", Json::object()}})["error"], "无权查看");
}

// For usage errors, a 403 becomes an answer rather than a failure: a disabled, empty page that
// echoes the requested page and pageSize, with pages 1. The reason is the message as sent,
// untrimmed. If the message is not a string, the detail is used. A blank message, an empty body or
// a non-JSON body gives the default text.
TEST_F(RelayDataCommands, FailedRequestsPageWhenTheServiceHasNotOpenedIt) {
  struct Case {
    const char* name;
    FakeReply reply;
    const char* reason;
  };
  const char* kDefault = "服务器未开放错误请求查看";
  const Case cases[] = {
      {"message text", FakeReply::json(403, {{"message", " 未开通 "}}), " 未开通 "},
      {"detail when message is no text", FakeReply::json(403, {{"message", 5}, {"detail", "请联系管理员"}}), "请联系管理员"},
      {"blank message does not fall back", FakeReply::json(403, {{"message", "  "}, {"detail", "d"}}), kDefault},
      {"empty body", FakeReply::text(403, ""), kDefault},
      {"not JSON", FakeReply::text(403, "<html>forbidden</html>", "text/html"), kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay_.on("GET", "/api/v1/usage/errors", {c.reply});
    const Json answer = run("query_usage_errors", {{"input", {{"page", 3}, {"pageSize", 50}}}});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"].dump(), Json({{"enabled", false}, {"disabledReason", c.reason}, {"items", Json::array()},
                                         {"total", 0}, {"page", 3}, {"pageSize", 50}, {"pages", 1}})
                                       .dump());
  }
  EXPECT_EQ(relay_.requests().back().target, "/api/v1/usage/errors?page=3&page_size=50");

  // Any other failing status is still an error with the server's message. On success, enabled is
  // true and disabledReason is null.
  relay_.on("GET", "/api/v1/usage/errors", {FakeReply::failure(500, "内部错误")});
  EXPECT_EQ(run("query_usage_errors", {{"input", Json::object()}})["error"], "内部错误");
  relay_.on("GET", "/api/v1/usage/errors",
            {FakeReply::data({{"items", Json::array()}, {"total", 0}, {"page", 1}, {"page_size", 20}, {"pages", 1}})});
  EXPECT_EQ(run("query_usage_errors", {{"input", Json::object()}})["ok"].dump(),
            R"({"enabled":true,"disabledReason":null,"items":[],"total":0,"page":1,"pageSize":20,"pages":1})");
}

TEST_F(RelayDataCommands, UsageErrorDetail) {
  relay_.on("GET", "/api/v1/usage/errors/12", {FakeReply::data({{"id", 12}, {"error_body", "{}"}})});
  // A reply missing created_at fails decoding, and that text is shown. A 403 here is a plain
  // error, not the disabled form.
  EXPECT_EQ(run("get_usage_error_detail", {{"errorId", 12}})["error"], "配置格式错误：missing field `created_at`");
  relay_.on("GET", "/api/v1/usage/errors/12", {FakeReply::failure(403, "forbidden")});
  EXPECT_EQ(run("get_usage_error_detail", {{"errorId", 12}})["error"], "forbidden");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// What the page shows when the relay cannot be reached: our own sentence with the host, not libcurl's
// English.
TEST_F(RelayDataCommands, ARelayThatCannotBeReachedIsDescribedInChinese) {
  // Repoints the saved session at port 1 on loopback, where the connection is expected to be
  // refused.
  PersistedSession elsewhere = *test_.state->session->session();
  elsewhere.server_url = "http://127.0.0.1:1";
  test_.state->session->save(elsewhere);
  EXPECT_EQ(run("list_announcements", {{"unreadOnly", false}})["error"], "网络请求失败：无法连接到 127.0.0.1:1");

  // Signing in again restores the fake relay's session. Its reply is then delayed 1500 ms against
  // a 300 ms total timeout, and the expected message names 1 second.
  test_.sign_in();
  relay_.on("GET", "/api/v1/announcements", {FakeReply::data(Json::array()).after(std::chrono::milliseconds(1500))});
  HttpClientSettings impatient = new_http_client_builder();
  impatient.total_timeout = std::chrono::milliseconds(300);
  test_.state->http_client = std::make_shared<HttpClient>(impatient);
  const std::string host = relay_.base_url().substr(std::string_view("http://").size());
  EXPECT_EQ(run("list_announcements", {{"unreadOnly", false}})["error"], "网络请求失败：" + host + " 在 1 秒内没有响应");
}

}  // namespace
}  // namespace orvane
