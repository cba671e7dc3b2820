#pragma once
// Signing in to the relay service (e-mail and password, then a one-time code when the account asks
// for a second factor), signing out, and the sign-in state the page shows.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "zelk_api/persisted_session.h"
#include "zelk_api/session_store.h"

namespace orvane {

struct RelayContext;

// Signed in (with who), or waiting for the one-time code (with the token that code goes with and the
// e-mail address to show, masked when the service masked it).
struct LoginResult {
  enum class Status { Authenticated, RequiresTwoFactor };
  Status status = Status::Authenticated;
  std::optional<AuthUser> user;
  std::optional<std::string> temp_token;
  std::optional<std::string> email_hint;
};

LoginResult login(const RelayContext& relay, std::string_view email, std::string_view password);
LoginResult login_2fa(const RelayContext& relay, std::string_view temp_token, std::string_view code);
// Stores the session that a login answer's data describes and answers Authenticated.
LoginResult complete_login(const RelayContext& relay, const std::string& server_url, const Json& data);
// Tells the service (outcome ignored), removes the keychain entry, clears the session.
void logout(const RelayContext& relay);
// Never sends anything.
AuthStatus auth_status(const RelayContext& relay);

}  // namespace orvane
