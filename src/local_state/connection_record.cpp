#include "local_state/connection_record.h"

namespace orvane {

std::string_view remote_key_ownership_text(RemoteKeyOwnership ownership) {
  switch (ownership) {
    case RemoteKeyOwnership::Desktop: return "desktop";
    case RemoteKeyOwnership::Server: return "server";
    case RemoteKeyOwnership::External: return "external";
  }
  return "desktop";
}

std::optional<RemoteKeyOwnership> parse_remote_key_ownership(std::string_view text) {
  for (RemoteKeyOwnership o : {RemoteKeyOwnership::Desktop, RemoteKeyOwnership::Server, RemoteKeyOwnership::External}) {
    if (remote_key_ownership_text(o) == text) return o;
  }
  return std::nullopt;
}

std::string_view connection_kind_text(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::Official: return "official";
    case ConnectionKind::Unknown: return "";
    case ConnectionKind::Zelk: break;
  }
  return "zelk";
}

std::optional<ConnectionKind> parse_connection_kind(std::string_view text) {
  for (ConnectionKind k : {ConnectionKind::Zelk, ConnectionKind::Official}) {
    if (connection_kind_text(k) == text) return k;
  }
  return std::nullopt;
}

std::string_view connection_state_text(ConnectionState state) {
  switch (state) {
    case ConnectionState::Active: return "active";
    case ConnectionState::Error: return "error";
    case ConnectionState::Unknown: return "";
    case ConnectionState::Ready: break;
  }
  return "ready";
}

std::optional<ConnectionState> parse_connection_state(std::string_view text) {
  for (ConnectionState s : {ConnectionState::Ready, ConnectionState::Active}) {
    if (connection_state_text(s) == text) return s;
  }
  return std::nullopt;
}

std::string_view stored_kind_text(const ConnectionRecord& r) {
  return r.kind == ConnectionKind::Unknown ? std::string_view(r.unknown_kind) : connection_kind_text(r.kind);
}

std::string_view stored_state_text(const ConnectionRecord& r) {
  return r.state == ConnectionState::Unknown ? std::string_view(r.unknown_state) : connection_state_text(r.state);
}

namespace {
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

Json connection_record_to_json(const ConnectionRecord& r) {
  Json out = Json::object();
  out["id"] = r.id;
  out["name"] = r.name;
  out["provider"] = std::string(provider_text(r.provider));
  out["kind"] = std::string(stored_kind_text(r));
  out["groupId"] = optional_json(r.group_id);
  out["groupName"] = r.group_name;
  out["groupPlatform"] = optional_json(r.group_platform);
  out["apiEndpoint"] = r.api_endpoint;
  out["model"] = optional_json(r.model);
  out["reasoningEffort"] = optional_json(r.reasoning_effort);
  out["state"] = std::string(stored_state_text(r));
  out["officialAccountDetected"] = optional_json(r.official_account_detected);
  out["createdAt"] = r.created_at;
  out["lastActivatedAt"] = optional_json(r.last_activated_at);
  out["remoteKeyOwnership"] = std::string(remote_key_ownership_text(r.remote_key_ownership));
  return out;
}

}  // namespace orvane
