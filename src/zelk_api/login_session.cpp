/*
 * Signs in to the relay service and keeps the result in the session store. `login` resolves the
 * endpoint, posts e-mail and password, and either stores a session through `complete_login` or,
 * when the answer asks for a second factor, records the server in the store and hands back the
 * temporary token. `login_2fa` needs that recorded server, so it only works after such a `login`;
 * it posts the code, stores the session, then clears the pending server. `logout` tells the
 * service only when a refresh token is stored and removes the stored session in either case.
 */
#include "zelk_api/login_session.h"

#include "base/app_error.h"
#include "zelk_api/relay_context.h"
#include "base/text.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/server_address.h"
#include "zelk_api/session_store.h"
#include "zelk_api/user_profile.h"

namespace orvane {
namespace {

// Null for data that is not an object or has no such key; a member that is present but JSON null
// still gives a pointer, so callers check its type as well.
const Json* find_member(const Json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

}  // namespace

LoginResult complete_login(const RelayContext& relay, const std::string& server_url, const Json& data) {
  const Json* access = find_member(data, "access_token");
  // A token of only white space counts as missing, yet the stored token is the untrimmed text.
  if (!access || !access->is_string() || trim_white_space(access->get_ref<const std::string&>()).empty()) {
    throw message_error("登录响应缺少 access token");
  }
  PersistedSession session;
  session.server_url = server_url;
  session.access_token = SecretString(access->get_ref<const std::string&>());  // kept exactly as the service sent it
  // A refresh token that is absent or not a string is simply left out; `logout` then sends nothing
  // to the service.
  if (const Json* refresh = find_member(data, "refresh_token"); refresh && refresh->is_string()) {
    session.refresh_token = SecretString(refresh->get_ref<const std::string&>());
  }
  session.expires_at = expiry_from(data);
  const Json* user = find_member(data, "user");
  // This throws before `save`, so an answer without a user stores nothing, even when its tokens
  // were read.
  if (!user) throw message_error("登录响应缺少用户信息");
  const RemoteUser remote = read_remote_user(*user);
  session.user = AuthUser{remote.id, remote.username, remote.email};
  // Built before `save` because `session` is moved into it.
  LoginResult result{LoginResult::Status::Authenticated, session.user, std::nullopt, std::nullopt};
  relay.session->save(std::move(session));
  return result;
}

LoginResult login(const RelayContext& relay, std::string_view email, std::string_view password) {
  std::vector<UnansweredHost> unanswered;
  DesktopEndpointStatus endpoint = resolve_service_endpoint(relay, false, &unanswered);
  const std::string server = normalize_server_address(endpoint.server_url);
  const std::string login_url = relay_api_url(server, "/auth/login");
  // The stored endpoint is often the host whose discovery just ran out of time: not a second wait.
  give_up_on_unanswered_host(unanswered, login_url);
  // The trimmed address is both what is sent and the hint fallback; the password is sent
  // untouched.
  const std::string typed_email(trim_white_space(email));
  Json body = Json::object();
  body["email"] = typed_email;
  body["password"] = std::string(password);
  Json data = read_relay_response(unauthenticated_post(*relay.http_client, login_url, body));

  const Json* second_factor = find_member(data, "requires_2fa");
  // Only a JSON `true` asks for the code; a missing flag or a string "true" falls through to
  // `complete_login`, which then requires an access token.
  if (second_factor && second_factor->is_boolean() && second_factor->get<bool>()) {
    const Json* temp_token = find_member(data, "temp_token");
    if (!temp_token || !temp_token->is_string()) throw message_error("服务器要求双重验证，但未返回临时凭证");
    // The normalised server is stored, so the code goes to the same server the password went to.
    relay.session->set_pending_two_factor_server(server);
    const Json* masked = find_member(data, "user_email_masked");
    std::string hint = masked && masked->is_string() ? masked->get<std::string>() : typed_email;
    return {LoginResult::Status::RequiresTwoFactor, std::nullopt, temp_token->get<std::string>(), std::move(hint)};
  }
  return complete_login(relay, server, data);
}

LoginResult login_2fa(const RelayContext& relay, std::string_view temp_token, std::string_view code) {
  auto server = relay.session->pending_two_factor_server();
  // Checked before any request, so no code is sent without a pending login.
  if (!server) throw message_error("双重验证会话已失效，请重新登录");
  Json body = Json::object();
  body["temp_token"] = std::string(temp_token);
  body["totp_code"] = std::string(trim_white_space(code));
  Json data =
      read_relay_response(unauthenticated_post(*relay.http_client, relay_api_url(*server, "/auth/login/2fa"), body));
  LoginResult result = complete_login(relay, *server, data);
  // Cleared only after `complete_login` succeeds: when it throws, the pending server stays and
  // another code can be tried.
  relay.session->set_pending_two_factor_server(std::nullopt);
  return result;
}

void logout(const RelayContext& relay) {
  auto session = relay.session->session();
  if (session && session->refresh_token) {
    HttpRequest request;
    request.method = "POST";
    request.url = relay_api_url(session->server_url, "/auth/logout");
    Json body = Json::object();
    body["refresh_token"] = session->refresh_token->reveal();
    request.body = body.dump();
    request.header("Content-Type", "application/json").header("Authorization", std::string("Bearer ").append(session->access_token.reveal()));
    try {
      relay.http_client->send(std::move(request));
    } catch (const AppError&) {
      // Signing out never depends on the service hearing about it.
    }
  }
  // Runs whether or not the service answered, and also when no request was sent.
  relay.session->remove();
}

AuthStatus auth_status(const RelayContext& relay) { return read_auth_status(*relay.session); }

}  // namespace orvane
