#pragma once
// The login session kept across restarts: the server, the tokens and who is signed in. Its stored form
// is the compact JSON object of the five fields, kept as the password of the keychain entry
// "zelk-session".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/secret_string.h"

namespace orvane {

struct AuthUser {
  int64_t id = 0;
  std::string username;
  std::string email;

  bool operator==(const AuthUser&) const = default;
};

struct PersistedSession {
  std::string server_url;  // normalised, no trailing "/"
  SecretString access_token;
  std::optional<SecretString> refresh_token;
  std::optional<int64_t> expires_at;  // Unix seconds
  AuthUser user;

  bool operator==(const PersistedSession&) const = default;
};

// id, username, email: the user as the stored session keeps it.
Json auth_user_to_json(const AuthUser& user);
// Object or array of the three fields, all required. Throws JsonReadError.
AuthUser auth_user_from_json(const Json& value);

// server_url, access_token, refresh_token, expires_at, user (absent optionals as null).
Json persisted_session_to_json(const PersistedSession& session);
// Object or array of the five fields; refresh_token and expires_at may be null or (in an object)
// missing. Throws JsonReadError.
PersistedSession persisted_session_from_json(const Json& value);

// The keychain text: compact JSON (it holds the tokens).
SecretString serialize_persisted_session(const PersistedSession& session);
// None when the text is not JSON of that form.
std::optional<PersistedSession> parse_persisted_session(std::string_view text);

}  // namespace orvane
