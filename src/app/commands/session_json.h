#pragma once
// The page's form of the sign-in state, the sign-in results and the service's address.
#include "base/json.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/login_session.h"
#include "zelk_api/persisted_session.h"
#include "zelk_api/session_store.h"

namespace orvane {

// serverUrl, source, stale, checkedAt.
Json to_json(const DesktopEndpointStatus& status);
// id, username, email.
Json to_json(const AuthUser& user);
// status ("authenticated" or "requires_2fa"), user, tempToken, emailHint.
Json to_json(const LoginResult& result);
// authenticated, serverUrl, user.
Json to_json(const AuthStatus& status);

}  // namespace orvane
