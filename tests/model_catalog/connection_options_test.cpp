// The connection form's model catalog against a fake relay that also plays the group's own API
// endpoint (the service publishes no API base, so a connection's endpoint is the server itself).
#include "model_catalog/connection_options.h"

#include <chrono>

#include <gtest/gtest.h>

#include "app/commands/model_catalog_json.h"
#include "configuration/config_directories.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"
#include "zelk_api/relay_context.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;

// Builds one entry of the available-groups reply. Only the id, platform and status vary between
// tests.
Json group_row(int64_t id, const char* platform, const char* status = "active") {
  return {{"id", id}, {"name", "G"}, {"platform", platform}, {"subscription_type", "standard"}, {"status", status}};
}

// Builds one entry of the keys reply. When group_id is absent, the key names no group at its top
// level.
Json key_row(int64_t id, const char* secret, std::optional<int64_t> group_id, const char* status = "active") {
  Json key = {{"id", id}, {"key", secret}, {"name", "k"}, {"status", status}};
  if (group_id) key["group_id"] = *group_id;
  return key;
}

// The entries are listed in reverse priority order, so a catalog of up-a then up-b shows that the
// upstream list was sorted rather than kept as served.
const Json kUpstreamModels = Json::parse(R"({"data":[{"id":"up-b","priority":2},{"id":"up-a","priority":1}]})");
// For group 3 on openai, only chan-a and chan-b survive the fallback list. The text id "3", the
// blank and non-text names and the anthropic platform add nothing, and chan-a and the trimmed "
// chan-b " are each kept once.
const Json kChannels = Json::parse(R"([
  {"name":"one","platforms":[
     {"platform":"openai","groups":[{"id":"3"}],"supported_models":[{"name":"as-text-id"}]},
     {"platform":"openai","groups":[{"id":9},{"id":3}],"supported_models":[{"name":"chan-a"},{"name":" "},{"name":""},{"name":5}]},
     {"platform":"anthropic","groups":[{"id":3}],"supported_models":[{"name":"other-platform"}]}]},
  {"name":"two","platforms":[
     {"platform":"openai","groups":[{"id":3}],"supported_models":[{"name":"chan-a"},{"name":" chan-b "},{"name":"chan-b"}]}]}
])");

class ConnectionOptionsTest : public ::testing::Test {
 protected:
  // The Codex config directory is pointed into the temporary folder, so write_cache controls the
  // models_cache.json that the catalog can fall back to.
  ConnectionOptionsTest() : dirs_(t_.dir / "home", t_.dir / "backups") {
    dirs_.set_custom_config_dir(Provider::Codex, (t_.dir / "codex").string());
    std::filesystem::create_directories(t_.dir / "codex");
    t_.sign_in();
    // Group 2 is disabled and group 4 is gemini, so group 3 is the only group a Codex lookup
    // accepts.
    t_.relay.on("GET", "/api/v1/groups/available",
                {FakeReply::data(Json::array({group_row(2, "openai", "disabled"), group_row(3, "openai"), group_row(4, "gemini")}))});
    // For group 3, the disabled key 2 and the blank key 3 are passed over, which makes key 4 the
    // first usable key even though its text starts with a space.
    keys({key_row(1, "sk-other-group", 4), key_row(2, "sk-disabled", 3, "disabled"), key_row(3, "  ", 3),
          key_row(4, " sk-first", 3), key_row(5, "sk-second", 3)});
    // With no API base published, the upstream models request goes to the relay itself.
    t_.relay.on("GET", "/api/v1/settings/public", {FakeReply::data({{"api_base_url", nullptr}})});
    t_.relay.on("GET", "/api/v1/channels/available", {FakeReply::data(kChannels)});
  }

  // Replaces the keys reply with a single page that holds exactly the given items.
  void keys(const std::vector<Json>& items) {
    t_.relay.on("GET", "/api/v1/keys",
                {FakeReply::data({{"items", items}, {"total", items.size()}, {"page", 1}, {"page_size", 100}, {"pages", 1}})});
  }

  // Runs the lookup with short upstream deadlines, 2 s to connect and 1 s overall. The
  // slow-endpoint test measures against these.
  ConnectionOptionsCatalog options(Provider provider, int64_t group_id) {
    const RelayContext relay = t_.state->relay();
    ConnectionOptionsContext ctx{relay, dirs_};
    ctx.upstream_connect_timeout = 2s;
    ctx.upstream_timeout = 1s;
    return get_connection_options(ctx, provider, group_id);
  }

  std::vector<std::string> ids(const ConnectionOptionsCatalog& catalog) {
    std::vector<std::string> out;
    for (const auto& option : catalog.models) out.push_back(option.id);
    return out;
  }

  // Writes the Codex models cache as raw bytes, so tests can supply invalid or oversized content.
  void write_cache(const std::string& bytes) { testing::write_file(t_.dir / "codex" / "models_cache.json", bytes); }

  testing::RelayTestState t_;
  ConfigDirectories dirs_;
};

TEST_F(ConnectionOptionsTest, RefusesAGroupThatIsGoneInactiveOrOfAnotherTool) {
  // A disabled group and a group that is not offered at all give the same message.
  EXPECT_EQ(testing::failure_of([&] { options(Provider::Codex, 2); }), "所选 Group 已不可用，请刷新后重试");
  EXPECT_EQ(testing::failure_of([&] { options(Provider::Codex, 99); }), "所选 Group 已不可用，请刷新后重试");
  // Group 3 is an openai group, so a Claude lookup fails on the type mismatch rather than on
  // availability.
  EXPECT_EQ(testing::failure_of([&] { options(Provider::Claude, 3); }), "Provider 与 Group 类型不兼容");
  // Once the session is removed, the lookup fails on sign-in before any group is checked.
  t_.state->session->remove();
  EXPECT_EQ(testing::failure_of([&] { options(Provider::Codex, 3); }), "登录状态已失效，请重新登录");
}

TEST_F(ConnectionOptionsTest, AsksTheGroupEndpointWithTheFirstUsableKey) {
  t_.relay.on("GET", "/v1/models", {FakeReply::json(200, kUpstreamModels)});
  const auto catalog = options(Provider::Codex, 3);
  EXPECT_EQ(catalog.source, "upstream");
  // up-a has priority 1 and up-b has priority 2, which gives this order.
  EXPECT_EQ(ids(catalog), (std::vector<std::string>{"up-a", "up-b"}));
  const auto requests = t_.relay.requests_to("GET", "/v1/models");
  ASSERT_EQ(requests.size(), 1u);
  // The client_version query is added for Codex; the Claude request has none.
  EXPECT_EQ(requests[0].target, "/v1/models?client_version=0.1.0");
  // The two spaces are the separator plus the key's own leading space, so the key is not trimmed.
  EXPECT_EQ(requests[0].header("authorization"), "Bearer  sk-first");  // the key exactly as received
  EXPECT_EQ(requests[0].header("user-agent"), "Orvane/0.1.0");
  EXPECT_EQ(requests[0].header("x-orvane-version"), std::nullopt);

  const Json json = to_json(catalog);
  EXPECT_EQ(json["provider"], "codex");
  EXPECT_EQ(json["groupId"], 3);
  EXPECT_EQ(json["source"], "upstream");
  EXPECT_EQ(json["models"].size(), 2u);
  // fetchedAt is serialised in UTC with an explicit +00:00 offset.
  EXPECT_TRUE(json["fetchedAt"].get<std::string>().ends_with("+00:00"));
}

TEST_F(ConnectionOptionsTest, GeminiAsksTheBetaPathWithoutAQuery) {
  t_.relay.on("GET", "/api/v1/groups/available", {FakeReply::data(Json::array({group_row(4, "gemini")}))});
  keys({key_row(7, "sk-gem", std::nullopt)});
  // The key names its group only through the nested record.
  t_.relay.on("GET", "/api/v1/keys",
              {FakeReply::data({{"items", Json::array({{{"id", 7}, {"key", "sk-gem"}, {"name", "k"}, {"status", "active"},
                                                        {"group", group_row(4, "gemini")}}})},
                                {"total", 1}, {"page", 1}, {"page_size", 100}, {"pages", 1}})});
  // Gemini list names carry a models/ prefix, which the catalog id drops.
  t_.relay.on("GET", "/v1beta/models", {FakeReply::json(200, {{"models", {{{"name", "models/gemini-2.5-pro"}}}}})});
  const auto catalog = options(Provider::Gemini, 4);
  EXPECT_EQ(catalog.source, "upstream");
  EXPECT_EQ(ids(catalog), std::vector<std::string>{"gemini-2.5-pro"});
  // The Gemini list is requested with no query string.
  EXPECT_EQ(t_.relay.requests_to("GET", "/v1beta/models").at(0).target, "/v1beta/models");
}

TEST_F(ConnectionOptionsTest, FallsBackToTheCodexCacheThenToTheChannelList) {
  // A 401 from the endpoint sends the lookup to the local cache.
  t_.relay.on("GET", "/v1/models", {FakeReply::failure(401, "bad key")});
  // Cache entries name their id with slug.
  write_cache(R"({"models":[{"slug":"cached","display_name":"Cached"}]})");
  auto catalog = options(Provider::Codex, 3);
  EXPECT_EQ(catalog.source, "local_cache");
  EXPECT_EQ(ids(catalog), std::vector<std::string>{"cached"});

  // `models` is present (null), so the valid `data` array is not read and the list falls back.
  t_.relay.on("GET", "/v1/models", {FakeReply::json(200, Json::parse(R"({"models":null,"data":[{"id":"x"}]})"))});
  // With the upstream reply unusable and the cache not JSON, the channel list is the last source.
  write_cache("not json");
  catalog = options(Provider::Codex, 3);
  EXPECT_EQ(catalog.source, "server_catalog");
  // chan-a appears in both channels but is kept once; " chan-b " is trimmed and merges with
  // chan-b.
  EXPECT_EQ(ids(catalog), (std::vector<std::string>{"chan-a", "chan-b"}));
  // Channel entries carry only a name, so the display name repeats the id and no reasoning levels
  // are known.
  EXPECT_EQ(catalog.models[1].display_name, "chan-b");
  EXPECT_TRUE(catalog.models[1].reasoning_levels.empty());

  // A failing channel list still yields a server_catalog result, with an empty list rather than an
  // error.
  t_.relay.on("GET", "/api/v1/channels/available", {FakeReply::failure(500, "down")});
  catalog = options(Provider::Codex, 3);
  EXPECT_EQ(catalog.source, "server_catalog");
  EXPECT_TRUE(catalog.models.empty());
}

TEST_F(ConnectionOptionsTest, ClaudeSkipsTheCodexCache) {
  t_.relay.on("GET", "/api/v1/groups/available", {FakeReply::data(Json::array({group_row(3, "anthropic")}))});
  t_.relay.on("GET", "/v1/models", {FakeReply::failure(401, "bad key")});
  write_cache(R"({"models":[{"slug":"cached"}]})");
  t_.relay.on("GET", "/api/v1/channels/available",
              {FakeReply::data(Json::parse(R"([{"platforms":[{"platform":"anthropic","groups":[{"id":3}],
                                                 "supported_models":[{"name":"claude-x"}]}]}])"))});
  const auto catalog = options(Provider::Claude, 3);
  EXPECT_EQ(catalog.source, "server_catalog");
  EXPECT_EQ(ids(catalog), std::vector<std::string>{"claude-x"});
  // Claude asked upstream first, without the client_version query, and the cache was still skipped
  // after that failure.
  EXPECT_EQ(t_.relay.requests_to("GET", "/v1/models").at(0).target, "/v1/models");
}

TEST_F(ConnectionOptionsTest, ReadsTheCacheUpToFiveMebibytes) {
  const std::string document = R"({"models":[{"slug":"cached"}]})";
  // Space padding keeps the JSON valid. A file of exactly kModelsCacheMaxBytes bytes is read, and
  // one byte more is refused.
  write_cache(document + std::string(kModelsCacheMaxBytes - document.size(), ' '));
  EXPECT_EQ(options(Provider::Codex, 3).source, "local_cache");
  write_cache(document + std::string(kModelsCacheMaxBytes - document.size() + 1, ' '));
  EXPECT_EQ(options(Provider::Codex, 3).source, "server_catalog");
}

TEST_F(ConnectionOptionsTest, AnEndpointThatNeverAnswersOnlyCostsTheDeadline) {
  // The reply is delayed 4 s, well past the 1 s overall deadline.
  t_.relay.on("GET", "/v1/models", {FakeReply::json(200, kUpstreamModels).after(4s)});
  const auto started = std::chrono::steady_clock::now();
  const auto catalog = options(Provider::Codex, 3);
  // The 3.5 s bound is below the 4 s delay, so the lookup must have abandoned the request at its
  // deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
  EXPECT_EQ(catalog.source, "server_catalog");
}

TEST_F(ConnectionOptionsTest, AKeyThatCannotBeAHeaderIsNeverSent) {
  // A CR LF inside the key cannot be sent in a header. This key is skipped and no other key is
  // usable, so no upstream request is made.
  keys({key_row(4, "sk-a\r\nX-Injected: 1", 3)});
  t_.relay.on("GET", "/v1/models", {FakeReply::json(200, kUpstreamModels)});
  EXPECT_EQ(options(Provider::Codex, 3).source, "server_catalog");
  EXPECT_EQ(t_.relay.count("GET", "/v1/models"), 0u);
}

}  // namespace
}  // namespace orvane
