#pragma once
// A connection as stored in table `connections` and as the dashboard lists it. The rules for connections
// (validation, endpoints, ordering for display) belong to the connection-records module; this header
// only holds the record itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "local_state/provider.h"

namespace orvane {

// Who owns a connection's remote API key: "desktop" (named "Orvane · {name}", rows from before the
// column existed), "server" (lives on the service under the connection's own name), "external"
// (imported; never renamed, regrouped or deleted by the application).
enum class RemoteKeyOwnership { Desktop, Server, External };

std::string_view remote_key_ownership_text(RemoteKeyOwnership ownership);
std::optional<RemoteKeyOwnership> parse_remote_key_ownership(std::string_view text);

// "zelk": a managed connection stored in the table; "official": a tool's own login, shown as a pseudo
// connection and never stored. `Unknown`: a stored text this program does not know (see the record).
enum class ConnectionKind { Zelk, Official, Unknown };

std::optional<ConnectionKind> parse_connection_kind(std::string_view text);

// "active": the connection the tool is switched to; "ready": any other. "error": only on the copies
// inside a dashboard snapshot (a remote key that failed its check, an official account that cannot
// be used); never stored. `Unknown`: a stored text this program does not know (see the record).
enum class ConnectionState { Ready, Active, Error, Unknown };

// The stored states only: "error" is refused like any unknown text.
std::optional<ConnectionState> parse_connection_state(std::string_view text);

struct ConnectionRecord {
  std::string id;
  std::string name;
  Provider provider = Provider::Codex;
  ConnectionKind kind = ConnectionKind::Zelk;
  std::optional<int64_t> group_id;
  std::string group_name;
  std::optional<std::string> group_platform;
  std::string api_endpoint;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  ConnectionState state = ConnectionState::Ready;
  // Filled by the dashboard for official pseudo connections; never stored.
  std::optional<bool> official_account_detected;
  std::string created_at;
  std::optional<std::string> last_activated_at;
  // Never sent to the page.
  std::optional<int64_t> remote_api_key_id;
  RemoteKeyOwnership remote_key_ownership = RemoteKeyOwnership::Desktop;
  // The stored text of a kind or state this program does not know (a newer version's value, a hand
  // edit), kept as read: the row is listed, shown and counted with it, is never taken as managed,
  // official or active, and its column is never written back changed.
  std::string unknown_kind;
  std::string unknown_state;

  bool operator==(const ConnectionRecord&) const = default;
};

// The record's kind and state as stored and shown: the known value's text, or the unknown text as read.
std::string_view stored_kind_text(const ConnectionRecord& record);
std::string_view stored_state_text(const ConnectionRecord& record);

}  // namespace orvane
