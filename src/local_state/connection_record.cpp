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

namespace {

std::string_view connection_kind_text(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::Official: return "official";
    case ConnectionKind::Unknown: return "";
    case ConnectionKind::Zelk: break;
  }
  return "zelk";
}

}  // namespace

std::optional<ConnectionKind> parse_connection_kind(std::string_view text) {
  for (ConnectionKind k : {ConnectionKind::Zelk, ConnectionKind::Official}) {
    if (connection_kind_text(k) == text) return k;
  }
  return std::nullopt;
}

namespace {

std::string_view connection_state_text(ConnectionState state) {
  switch (state) {
    case ConnectionState::Active: return "active";
    case ConnectionState::Error: return "error";
    case ConnectionState::Unknown: return "";
    case ConnectionState::Ready: break;
  }
  return "ready";
}

}  // namespace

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

}  // namespace orvane
