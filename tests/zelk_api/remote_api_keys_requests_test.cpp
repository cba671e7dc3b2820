// API keys and groups against the fake relay: the page requests, a deleted key, creation under one
// idempotency key, and the deletion that is proven by reading the key again.
#include <regex>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {
namespace {

using testing::FakeReply;

// A minimal key record whose key text is "sk-" followed by the id, so results can be told apart by
// key.
Json key(int64_t id) { return {{"id", id}, {"key", "sk-" + std::to_string(id)}, {"name", "k"}, {"status", "active"}}; }

// Returns "ok" when run does not throw, otherwise the failure's text.
std::string failure_text(const std::function<void()>& run) { return testing::failure_of(run, "ok"); }

TEST(RemoteApiKeys, ReadsEveryPageWithTheBearerToken) {
  testing::RelayTestState t;
  t.sign_in();
  auto& relay = t.relay;
  relay.on("GET", "/api/v1/keys", [](const testing::RecordedRequest& r) {
    // The page number is read from the digits after "?page=". Page p returns ids (p-1)*100+1 to
    // min(250, p*100), so page 3 holds 201 to 250.
    const int64_t page = std::stoll(r.target.substr(r.target.find("?page=") + 6));
    Json items = Json::array();
    for (int64_t id = (page - 1) * 100 + 1; id <= std::min<int64_t>(250, page * 100); ++id) items.push_back(key(id));
    return FakeReply::data({{"items", items}, {"total", 250}, {"page", page}, {"page_size", 100}, {"pages", 3}});
  });
  AppState* state = t.state.get();
  const auto keys = fetch_all_api_keys(state->relay());
  ASSERT_EQ(keys.size(), 250u);
  EXPECT_EQ(keys.back().key, "sk-250");
  const auto requests = relay.requests();
  // Three pages, then no further request once the last page has been read.
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].target, "/api/v1/keys?page=" + std::to_string(i + 1) + "&page_size=100");
    // "Bearer access-1" is the token that sign_in() sets up by default.
    EXPECT_EQ(requests[i].header("authorization"), "Bearer access-1");
  }
}

TEST(RemoteApiKeys, SingleKeyAndGroups) {
  testing::RelayTestState t;
  t.sign_in();
  auto& relay = t.relay;
  relay.on("GET", "/api/v1/keys/5", {FakeReply::failure(404, "not found")});
  relay.on("GET", "/api/v1/keys/6", {FakeReply::failure(403, "无权访问")});
  relay.on("GET", "/api/v1/keys/7", {FakeReply::data(key(7))});
  relay.on("GET", "/api/v1/groups/available",
           {FakeReply::data(Json::array({{{"id", 1}, {"name", "g"}, {"platform", "openai"}, {"subscription_type", "s"}, {"status", "active"}}}))});
  AppState* state = t.state.get();
  // A 404 for a single key gives an empty result, while the 403 below is thrown with the relay's
  // message.
  EXPECT_FALSE(fetch_remote_api_key(state->relay(), 5).has_value());
  EXPECT_EQ(failure_text([&] { fetch_remote_api_key(state->relay(), 6); }), "无权访问");
  EXPECT_EQ(fetch_remote_api_key(state->relay(), 7)->key, "sk-7");
  const auto groups = fetch_available_groups(state->relay());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].platform, "openai");
}

TEST(RemoteApiKeys, CreateIsRetriedUnderTheSameIdempotencyKey) {
  testing::RelayTestState t;
  t.sign_in();
  auto& relay = t.relay;
  // The first attempt gets a 502, so the key is only created on the retry.
  relay.on("POST", "/api/v1/keys", {FakeReply::failure(502, "bad gateway"), FakeReply::data(key(11))});
  AppState* state = t.state.get();
  EXPECT_EQ(create_remote_api_key(state->relay(), "mine", 3).id, 11);
  const auto requests = relay.requests_to("POST", "/api/v1/keys");
  ASSERT_EQ(requests.size(), 2u);
  const auto idempotency = requests[0].header("idempotency-key");
  ASSERT_TRUE(idempotency);
  // The key is a fixed prefix followed by a version-4 UUID in lower-case hex.
  EXPECT_TRUE(std::regex_match(*idempotency, std::regex("zelk-desktop-create-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *idempotency;
  // The retry reuses the first attempt's key rather than making a new one.
  EXPECT_EQ(requests[1].header("idempotency-key"), idempotency);
  EXPECT_EQ(requests[0].body, R"({"name":"mine","group_id":3})");
  EXPECT_GE(requests[1].arrived - requests[0].arrived, std::chrono::milliseconds(180));
}

TEST(RemoteApiKeys, DeletionIsProvenByReadingTheKeyAgain) {
  struct Case {
    const char* name;
    std::vector<FakeReply> delete_replies;
    FakeReply recheck;
    const char* outcome;
  };
  const FakeReply gone = FakeReply::failure(404, "no such key");
  const FakeReply present = FakeReply::data(key(9));
  const FakeReply broken = FakeReply::failure(500, "复核失败");
  // The recheck decides the outcome. If it gets a 404, the deletion counts as done whatever the
  // delete got. If the key is still present, the delete's own error is reported, or a fixed text
  // when the delete succeeded. If the recheck fails, the delete's error wins, and only a
  // successful delete reports the wrapped recheck error.
  const Case cases[] = {
      {"deleted", {FakeReply::data(nullptr)}, gone, "ok"},
      {"refused but gone", {FakeReply::failure(409, "冲突")}, gone, "ok"},
      {"unanswered but gone", {FakeReply::dropped()}, gone, "ok"},
      {"success yet present", {FakeReply::data(nullptr)}, present, "删除请求返回成功，但远端 API Key 仍然存在"},
      {"refused and present", {FakeReply::failure(409, "冲突")}, present, "冲突"},
      {"second 503 and present", {FakeReply::failure(503, "忙")}, present, "忙"},
      {"success, recheck fails", {FakeReply::data(nullptr)}, broken, "删除后无法复核远端 API Key：复核失败"},
      {"refused, recheck fails", {FakeReply::failure(409, "冲突")}, broken, "冲突"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RelayTestState t;
  t.sign_in();
  auto& relay = t.relay;
    relay.on("DELETE", "/api/v1/keys/9", c.delete_replies);
    relay.on("GET", "/api/v1/keys/9", {c.recheck});
    AppState* state = t.state.get();
    EXPECT_EQ(failure_text([&] { delete_remote_api_key(state->relay(), 9); }), c.outcome);
    // Every case reads the key again exactly once, even when the delete reply was a success.
    EXPECT_EQ(relay.count("GET", "/api/v1/keys/9"), 1u);
  }
}

TEST(RemoteApiKeys, DeletionWithoutAnyAnswerNamesBothFailures) {
  testing::RelayTestState t;
  t.sign_in();
  auto& relay = t.relay;
  relay.on("DELETE", "/api/v1/keys/9", {FakeReply::dropped()});
  relay.on("GET", "/api/v1/keys/9", {FakeReply::dropped()});
  AppState* state = t.state.get();
  const std::string text = failure_text([&] { delete_remote_api_key(state->relay(), 9); });
  // Both dropped: the text starts with the delete failure and its network cause, and it goes on to
  // name the recheck's own network failure.
  EXPECT_EQ(text.rfind("删除远端 API Key 失败：网络请求失败：", 0), 0u) << text;
  EXPECT_NE(text.find("；复核也失败：网络请求失败："), std::string::npos) << text;
  // The dropped delete is sent twice, the original and one retry, before the recheck.
  EXPECT_EQ(relay.count("DELETE", "/api/v1/keys/9"), 2u);
}

}  // namespace
}  // namespace orvane
