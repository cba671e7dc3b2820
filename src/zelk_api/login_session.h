#pragma once
// Signing in to the relay service (e-mail and password, then a one-time code when the account asks
// for a second factor), signing out, and the sign-in state the page shows.
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane {

struct RelayContext;

// LoginResult: status "authenticated" or "requires_2fa", user, tempToken, emailHint.
Json login(const RelayContext& relay, std::string_view email, std::string_view password);
Json login_2fa(const RelayContext& relay, std::string_view temp_token, std::string_view code);
// Stores the session that a login answer's data describes and answers "authenticated".
Json complete_login(const RelayContext& relay, const std::string& server_url, const Json& data);
// Tells the service (outcome ignored), removes the keychain entry, clears the session.
void logout(const RelayContext& relay);
// AuthStatus: authenticated, serverUrl, user. Never sends anything.
Json auth_status(const RelayContext& relay);

}  // namespace orvane
