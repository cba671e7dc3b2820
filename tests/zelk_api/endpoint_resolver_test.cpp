/*
 * Tests how server addresses are normalised and how the service endpoint is resolved. Discovery
 * asks three relay paths in order, then falls back to a stored endpoint or a signed-in session's
 * server. Results are cached for 300 seconds, and concurrent callers share one request. Each test
 * builds a RelayTestState whose fake relay replies from a per-path script and whose clock is
 * `t.now`. It then checks the returned status, the stored app settings, the keychain writes and
 * how many requests reached each path.
 */
#include "zelk_api/endpoint_resolver.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "local_state/database.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"
#include "support/silent_server.h"
#include "zelk_api/http_client.h"
#include "zelk_api/server_address.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::FakeReply;
using testing::RelayTestState;
using testing::required_failure_of;

constexpr const char* kDiscovery = "/api/v1/desktop/discovery";
constexpr const char* kDesktopSettings = "/api/v1/settings/desktop";
constexpr const char* kPublicSettings = "/api/v1/settings/public";

// A null version leaves schema_version out entirely, which the missing-schema case needs.
Json control_plane(const Json& url, const Json& version) {
  Json data = Json::object();
  data["control_plane_url"] = url;
  if (!version.is_null()) data["schema_version"] = version;
  return data;
}

// Sums requests over all three discovery paths; a discovery answered by the first path adds one,
// and one that falls through all three adds three.
size_t discovery_requests(const RelayTestState& t) {
  return t.relay.count("GET", kDiscovery) + t.relay.count("GET", kDesktopSettings) +
         t.relay.count("GET", kPublicSettings);
}

TEST(ServerAddress, Normalisation) {
  // Good addresses are trimmed and have their scheme and host lower-cased. A default port,
  // trailing slashes and repeated /api/v1 segments are removed. "/api/v1x" stays because it is not
  // that segment, and "127.1" is expanded to 127.0.0.1.
  const std::pair<const char*, const char*> good[] = {
      {"  HTTPS://Relay.EXAMPLE.com/api/v1/api/v1//  ", "https://relay.example.com"},
      {"https://relay.example.com:443/api/v1/", "https://relay.example.com"},
      {"http://localhost:8080/relay/", "http://localhost:8080/relay"},
      {"https://h/x/api/v1/api/v1", "https://h/x"},
      {"https://h/api/v1x", "https://h/api/v1x"},
      {"http://127.1:80", "http://127.0.0.1"},
  };
  for (const auto& [in, out] : good) EXPECT_EQ(normalize_server_address(in), out) << in;
  // Blank input, including an ideographic space, and input of slashes alone fail as empty; a bare
  // host, a non-http scheme, credentials, a query or a fragment each fail with their own text.
  const std::pair<const char*, const char*> bad[] = {
      {" \u3000 ", "服务端点为空"},
      {"///", "服务端点为空"},
      {"relay.example.com", "服务器地址格式不正确"},
      {"ftp://relay.example.com", "服务器地址必须使用 http 或 https"},
      {"mailto:x@y", "服务器地址必须使用 http 或 https"},
      {"https://user:pass@h", "服务器地址不能包含凭证、查询参数或片段"},
      {"https://h/?a=1", "服务器地址不能包含凭证、查询参数或片段"},
      {"https://h#top", "服务器地址不能包含凭证、查询参数或片段"},
  };
  // A lambda captures a structured binding only by a capture of its own (clang refuses the rest).
  for (const auto& [in, text] : bad) {
    EXPECT_EQ(required_failure_of([address = in] { normalize_server_address(address); }), text) << in;
  }
  // http is accepted for the loopback address [::1], which loses its trailing slash, but refused
  // for relay.example.com.
  EXPECT_EQ(validate_service_endpoint("http://[::1]:9/"), "http://[::1]:9");
  EXPECT_EQ(required_failure_of([] { validate_service_endpoint("http://relay.example.com"); }), "服务端点必须使用 HTTPS");
}

TEST(EndpointResolver, DiscoveryOrderSkipsAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<FakeReply> discovery, desktop, public_settings;
    const char* stored_url = nullptr;
    const char* stored_checked_at = nullptr;
    bool signed_in = false;
    // Expected: the endpoint ("SELF" for the fake relay's own base), source, checkedAt; or a failure.
    const char* server = nullptr;
    const char* source = nullptr;
    const char* checked_at = nullptr;
    const char* failure = nullptr;
  };
  const FakeReply down = FakeReply::failure(500, "down");
  // Paths are asked in order: discovery, then desktop settings, then public settings. A schema
  // that is missing, 2 or 1.0 is skipped, as is an http control plane on a public host or a reply
  // without one. A public-settings reply yields the relay's own base, not its api_base_url. When
  // all three fail, the stored endpoint is used with /api/v1 removed, and an unparseable stored
  // time gives a null checkedAt. An invalid stored endpoint gives way to the signed-in session's
  // server.
  const Case cases[] = {
      {"first address names the control plane",
       {FakeReply::data(control_plane("https://CP.example/api/v1/", 1))}, {down}, {down},
       nullptr, nullptr, false, "https://cp.example", "network", "2026-01-02T03:04:05+00:00"},
      {"schema 2 and missing schema are skipped; public settings give their own origin",
       {FakeReply::data(control_plane("https://a.example", 2))},
       {FakeReply::data(control_plane("https://b.example", nullptr))},
       {FakeReply::data(Json::object({{"api_base_url", "https://api.example"}}))},
       nullptr, nullptr, false, "SELF", "network", "2026-01-02T03:04:05+00:00"},
      {"schema 1.0 is no integer; an invalid control plane is skipped",
       {FakeReply::data(control_plane("https://a.example", 1.0))},
       {FakeReply::data(control_plane("http://public.example", 1))}, {FakeReply::dropped()},
       "https://stored.example/api/v1", "1767000000", false, "https://stored.example", "cache",
       "2025-12-29T09:20:00+00:00"},
      {"settings/desktop without a control plane does not count",
       {FakeReply::text(200, "<html>")}, {FakeReply::data(Json::object())}, {down},
       "https://stored.example", "soon", false, "https://stored.example", "cache", nullptr},
      {"invalid stored endpoint is ignored", {down}, {down}, {down}, "http://public.example", "1", true, "SELF",
       "session", nullptr},
      {"nothing at all", {down}, {down}, {down}, nullptr, nullptr, false, nullptr, nullptr, nullptr,
       "无法获取服务端点，请检查网络后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayTestState t;
    t.relay.on("GET", kDiscovery, c.discovery);
    t.relay.on("GET", kDesktopSettings, c.desktop);
    t.relay.on("GET", kPublicSettings, c.public_settings);
    if (c.stored_url) t.state->db->upsert_app_setting(kEndpointUrlSetting, c.stored_url);
    if (c.stored_checked_at) t.state->db->upsert_app_setting(kEndpointCheckedAtSetting, c.stored_checked_at);
    if (c.signed_in) t.sign_in();
    if (c.failure) {
      EXPECT_EQ(required_failure_of([&] { resolve_service_endpoint(t.state->relay(), false); }), c.failure);
      continue;
    }
    // checked_at for a network answer comes from the fake clock, formatted as
    // 2026-01-02T03:04:05+00:00 in the table.
    DesktopEndpointStatus status = resolve_service_endpoint(t.state->relay(), false);
    std::string server = std::string(c.server) == "SELF" ? t.relay.base_url() : c.server;
    EXPECT_EQ(status.server_url, server);
    EXPECT_EQ(endpoint_source_text(status.source), c.source);
    // Every source except the network is reported as stale.
    EXPECT_EQ(status.stale, std::string(c.source) != "network");
    EXPECT_EQ(status.checked_at, c.checked_at ? std::optional<std::string>(c.checked_at) : std::nullopt);
    // Only a network answer stores the endpoint and the clock's seconds as its check time.
    if (status.source == EndpointSource::Network) {
      EXPECT_EQ(t.state->db->get_app_setting(kEndpointUrlSetting), server);
      EXPECT_EQ(t.state->db->get_app_setting(kEndpointCheckedAtSetting), std::to_string(t.now));
    } else if (c.stored_url) {
      EXPECT_EQ(t.state->db->get_app_setting(kEndpointUrlSetting), c.stored_url);  // fallbacks never rewrite it
    }
  }
}

TEST(EndpointResolver, ReusesAResultFor300SecondsUnlessForced) {
  RelayTestState t;
  t.discover_self();
  const int64_t start = t.now;
  auto first = resolve_service_endpoint(t.state->relay(), false);
  EXPECT_EQ(discovery_requests(t), 1u);
  // Exactly 300 seconds later the cached result is still returned with no request; at 301 it is
  // refetched, and 03:04:05 plus 301 seconds gives 03:09:06.
  t.now = start + 300;
  EXPECT_EQ(resolve_service_endpoint(t.state->relay(), false), first);
  EXPECT_EQ(discovery_requests(t), 1u);
  t.now = start + 301;
  auto second = resolve_service_endpoint(t.state->relay(), false);
  EXPECT_EQ(discovery_requests(t), 2u);
  EXPECT_EQ(second.checked_at, "2026-01-02T03:09:06+00:00");
  // Forcing always asks the network, even with a fresh result cached.
  resolve_service_endpoint(t.state->relay(), true);
  EXPECT_EQ(discovery_requests(t), 3u);
  // A clock that went back makes the cached result's time lie in the future: not fresh.
  t.now = start;
  resolve_service_endpoint(t.state->relay(), false);
  EXPECT_EQ(discovery_requests(t), 4u);
}

TEST(EndpointResolver, StaleFallbackIsCachedToo) {
  RelayTestState t;
  t.relay.on("GET", kDiscovery, {FakeReply::failure(502, "")});
  t.relay.on("GET", kDesktopSettings, {FakeReply::failure(502, "")});
  t.relay.on("GET", kPublicSettings, {FakeReply::failure(502, "")});
  t.state->db->upsert_app_setting(kEndpointUrlSetting, "https://stored.example");
  auto stale = resolve_service_endpoint(t.state->relay(), false);
  EXPECT_EQ(stale.source, EndpointSource::Cache);
  // All three paths failed once, giving three requests; the stale fallback is then served from the
  // cache for the next 300 seconds without new requests.
  EXPECT_EQ(discovery_requests(t), 3u);
  t.now += 300;
  EXPECT_EQ(resolve_service_endpoint(t.state->relay(), false), stale);
  EXPECT_EQ(discovery_requests(t), 3u);
}

TEST(EndpointResolver, SessionFollowsADiscoveredServer) {
  RelayTestState t;
  t.discover_self();
  t.sign_in();
  size_t writes = t.keychain->write_count();
  // The session already points at the discovered server, so the keychain count stays the same.
  resolve_service_endpoint(t.state->relay(), true);  // same server: nothing rewritten
  EXPECT_EQ(t.keychain->write_count(), writes);

  PersistedSession elsewhere = *t.state->session->session();
  elsewhere.server_url = "https://old.example";
  t.state->session->save(elsewhere);
  writes = t.keychain->write_count();
  // A session saved for another server is moved to the discovered one, in memory and in storage,
  // with exactly one keychain write.
  resolve_service_endpoint(t.state->relay(), true);
  EXPECT_EQ(t.state->session->session()->server_url, t.relay.base_url());
  EXPECT_EQ(t.stored_session()->server_url, t.relay.base_url());
  EXPECT_EQ(t.keychain->write_count(), writes + 1);

  // A cached result moves the session as well.
  t.state->session->save(elsewhere);
  resolve_service_endpoint(t.state->relay(), false);
  EXPECT_EQ(t.state->session->session()->server_url, t.relay.base_url());
}

TEST(EndpointResolver, ConcurrentCallersShareOneDiscovery) {
  RelayTestState t;
  Json document = control_plane(t.relay.base_url(), 1);
  // Holding the reply for 100 milliseconds keeps all four callers waiting at once, so a second
  // request would show up in the count.
  t.relay.on("GET", kDiscovery, {FakeReply::data(document).after(std::chrono::milliseconds(100))});
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { resolve_service_endpoint(t.state->relay(), false); });
  for (auto& c : callers) c.join();
  EXPECT_EQ(discovery_requests(t), 1u);
}

// Discovery of a host that accepts and never answers: the first address uses up one time limit and
// the others on that host are not asked; the stored endpoint is the stale answer, and the caller hears
// which host ran out of time.
TEST(EndpointResolver, AHostThatNeverAnswersIsAskedOnce) {
  RelayTestState t;
  testing::SilentServer silent;
  // The resolver's default address is the silent server, and its clock is the test's clock.
  t.state->endpoint = std::make_shared<EndpointResolver>(silent.base_url(), [&] { return t.now; });
  HttpClientSettings impatient = new_http_client_builder();
  // A 300-millisecond limit keeps the test short; the message below still names the limit as 1
  // second.
  impatient.total_timeout = std::chrono::milliseconds(300);
  t.state->http_client = std::make_shared<HttpClient>(impatient);
  t.state->db->upsert_app_setting(kEndpointUrlSetting, silent.base_url());

  std::vector<UnansweredHost> unanswered;
  const DesktopEndpointStatus status = resolve_service_endpoint(t.state->relay(), true, &unanswered);
  EXPECT_EQ(status.server_url, silent.base_url());
  EXPECT_EQ(status.source, EndpointSource::Cache);
  EXPECT_TRUE(status.stale);
  // Waits until the silent server has accepted the connection before counting, so a late second
  // connection cannot slip past the check.
  EXPECT_TRUE(testing::await_connections(silent, 1));
  EXPECT_EQ(silent.connections(), 1u);
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_EQ(unanswered[0].error.display(), "网络请求失败：" + silent.host() + " 在 1 秒内没有响应");
  // The recorded failure is thrown again for any URL on the silent host, and nothing is thrown for
  // a URL on another host.
  EXPECT_EQ(required_failure_of([&] { give_up_on_unanswered_host(unanswered, silent.base_url() + "/api/v1/auth/login"); }),
            unanswered[0].error.display());
  EXPECT_EQ(testing::failure_of([&] { give_up_on_unanswered_host(unanswered, "https://other.example/api/v1/x"); }),
            "no error");
}

TEST(EndpointResolver, PublicSettings) {
  RelayTestState t;
  // Fetching public settings requires a signed-in session.
  EXPECT_EQ(required_failure_of([&] { fetch_public_settings(t.state->relay()); }), "请先登录账号");
  t.sign_in();
  t.relay.on("GET", kPublicSettings,
             {FakeReply::data(Json::object({{"api_base_url", "https://api.example"}, {"x", 1}})),
              FakeReply::data(Json::array({"https://first.example"})), FakeReply::data(Json::object()),
              FakeReply::data("text")});
  // Replies are served in order. An object gives its api_base_url, and an array gives its first
  // element. An empty object gives nothing, and a bare string is a format error.
  EXPECT_EQ(fetch_public_settings(t.state->relay()), "https://api.example");
  EXPECT_EQ(fetch_public_settings(t.state->relay()), "https://first.example");
  EXPECT_EQ(fetch_public_settings(t.state->relay()), std::nullopt);
  EXPECT_TRUE(required_failure_of([&] { fetch_public_settings(t.state->relay()); }).starts_with("配置格式错误："));
  // The request to public settings carries no authorization header, even when signed in.
  EXPECT_FALSE(t.relay.requests_to("GET", kPublicSettings)[0].header("authorization"));
}

}  // namespace
}  // namespace orvane
