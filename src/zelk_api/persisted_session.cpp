/*
 * Turns a `PersistedSession` into the JSON kept in the keychain and back. The writer always emits
 * all five fields, null for an absent optional; the reader names the fields it expects and
 * requires all but the two optionals. `parse_persisted_session` turns text that is not JSON, or
 * JSON that does not read, into no session instead of an error.
 */
#include "zelk_api/persisted_session.h"

#include "base/json_parse.h"
#include "base/json_reader.h"

namespace orvane {

namespace {
// Missing or null gives `nullopt`; any other value goes to `read`, so a wrong type, e.g.
// `expires_at` as "soon", throws rather than reading as absent.
template <typename Read>
auto optional_member(const json_reader::RecordReader& record, std::string_view field, Read read)
    -> std::optional<decltype(read(std::declval<const Json&>()))> {
  const Json* value = record.find(field);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return read(*value);
}
}  // namespace

Json auth_user_to_json(const AuthUser& user) {
  Json out = Json::object();
  out["id"] = user.id;
  out["username"] = user.username;
  out["email"] = user.email;
  return out;
}

AuthUser auth_user_from_json(const Json& value) {
  const json_reader::RecordReader record(value, "AuthUser", {"id", "username", "email"});
  AuthUser user;
  user.id = json_reader::read_i64(record.require("id"));
  user.username = json_reader::read_string(record.require("username"));
  user.email = json_reader::read_string(record.require("email"));
  return user;
}

Json persisted_session_to_json(const PersistedSession& session) {
  Json out = Json::object();
  out["server_url"] = session.server_url;
  out["access_token"] = session.access_token.reveal();
  // Written as explicit null, which `optional_member` reads back as `nullopt`, so a session
  // survives a write and read unchanged.
  out["refresh_token"] = session.refresh_token ? Json(session.refresh_token->reveal()) : Json(nullptr);
  out["expires_at"] = session.expires_at ? Json(*session.expires_at) : Json(nullptr);
  out["user"] = auth_user_to_json(session.user);
  return out;
}

PersistedSession persisted_session_from_json(const Json& value) {
  const json_reader::RecordReader record(value, "PersistedSession",
                            {"server_url", "access_token", "refresh_token", "expires_at", "user"});
  PersistedSession session;
  session.server_url = json_reader::read_string(record.require("server_url"));
  // Required: a stored session without an access token does not read at all.
  session.access_token = SecretString(json_reader::read_string(record.require("access_token")));
  session.refresh_token = optional_member(record, "refresh_token",
                                          [](const Json& v) { return SecretString(json_reader::read_string(v)); });
  session.expires_at = optional_member(record, "expires_at", json_reader::read_i64);
  session.user = auth_user_from_json(record.require("user"));
  return session;
}

SecretString serialize_persisted_session(const PersistedSession& session) {
  return SecretString(persisted_session_to_json(session).dump());
}

std::optional<PersistedSession> parse_persisted_session(std::string_view text) {
  const std::optional<Json> value = try_parse_json(text);
  if (!value) return std::nullopt;
  try {
    return persisted_session_from_json(*value);
  } catch (const JsonReadError&) {
    return std::nullopt;
  }
}

}  // namespace orvane
