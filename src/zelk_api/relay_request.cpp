#include "zelk_api/relay_request.h"

#include <thread>

#include "base/app_error.h"
#include "zelk_api/relay_context.h"
#include "base/time_text.h"
#include "base/text.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

constexpr std::string_view kSessionGone = "登录状态已失效，请重新登录";

HttpRequest json_request(std::string method, std::string url, const std::optional<Json>& body) {
  HttpRequest http;
  http.method = std::move(method);
  http.url = std::move(url);
  if (body) {
    http.body = body->dump();
    http.header("Content-Type", "application/json");
  }
  return http;
}


RelayResponse send_with(const RelayContext& relay, const PersistedSession& session, const RelayRequest& request) {
  HttpRequest http = json_request(request.method, relay_api_url(session.server_url, request.path), request.body);
  http.header("Authorization", std::string("Bearer ").append(session.access_token.reveal()));
  if (request.idempotency_key) http.header("Idempotency-Key", *request.idempotency_key);
  return to_relay_response(relay.http_client->send(std::move(http)));
}

// Exchanges the refresh token of the session of `generation` for new tokens and puts the result in
// place of that session only. A session that changed meanwhile (logout, login, another server, an
// earlier refresh) is left alone: the resend then uses whatever session is current.
void refresh_session(const RelayContext& relay, const PersistedSession& session, uint64_t generation) {
  Json body = Json::object();
  body["refresh_token"] = session.refresh_token->reveal();
  Json data = read_relay_response(
      unauthenticated_post(*relay.http_client, relay_api_url(session.server_url, "/auth/refresh"), body));
  const Json* access = data.is_object() && data.contains("access_token") ? &data["access_token"] : nullptr;
  if (!access || !access->is_string() || trim_white_space(access->get_ref<const std::string&>()).empty()) {
    throw message_error("刷新响应缺少 access token");
  }
  PersistedSession updated = session;
  updated.access_token = SecretString(access->get_ref<const std::string&>());
  if (auto it = data.find("refresh_token"); it != data.end() && it->is_string()) {
    updated.refresh_token = SecretString(it->get_ref<const std::string&>());
  }
  updated.expires_at = expiry_from(data);
  relay.session->replace_if_current(generation, std::move(updated));
}


bool has_other_access_token(const std::optional<PersistedSession>& session, const SecretString& access_token) {
  return session && !(session->access_token == access_token);
}

// After a 401 for `rejected`: makes sure the session carries a newer access token. Requests that meet
// the expired token together take turns: the first exchanges the refresh token, the others find the
// session it stored and only resend. A refresh the service refuses is no failure when another change
// (a refresh elsewhere, a login) replaced the session meanwhile. A refresh token that reached the
// service once is never sent again: the service rotates them, so a second exchange could only fail.
void renew_access_token(const RelayContext& relay, const SecretString& rejected) {
  const auto turn = relay.session->take_refresh_turn();
  const SessionStore::Current current = relay.session->current();
  if (!current.session) throw message_error(kSessionGone);
  if (has_other_access_token(current.session, rejected)) return;
  if (!current.session->refresh_token) throw message_error("登录已过期，请重新登录");
  const SecretString& refresh_token = *current.session->refresh_token;
  if (std::optional<AppError> spent = relay.session->spent_refresh_failure(refresh_token)) throw *spent;
  try {
    refresh_session(relay, *current.session, current.generation);
  } catch (const HttpTransportError& e) {
    // Without a connection nothing was sent, and the token may still be exchanged later.
    if (e.cause() != HttpTransportError::Cause::Connect) relay.session->record_spent_refresh(refresh_token, e);
    throw;
  } catch (const AppError& e) {
    relay.session->record_spent_refresh(refresh_token, e);
    if (has_other_access_token(relay.session->session(), rejected)) return;
    throw;
  }
}

}  // namespace

std::optional<int64_t> expiry_from(const Json& data) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find("expires_in");
  if (it == data.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  int64_t result = 0;
  if (__builtin_add_overflow(unix_seconds_now(), it->get<int64_t>(), &result)) return std::nullopt;
  return result;
}

RelayResponse send_relay_request(const RelayContext& relay, const RelayRequest& request) {
  auto session = relay.session->session();
  if (!session) throw message_error(kSessionGone);
  return send_with(relay, *session, request);
}

RelayResponse execute_authorized_request(const RelayContext& relay, const RelayRequest& request) {
  const std::optional<PersistedSession> sent = relay.session->session();
  if (!sent) throw message_error(kSessionGone);
  RelayResponse first = send_with(relay, *sent, request);
  if (first.status != 401) return first;
  renew_access_token(relay, sent->access_token);
  return send_relay_request(relay, request);
}

Json request_relay_data(const RelayContext& relay, const RelayRequest& request) {
  return read_relay_response(execute_authorized_request(relay, request));
}

RelayResponse remote_write_with_retry(const RelayContext& relay, const RelayRequest& request) {
  try {
    RelayResponse first = execute_authorized_request(relay, request);
    if (first.status < 500 || first.status > 599) return first;
  } catch (const AppError&) {
    // Kept only to decide on the second attempt, whose outcome is the one reported.
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kWriteRetryDelayMs));
  return execute_authorized_request(relay, request);
}

RelayResponse unauthenticated_get(const HttpClient& client, const std::string& url) {
  return to_relay_response(client.send(json_request("GET", url, std::nullopt)));
}

RelayResponse unauthenticated_post(const HttpClient& client, const std::string& url, const Json& body) {
  return to_relay_response(client.send(json_request("POST", url, body)));
}

}  // namespace orvane
