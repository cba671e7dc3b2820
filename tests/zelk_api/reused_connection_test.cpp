// Requests on a kept-alive connection that the relay closes without answering: each goes out exactly
// as often as the client's own rules say, never once more on libcurl's initiative.
#include <functional>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/dropping_relay.h"
#include "support/relay_test_state.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/login_session.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::DroppingRelay;
using testing::FakeReply;
using testing::RecordedRequest;
using testing::RelayTestState;
using namespace std::chrono_literals;

// The relay client of `t` pointed at `relay`, signed in there; its first request (the endpoint
// discovery) is answered on a fresh connection, so the next request goes out on a reused one.
void use_dropping_relay(RelayTestState& t, const DroppingRelay& relay) {
  t.state->endpoint = std::make_shared<EndpointResolver>(relay.base_url(), [&t] { return t.now; });
  PersistedSession session;
  session.server_url = relay.base_url();
  session.access_token = SecretString("access-1");
  session.refresh_token = SecretString("refresh-1");
  session.user = AuthUser{7, "ada", "ada@example.com"};
  t.state->session->save(session);
  resolve_service_endpoint(t.state->relay(), false);
}

FakeReply answer(const RecordedRequest& r) {
  if (r.path == "/api/v1/desktop/discovery") {
    return FakeReply::data(Json::object({{"control_plane_url", "http://" + r.header("host").value_or("")},
                                         {"schema_version", 1}}));
  }
  return FakeReply::data(Json::object());
}

struct RouteCase {
  const char* name;
  const char* method;
  const char* path;
  std::function<void(const RelayContext&)> call;
};

TEST(ReusedConnection, ARequestClosedUnansweredIsNotResentByTheTransport) {
  const RouteCase cases[] = {
      {"logout", "POST", "/api/v1/auth/logout", [](const RelayContext& r) { logout(r); }},
      {"login", "POST", "/api/v1/auth/login", [](const RelayContext& r) { login(r, "ada@example.com", "pw"); }},
      {"second-factor code", "POST", "/api/v1/auth/login/2fa",
       [](const RelayContext& r) {
         r.session->set_pending_two_factor_server(r.session->session()->server_url);
         login_2fa(r, "temp-1", "123456");
       }},
      {"read", "GET", "/api/v1/keys/5",
       [](const RelayContext& r) { send_relay_request(r, RelayRequest::get("/keys/5")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DroppingRelay relay(answer);
    RelayTestState t;
    use_dropping_relay(t, relay);
    try {
      c.call(t.state->relay());
    } catch (const AppError&) {
      // The closed connection may well be reported; what matters is how often the request went out.
    }
    EXPECT_EQ(relay.requests_to(c.method, c.path).size(), 1u);
  }
}

TEST(ReusedConnection, ARetriedWriteGoesOutTwiceWithItsPause) {
  DroppingRelay relay(answer);
  RelayTestState t;
  use_dropping_relay(t, relay);
  RelayRequest write = RelayRequest::post("/keys", Json::object({{"name", "n"}}));
  write.idempotency_key = "idem-1";
  EXPECT_EQ(remote_write_with_retry(t.state->relay(), write).status, 200);
  auto posts = relay.requests_to("POST", "/api/v1/keys");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_GE(posts[1].arrived - posts[0].arrived, std::chrono::milliseconds(kWriteRetryDelayMs));
  EXPECT_EQ(posts[0].header("idempotency-key"), posts[1].header("idempotency-key"));
}

TEST(ReusedConnection, TheClosedConnectionReadsLikeAnEmptyReply) {
  DroppingRelay relay(answer);
  auto client = build_shared_http_client();
  HttpRequest prime;
  prime.url = relay.url("/prime");
  EXPECT_EQ(client->send(prime).status, 200);
  HttpRequest post;
  post.method = "POST";
  post.url = relay.url("/write");
  post.body = "{}";
  try {
    client->send(post);
    ADD_FAILURE() << "expected a network failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "网络请求失败：" + relay.base_url().substr(std::string_view("http://").size()) +
                               " 没有响应就断开了连接");
  }
  EXPECT_EQ(relay.requests_to("POST", "/write").size(), 1u);
}

}  // namespace
}  // namespace orvane
