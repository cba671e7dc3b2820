/*
 * Tests login, login_2fa, logout and auth_status against RelayTestState, which provides a
 * FakeRelay, the app state with its session and database, and a fake keychain. Each test discovers
 * or signs in first, scripts answers for the auth endpoints, calls the function, and then checks
 * the bodies and headers that were sent, the JSON from to_json, the session in memory and the
 * "zelk-session" keychain entry. Failure cases compare the text shown to the user, through
 * required_failure_of.
 */
#include "zelk_api/login_session.h"

#include <gtest/gtest.h>

#include "app/commands/session_json.h"
#include "base/app_error.h"
#include "base/time_text.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"
#include "support/silent_server.h"
#include "local_state/database.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::FakeReply;
using testing::RelayTestState;
using testing::required_failure_of;

constexpr const char* kLogin = "/api/v1/auth/login";
constexpr const char* kSecondFactor = "/api/v1/auth/login/2fa";
constexpr const char* kLogout = "/api/v1/auth/logout";

Json remote_user() {
  return Json::parse(R"({"id":42,"username":"ada","email":"ada@example.com","balance":1.5,"frozen_balance":0})");
}

// The access token is taken as Json so that tests can pass a value that is not text. Members of
// extra are copied in last and override the defaults.
Json login_answer(const Json& access = "tok", const Json& extra = Json::object()) {
  Json data = Json::object();
  data["access_token"] = access;
  data["refresh_token"] = "ref";
  data["user"] = remote_user();
  for (auto& [k, v] : extra.items()) data[k] = v;
  return data;
}

TEST(Login, SignsInWithTheTrimmedAddressAndTheExactPassword) {
  RelayTestState t;
  t.discover_self();
  Json data = login_answer("tok", Json::object({{"expires_in", 3600}}));
  t.relay.on("POST", kLogin, {FakeReply::data(data)});
  // The address is sent with its spaces and tab trimmed, while the password is sent exactly as
  // given, inner and outer spaces included.
  Json result = to_json(login(t.state->relay(), "  ada@example.com \t", " p a s s "));
  EXPECT_EQ(result.dump(),
            R"({"status":"authenticated","user":{"id":42,"username":"ada","email":"ada@example.com"},"tempToken":null,"emailHint":null})");
  auto sent = t.relay.requests_to("POST", kLogin);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"email":"ada@example.com","password":" p a s s "})");
  // Signing in sends no authorization header.
  EXPECT_FALSE(sent[0].header("authorization"));
  auto session = t.state->session->session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->server_url, t.relay.base_url());
  EXPECT_EQ(session->access_token, "tok");
  EXPECT_EQ(session->refresh_token, "ref");
  // With expires_in 3600, expires_at must be about now plus 3600, within 5 seconds.
  EXPECT_NEAR(static_cast<double>(session->expires_at.value_or(0)), static_cast<double>(unix_seconds_now() + 3600), 5);
  EXPECT_EQ(t.stored_session(), session);
}

// Signing in while the service's host accepts and never answers: the discovery that ran out of time
// on that host is the one wait, and the text names that one time limit truthfully.
TEST(Login, AHostThatNeverAnswersIsWaitedForOnce) {
  // The silent server accepts connections and never answers. Both the endpoint resolver and a
  // client with a 300 ms limit point at it.
  RelayTestState t;
  testing::SilentServer silent;
  t.state->endpoint = std::make_shared<EndpointResolver>(silent.base_url(), [&] { return t.now; });
  HttpClientSettings impatient = new_http_client_builder();
  impatient.total_timeout = std::chrono::milliseconds(300);
  t.state->http_client = std::make_shared<HttpClient>(impatient);
  t.state->db->upsert_app_setting(kEndpointUrlSetting, silent.base_url());

  EXPECT_EQ(required_failure_of([&] { login(t.state->relay(), "ada@example.com", "pw"); }),
            "网络请求失败：" + silent.host() + " 在 1 秒内没有响应");
  // Exactly one connection was made, so login did not contact the host a second time after
  // discovery timed out there.
  EXPECT_TRUE(testing::await_connections(silent, 1));
  EXPECT_EQ(silent.connections(), 1u);
}

// The answer has no expires_in, so the stored JSON holds null for expires_at.
TEST(Login, WithoutExpiryTheKeychainHoldsNull) {
  RelayTestState t;
  t.discover_self();
  t.relay.on("POST", kLogin, {FakeReply::data(login_answer(" tok "))});
  login(t.state->relay(), "a@b.c", "pw");
  auto stored = t.keychain->stored("zelk-session");
  ASSERT_TRUE(stored);
  EXPECT_EQ(Json::parse(*stored)["expires_at"], nullptr);
  EXPECT_EQ(t.state->session->session()->access_token, " tok ");  // kept as received
}

TEST(Login, FailureTexts) {
  struct Case {
    const char* name;
    FakeReply answer;
    const char* text;
  };
  Json no_user = login_answer();
  no_user.erase("user");
  Json bad_user = login_answer();
  bad_user["user"].erase("balance");
  const Case cases[] = {
      {"wrong credentials", FakeReply::failure(401, "邮箱或密码错误"), "邮箱或密码错误"},
      {"blank access token", FakeReply::data(login_answer("   ")), "登录响应缺少 access token"},
      {"access token not a text", FakeReply::data(login_answer(12)), "登录响应缺少 access token"},
      {"requires_2fa as text is no second factor",
       FakeReply::data(Json::object({{"requires_2fa", "true"}, {"temp_token", "tt"}})), "登录响应缺少 access token"},
      {"second factor without temp token", FakeReply::data(Json::object({{"requires_2fa", true}})),
       "服务器要求双重验证，但未返回临时凭证"},
      {"no user", FakeReply::data(no_user), "登录响应缺少用户信息"},
  };
  // Each case runs on fresh state. Every failure must leave no session in memory and no keychain
  // entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayTestState t;
    t.discover_self();
    t.relay.on("POST", kLogin, {c.answer});
    EXPECT_EQ(required_failure_of([&] { login(t.state->relay(), "a@b.c", "pw"); }), c.text);
    EXPECT_FALSE(t.state->session->session());
    EXPECT_FALSE(t.keychain->stored("zelk-session"));
  }
  // A user without balance fails with a format error whose full text depends on the parser, so
  // only the prefix is checked.
  RelayTestState t;
  t.discover_self();
  t.relay.on("POST", kLogin, {FakeReply::data(bad_user)});
  EXPECT_TRUE(required_failure_of([&] { login(t.state->relay(), "a@b.c", "pw"); }).starts_with("配置格式错误："));
}

// fail_writes makes the keychain refuse to save. The new tokens must not replace the session from
// the earlier sign-in.
TEST(Login, KeychainFailureKeepsThePreviousSession) {
  RelayTestState t;
  t.discover_self();
  t.sign_in("earlier");
  t.relay.on("POST", kLogin, {FakeReply::data(login_answer())});
  t.keychain->fail_writes = "denied";
  EXPECT_EQ(required_failure_of([&] { login(t.state->relay(), "a@b.c", "pw"); }), "无法保存登录凭证：denied");
  EXPECT_EQ(t.state->session->session()->access_token, "earlier");
}

TEST(Login, SecondFactorFlow) {
  RelayTestState t;
  t.discover_self();
  // The first answer has no user_email_masked, so the hint falls back to the trimmed address. The
  // second answer supplies a masked hint.
  t.relay.on("POST", kLogin,
             {FakeReply::data(Json::object({{"requires_2fa", true}, {"temp_token", "tt-1"}})),
              FakeReply::data(Json::object(
                  {{"requires_2fa", true}, {"temp_token", "tt-2"}, {"user_email_masked", "a***@b.c"}}))});
  // The second-factor endpoint first rejects a code and then accepts one.
  t.relay.on("POST", kSecondFactor, {FakeReply::failure(400, "验证码错误"), FakeReply::data(login_answer("tok2"))});

  EXPECT_EQ(to_json(login(t.state->relay(), " ada@b.c ", "pw")).dump(),
            R"({"status":"requires_2fa","user":null,"tempToken":"tt-1","emailHint":"ada@b.c"})");
  EXPECT_EQ(login(t.state->relay(), "ada@b.c", "pw").email_hint, "a***@b.c");
  // While the second factor is pending, its server is remembered and no session exists yet.
  EXPECT_EQ(t.state->session->pending_two_factor_server(), t.relay.base_url());
  EXPECT_FALSE(t.state->session->session());

  EXPECT_EQ(required_failure_of([&] { login_2fa(t.state->relay(), "tt-2", "000000"); }), "验证码错误");
  Json result = to_json(login_2fa(t.state->relay(), " tt-2 ", " 123456\n"));
  EXPECT_EQ(result["status"], "authenticated");
  EXPECT_EQ(result["user"]["id"], 42);
  auto sent = t.relay.requests_to("POST", kSecondFactor);
  ASSERT_EQ(sent.size(), 2u);
  // The temp token is sent untrimmed, while the code loses its spaces and newline.
  EXPECT_EQ(sent[1].body, R"({"temp_token":" tt-2 ","totp_code":"123456"})");
  EXPECT_EQ(t.state->session->session()->access_token, "tok2");
  EXPECT_EQ(t.stored_session()->access_token, "tok2");
  // Once the second factor has succeeded, the same temp token is refused with the expired-session
  // text.
  EXPECT_EQ(required_failure_of([&] { login_2fa(t.state->relay(), "tt-2", "123456"); }), "双重验证会话已失效，请重新登录");
}

// The 500 answer is ignored. Logout sends the bearer token and refresh token, clears the session
// and keychain entry, and leaves the pending second-factor server alone.
TEST(Logout, TellsTheServiceRemovesTheEntryAndSignsOut) {
  RelayTestState t;
  t.sign_in("acc", "ref");
  t.state->session->set_pending_two_factor_server("https://pending.example");
  t.relay.on("POST", kLogout, {FakeReply::failure(500, "ignored")});
  logout(t.state->relay());
  auto sent = t.relay.requests_to("POST", kLogout);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer acc");
  EXPECT_EQ(sent[0].body, R"({"refresh_token":"ref"})");
  EXPECT_FALSE(t.state->session->session());
  EXPECT_FALSE(t.keychain->stored("zelk-session"));
  EXPECT_EQ(t.state->session->pending_two_factor_server(), "https://pending.example");
}

// Signing out locally succeeds even when the service is unreachable. Without a refresh token
// nothing is sent. A leftover keychain entry is removed while signed out. A failed keychain delete
// raises an error and keeps the session in memory.
TEST(Logout, Cases) {
  {
    SCOPED_TRACE("service unreachable");
    RelayTestState t;
    t.sign_in("acc", "ref");
    t.relay.on("POST", kLogout, {FakeReply::dropped()});
    logout(t.state->relay());
    EXPECT_FALSE(t.state->session->session());
  }
  {
    SCOPED_TRACE("no refresh token: nothing sent");
    RelayTestState t;
    t.sign_in("acc", std::nullopt);
    logout(t.state->relay());
    EXPECT_TRUE(t.relay.requests().empty());
    EXPECT_FALSE(t.state->session->session());
  }
  {
    SCOPED_TRACE("signed out with a leftover entry");
    RelayTestState t;
    t.keychain->set_password("zelk-session", "leftover");
    logout(t.state->relay());
    EXPECT_FALSE(t.keychain->stored("zelk-session"));
    EXPECT_TRUE(t.relay.requests().empty());
  }
  {
    SCOPED_TRACE("keychain delete fails");
    RelayTestState t;
    t.sign_in("acc", std::nullopt);
    t.keychain->fail_deletes = "busy";
    EXPECT_EQ(required_failure_of([&] { logout(t.state->relay()); }), "无法删除登录凭证：busy");
    EXPECT_TRUE(t.state->session->session());
  }
}

// Answers from the session in memory; no request reaches the relay, whether signed in or not.
TEST(AuthStatus, AnswersFromMemoryOnly) {
  RelayTestState t;
  EXPECT_EQ(to_json(auth_status(t.state->relay())).dump(), R"({"authenticated":false,"serverUrl":null,"user":null})");
  t.sign_in();
  EXPECT_EQ(to_json(auth_status(t.state->relay())).dump(),
            R"({"authenticated":true,"serverUrl":")" + t.relay.base_url() +
                R"(","user":{"id":7,"username":"ada","email":"ada@example.com"}})");
  EXPECT_TRUE(t.relay.requests().empty());
}

}  // namespace
}  // namespace orvane
