/*
 * Converts the connection enums to and from their stored texts, and gives a ConnectionRecord's
 * texts back as stored. Each parse compares candidate texts produced by the same text functions,
 * so writing and reading cannot drift apart. `Unknown` maps to the empty text and is never a parse
 * result; the record's `unknown_*` fields supply the text in that case.
 */
#include "local_state/connection_record.h"

#include <fmt/format.h>

namespace orvane {

std::string_view remote_key_ownership_text(RemoteKeyOwnership ownership) {
  switch (ownership) {
    case RemoteKeyOwnership::Desktop: return "desktop";
    case RemoteKeyOwnership::Server: return "server";
    case RemoteKeyOwnership::External: return "external";
    case RemoteKeyOwnership::Unknown: return "";
  }
  // Reached only with a value outside the enumerators.
  return "desktop";
}

std::optional<RemoteKeyOwnership> parse_remote_key_ownership(std::string_view text) {
  // Unknown is not tried, so an empty text never parses.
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
    // Zelk falls through to the shared return below, which also covers any value outside the
    // enumerators.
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
  // Error is not tried, so "error" read from storage is refused like any unknown text.
  for (ConnectionState s : {ConnectionState::Ready, ConnectionState::Active}) {
    if (connection_state_text(s) == text) return s;
  }
  return std::nullopt;
}

std::string_view stored_provider_text(const ConnectionRecord& r) {
  return r.unknown_provider.empty() ? provider_text(r.provider) : std::string_view(r.unknown_provider);
}

std::string_view stored_kind_text(const ConnectionRecord& r) {
  // Kind, state and ownership mark an unknown text with their Unknown enumerator. The provider is
  // marked only by a non-empty `unknown_provider`.
  return r.kind == ConnectionKind::Unknown ? std::string_view(r.unknown_kind) : connection_kind_text(r.kind);
}

std::string_view stored_state_text(const ConnectionRecord& r) {
  return r.state == ConnectionState::Unknown ? std::string_view(r.unknown_state) : connection_state_text(r.state);
}

std::string_view stored_ownership_text(const ConnectionRecord& r) {
  return r.remote_key_ownership == RemoteKeyOwnership::Unknown ? std::string_view(r.unknown_ownership)
                                                                : remote_key_ownership_text(r.remote_key_ownership);
}

bool belongs_to(const ConnectionRecord& r, Provider provider) {
  return r.unknown_provider.empty() && r.provider == provider;
}

bool row_is_understood(const ConnectionRecord& r) {
  return r.kind != ConnectionKind::Unknown && r.state != ConnectionState::Unknown && r.unknown_provider.empty() &&
         r.remote_key_ownership != RemoteKeyOwnership::Unknown;
}

// Only the first unknown text is named: a row with an unknown kind and an unknown state gives only
// 连接类型“x”无法识别.
std::string unknown_text_description(const ConnectionRecord& r) {
  if (r.kind == ConnectionKind::Unknown) return fmt::format("连接类型“{}”无法识别", r.unknown_kind);
  if (r.state == ConnectionState::Unknown) return fmt::format("连接状态“{}”无法识别", r.unknown_state);
  if (!r.unknown_provider.empty()) return fmt::format("连接 Provider“{}”无法识别", r.unknown_provider);
  if (r.remote_key_ownership == RemoteKeyOwnership::Unknown) {
    return fmt::format("远端 API Key 归属“{}”无法识别", r.unknown_ownership);
  }
  return {};
}

}  // namespace orvane
