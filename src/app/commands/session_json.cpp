/*
 * Renders the endpoint status, the signed-in user, login results and the auth status as page JSON.
 * A user nested in a login result or an auth status goes through one helper that sends null when
 * no user is present. Other optional fields are sent as null as well.
 */
#include "app/commands/session_json.h"

#include <string>

#include "app/commands/json_values.h"

namespace orvane {

namespace {

// Shared by the login result and the auth status, so both send null rather than leaving out the
// user key.
Json optional_user_json(const std::optional<AuthUser>& user) { return user ? to_json(*user) : Json(nullptr); }

}  // namespace

Json to_json(const DesktopEndpointStatus& status) {
  Json out = Json::object();
  out["serverUrl"] = status.server_url;
  // The source enum is sent as its text form, copied into a std::string for the JSON value.
  out["source"] = std::string(endpoint_source_text(status.source));
  out["stale"] = status.stale;
  out["checkedAt"] = value_or_null(status.checked_at);
  return out;
}

Json to_json(const AuthUser& user) {
  Json out = Json::object();
  out["id"] = user.id;
  out["username"] = user.username;
  out["email"] = user.email;
  return out;
}

Json to_json(const LoginResult& result) {
  Json out = Json::object();
  // Only RequiresTwoFactor maps to requires_2fa; every other status is reported as authenticated.
  out["status"] = result.status == LoginResult::Status::RequiresTwoFactor ? "requires_2fa" : "authenticated";
  out["user"] = optional_user_json(result.user);
  out["tempToken"] = value_or_null(result.temp_token);
  out["emailHint"] = value_or_null(result.email_hint);
  return out;
}

Json to_json(const AuthStatus& status) {
  Json out = Json::object();
  out["authenticated"] = status.authenticated;
  out["serverUrl"] = value_or_null(status.server_url);
  out["user"] = optional_user_json(status.user);
  return out;
}

}  // namespace orvane
