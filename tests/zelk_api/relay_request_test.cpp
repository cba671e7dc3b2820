/*
 * Drives send_relay_request, request_relay_data and remote_write_with_retry against the fake relay
 * that RelayTestState provides. Each test signs in, registers replies per method and path, either
 * as a list used in order or as a handler run for every request, then inspects the recorded
 * requests and the session held in memory and in the keychain. Most tests cover the 401 path: one
 * refresh with the stored refresh token, a resend with the new access token, and what happens when
 * the refresh fails, races a logout or login, or is shared by concurrent calls. The rest cover
 * headers, path joining and the single retry of writes under one idempotency key.
 */
#include "zelk_api/relay_request.h"

#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/time_text.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::FakeReply;
using testing::RelayTestState;
using namespace std::chrono_literals;
using testing::required_failure_of;

// Request paths are given relative, like "/x", and arrive under /api/v1. The refresh is recorded
// under this full path.
constexpr const char* kRefresh = "/api/v1/auth/refresh";

// Builds refresh reply data. refresh_token and expires_in are set only when non-null, so a test
// can leave either out, and because they are Json a test can also pass them with the wrong type.
Json refreshed(const char* access, const Json& refresh = nullptr, const Json& expires_in = nullptr) {
  Json data = Json::object();
  data["access_token"] = access;
  if (!refresh.is_null()) data["refresh_token"] = refresh;
  if (!expires_in.is_null()) data["expires_in"] = expires_in;
  return data;
}

TEST(RelayRequest, SendsTheBearerTokenAndJsonBody) {
  RelayTestState t;
  t.sign_in("tok-A");
  t.relay.on("PUT", "/api/v1/keys/5", {FakeReply::data(Json::object())});
  Json body = Json::object();
  body["name"] = "n";
  // Passing "///keys/5" shows that the leading slashes collapse into one path segment under
  // /api/v1.
  auto response = send_relay_request(t.state->relay(), RelayRequest::put("///keys/5", body));
  EXPECT_EQ(response.status, 200);
  auto seen = t.relay.requests_to("PUT", "/api/v1/keys/5");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-A");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"name":"n"})");
  // A plain send carries no idempotency-key header. Only a request that sets one gets it, as in
  // the retry tests below.
  EXPECT_FALSE(seen[0].header("idempotency-key"));
}

TEST(RelayRequest, RefreshesOnceAfterA401AndResendsWithTheNewToken) {
  RelayTestState t;
  t.sign_in("old", "r1");
  // Replies in a list are used in order: the first GET gets the 401, and the resend gets the data.
  t.relay.on("GET", "/api/v1/profile",
             {FakeReply::failure(401, "expired"), FakeReply::data(Json::object({{"ok", true}}))});
  t.relay.on("POST", kRefresh, {FakeReply::data(refreshed("new", "r2", 3600))});
  EXPECT_EQ(request_relay_data(t.state->relay(), RelayRequest::get("/profile")).dump(), R"({"ok":true})");

  auto profile = t.relay.requests_to("GET", "/api/v1/profile");
  ASSERT_EQ(profile.size(), 2u);
  EXPECT_EQ(profile[0].header("authorization"), "Bearer old");
  EXPECT_EQ(profile[1].header("authorization"), "Bearer new");
  auto refresh = t.relay.requests_to("POST", kRefresh);
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, R"({"refresh_token":"r1"})");
  // The refresh request carries only the refresh token, with no bearer header.
  EXPECT_FALSE(refresh[0].header("authorization"));

  auto session = t.state->session->session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->access_token, "new");
  EXPECT_EQ(session->refresh_token, "r2");
  ASSERT_TRUE(session->expires_at);
  // expires_at is taken as now plus expires_in (3600 s). The 5-second tolerance absorbs the time
  // between the refresh and this check.
  EXPECT_NEAR(static_cast<double>(*session->expires_at), static_cast<double>(unix_seconds_now() + 3600), 5);
  // The keychain copy has to equal the in-memory session, so a refresh updates both.
  EXPECT_EQ(t.stored_session(), session);
}

TEST(RelayRequest, RefreshWithoutNewRefreshTokenOrExpiryKeepsTheOldTokenAndClearsTheExpiry) {
  RelayTestState t;
  PersistedSession before = t.sign_in("old", "r1");
  // A known expiry is saved first, so the check below can see it cleared rather than merely never
  // set.
  before.expires_at = 99;
  t.state->session->save(before);
  t.relay.on("GET", "/api/v1/x", {FakeReply::failure(401, "expired"), FakeReply::data(1)});
  // refresh_token arrives as the number 5 and expires_in as the text "3600". Per the checks below,
  // the first leaves the old refresh token in place, the second clears the expiry, and the access
  // token is kept with its spaces.
  t.relay.on("POST", kRefresh, {FakeReply::data(refreshed(" spaced ", 5, "3600"))});
  request_relay_data(t.state->relay(), RelayRequest::get("x"));
  auto session = t.state->session->session();
  EXPECT_EQ(session->access_token, " spaced ");
  EXPECT_EQ(session->refresh_token, "r1");
  EXPECT_EQ(session->expires_at, std::nullopt);
  EXPECT_EQ(session->server_url, before.server_url);
  EXPECT_EQ(session->user, before.user);
}

TEST(RelayRequest, FailureTexts) {
  struct Case {
    const char* name;
    std::optional<std::string> refresh_token;  // of the signed-in session
    bool signed_in = true;
    std::vector<FakeReply> refresh;
    const char* text;
    // Expected number of refresh requests: 0 when there is no refresh token or no session at all.
    size_t refreshes;
  };
  const Case cases[] = {
      {"second 401 is returned as it is", "r1", true, {FakeReply::data(refreshed("new"))}, "still no", 1},
      {"no refresh token", std::nullopt, true, {FakeReply::data(refreshed("new"))}, "登录已过期，请重新登录", 0},
      {"refresh rejected", "r1", true, {FakeReply::failure(401, "refresh token expired")}, "refresh token expired", 1},
      {"blank access token", "r1", true, {FakeReply::data(refreshed(" \t"))}, "刷新响应缺少 access token", 1},
      {"access token not a text", "r1", true, {FakeReply::data(Json::object({{"access_token", 5}}))},
       "刷新响应缺少 access token", 1},
      {"signed out", "r1", false, {FakeReply::data(refreshed("new"))}, "登录状态已失效，请重新登录", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayTestState t;
    if (c.signed_in) t.sign_in("old", c.refresh_token);
    // Both GET replies are 401. When a refresh succeeds, the resend meets the second one, and its
    // message "still no" is what the call reports.
    t.relay.on("GET", "/api/v1/x", {FakeReply::failure(401, "no"), FakeReply::failure(401, "still no")});
    t.relay.on("POST", kRefresh, c.refresh);
    EXPECT_EQ(required_failure_of([&] { request_relay_data(t.state->relay(), RelayRequest::get("/x")); }), c.text);
    EXPECT_EQ(t.relay.count("POST", kRefresh), c.refreshes);
    // Cases where a refresh was sent but its reply was refused or unusable must leave the
    // in-memory access token as it was.
    if (c.refreshes == 1 && std::string(c.text) != "still no") {
      EXPECT_EQ(t.state->session->session()->access_token, "old");  // a failed refresh changes nothing
    }
  }
}

TEST(RelayRequest, KeychainFailureDuringRefreshKeepsTheSessionInMemory) {
  RelayTestState t;
  t.sign_in("old", "r1");
  t.relay.on("GET", "/api/v1/x", {FakeReply::failure(401, "no")});
  t.relay.on("POST", kRefresh, {FakeReply::data(refreshed("new"))});
  // The refresh reply is good, but saving it to the keychain fails. The call reports the
  // keychain's message, and memory is not updated either.
  t.keychain->fail_writes = "locked";
  EXPECT_EQ(required_failure_of([&] { request_relay_data(t.state->relay(), RelayRequest::get("/x")); }), "无法保存登录凭证：locked");
  EXPECT_EQ(t.state->session->session()->access_token, "old");
}

// A refresh still under way when the user signs out, or signs in again, must not bring the old
// session back: neither in memory nor in the keychain.
TEST(RelayRequest, RefreshFinishingAfterLogoutOrLoginLeavesTheNewerStateAlone) {
  for (bool login_meanwhile : {false, true}) {
    SCOPED_TRACE(login_meanwhile ? "login meanwhile" : "logout meanwhile");
    RelayTestState t;
    t.sign_in("old", "r1");
    t.relay.on("GET", "/api/v1/x", {FakeReply::failure(401, "no"), FakeReply::data(1)});
    // The handler runs while the refresh is in flight, so the logout or new login lands between
    // the refresh request and its reply.
    t.relay.on("POST", kRefresh, [&](const testing::RecordedRequest&) {
      if (login_meanwhile) {
        t.sign_in("fresh-login", "fresh-refresh");
      } else {
        t.state->session->remove();
      }
      return FakeReply::data(refreshed("from-refresh", "r2"));
    });
    if (login_meanwhile) {
      // With a newer login, the call still succeeds because the resend uses the newer token. The
      // refresh's own tokens are dropped.
      EXPECT_EQ(request_relay_data(t.state->relay(), RelayRequest::get("/x")), 1);
    } else {
      EXPECT_EQ(required_failure_of([&] { request_relay_data(t.state->relay(), RelayRequest::get("/x")); }),
                "登录状态已失效，请重新登录");
    }
    if (login_meanwhile) {
      EXPECT_EQ(t.state->session->session()->access_token, "fresh-login");
      EXPECT_EQ(t.stored_session()->access_token, "fresh-login");
      // The resend went out with the newer login's token.
      EXPECT_EQ(t.relay.requests_to("GET", "/api/v1/x").back().header("authorization"), "Bearer fresh-login");
    } else {
      EXPECT_FALSE(t.state->session->session());
      // After a logout, the late refresh writes nothing back to the keychain entry.
      EXPECT_FALSE(t.keychain->stored("zelk-session"));
    }
  }
}

// A relay that rotates refresh tokens: each one is accepted once, a used one is refused. Access tokens
// are good while they are the latest one issued.
struct RotatingRelay {
  // Registers both handlers on t's relay. They capture this, so the RotatingRelay must outlive
  // every request sent during the test.
  explicit RotatingRelay(RelayTestState& t, std::chrono::milliseconds refresh_delay = 0ms) {
    t.relay.on("GET", "/api/v1/x", [this](const testing::RecordedRequest& r) {
      // Handlers may run on several request threads at once, so access, refresh and issued are
      // read and changed only under the mutex.
      std::lock_guard guard(mutex);
      if (r.header("authorization") == "Bearer " + access) return FakeReply::data(1);
      return FakeReply::failure(401, "access token expired");
    });
    t.relay.on("POST", kRefresh, [this, refresh_delay](const testing::RecordedRequest& r) {
      std::lock_guard guard(mutex);
      const std::string token = r.json()["refresh_token"];
      // A stale or reused refresh token is refused, and refresh_delay delays refusals as well as
      // successes.
      if (token != refresh) return FakeReply::failure(401, "refresh token is invalid or expired").after(refresh_delay);
      // The first accepted refresh gives issued 1, access "a1" and next refresh "r2", which the
      // concurrent test checks for.
      ++issued;
      access = "a" + std::to_string(issued);
      refresh = "r" + std::to_string(issued + 1);
      return FakeReply::data(refreshed(access.c_str(), refresh, 3600)).after(refresh_delay);
    });
  }
  std::mutex mutex;
  std::string access = "revoked";  // the signed-in session's token is not it
  std::string refresh = "r1";
  int issued = 0;
};

// Six calls meet the expired access token at once (a snapshot's sources): one refresh serves them all,
// and each resends with the new token.
TEST(RelayRequest, ConcurrentCallsMeetingAnExpiredTokenShareOneRefresh) {
  // Repeated for five rounds, because the calls' interleaving differs from run to run.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RelayTestState t(16);
    t.sign_in("old", "r1");
    // The 100 ms delay keeps the one refresh in flight while the other calls are still meeting
    // their 401s.
    RotatingRelay relay(t, 100ms);
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 6; ++i) {
      calls.push_back(std::async(std::launch::async, [&] {
        return testing::failure_of([&] { EXPECT_EQ(request_relay_data(t.state->relay(), RelayRequest::get("/x")), 1); });
      }));
    }
    // failure_of yields "no error" when the call does not throw, so every one of the six calls
    // must succeed.
    for (auto& call : calls) EXPECT_EQ(call.get(), "no error");
    // Exactly one refresh for six calls: a second one would have sent r1 again and been refused by
    // RotatingRelay.
    EXPECT_EQ(t.relay.count("POST", kRefresh), 1u);
    EXPECT_EQ(t.state->session->session()->access_token, "a1");
    EXPECT_EQ(t.stored_session()->refresh_token, SecretString("r2"));
  }
}

// A refresh the service refuses because another refresh of the same session won meanwhile (another
// process, a login) is not a failure: the call resends once with the session that replaced it.
TEST(RelayRequest, ARefusedRefreshResendsWithTheSessionThatReplacedIt) {
  RelayTestState t;
  t.sign_in("old", "r1");
  // Only the token "fresh" is accepted. The refresh handler signs in with that session and then
  // refuses the refresh.
  t.relay.on("GET", "/api/v1/x", [](const testing::RecordedRequest& r) {
    return r.header("authorization") == "Bearer fresh" ? FakeReply::data(1) : FakeReply::failure(401, "expired");
  });
  t.relay.on("POST", kRefresh, [&](const testing::RecordedRequest&) {
    t.sign_in("fresh", "fresh-refresh");
    return FakeReply::failure(401, "refresh token is invalid or expired");
  });
  EXPECT_EQ(request_relay_data(t.state->relay(), RelayRequest::get("/x")), 1);
  EXPECT_EQ(t.relay.count("POST", kRefresh), 1u);
  // The original GET plus one resend with the replacing session: no second refresh, and no further
  // attempt.
  EXPECT_EQ(t.relay.requests_to("GET", "/api/v1/x").size(), 2u);
}

// A refresh token the service has seen is not sent again by this process: a later call with the same
// session fails with what the refresh met.
TEST(RelayRequest, ARefreshTokenIsSentAtMostOnce) {
  RelayTestState t;
  t.sign_in("old", "r1");
  t.relay.on("GET", "/api/v1/x", {FakeReply::failure(401, "expired")});
  t.relay.on("POST", kRefresh, {FakeReply::failure(401, "refresh token is invalid or expired")});
  // Both calls report the refusal, yet only one refresh is counted below, so the second call fails
  // without sending r1 again.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(required_failure_of([&] { request_relay_data(t.state->relay(), RelayRequest::get("/x")); }),
              "refresh token is invalid or expired");
  }
  EXPECT_EQ(t.relay.count("POST", kRefresh), 1u);
}

TEST(RelayRequest, WriteRetriedOnceWithTheSameKeyAfter180Ms) {
  RelayTestState t;
  t.sign_in();
  t.relay.on("POST", "/api/v1/keys", {FakeReply::failure(503, "busy"), FakeReply::data(Json::object({{"id", 1}}))});
  RelayRequest request = RelayRequest::post("/keys", Json::object({{"name", "k"}}));
  // The caller sets the key. The retry has to send the same key and the same body after the 503.
  request.idempotency_key = "zelk-desktop-create-abc";
  auto response = remote_write_with_retry(t.state->relay(), request);
  EXPECT_EQ(response.status, 200);
  auto seen = t.relay.requests_to("POST", "/api/v1/keys");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("idempotency-key"), "zelk-desktop-create-abc");
  EXPECT_EQ(seen[1].header("idempotency-key"), "zelk-desktop-create-abc");
  EXPECT_EQ(seen[0].body, seen[1].body);
  // The second attempt arrives at least 180 ms after the first.
  EXPECT_GE(seen[1].arrived - seen[0].arrived, 180ms);
}

TEST(RelayRequest, WriteRetryOutcomes) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    size_t attempts;
    int status;  // 0: the write fails with a transport error
  };
  const Case cases[] = {
      {"409 is not retried", {FakeReply::failure(409, "conflict"), FakeReply::data(1)}, 1, 409},
      {"503 twice returns the second", {FakeReply::failure(503, "a"), FakeReply::failure(503, "b")}, 2, 503},
      {"dropped connection is retried", {FakeReply::dropped(), FakeReply::data(1)}, 2, 200},
      {"second failure is reported", {FakeReply::dropped(), FakeReply::dropped()}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayTestState t;
    t.sign_in();
    t.relay.on("DELETE", "/api/v1/keys/3", c.replies);
    // Transport failures surface as thrown errors whose text starts with the network-failure
    // prefix, not as a status.
    if (c.status == 0) {
      EXPECT_TRUE(required_failure_of([&] { remote_write_with_retry(t.state->relay(), RelayRequest::del("/keys/3")); })
                      .starts_with("网络请求失败："));
    } else {
      auto response = remote_write_with_retry(t.state->relay(), RelayRequest::del("/keys/3"));
      EXPECT_EQ(response.status, c.status);
      // Both replies were 503, and the returned response is the second one, so its envelope
      // carries the message "b".
      if (c.status == 503) {
        EXPECT_EQ(required_failure_of([&] { parse_relay_envelope(response.status, response.body); }), "b");
      }
    }
    EXPECT_EQ(t.relay.count("DELETE", "/api/v1/keys/3"), c.attempts);
  }
}

}  // namespace
}  // namespace orvane
