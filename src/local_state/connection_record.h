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
// (imported; never renamed, regrouped or deleted by the application). `Unknown`: a stored text this
// program does not know (see the record).
enum class RemoteKeyOwnership { Desktop, Server, External, Unknown };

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
  // The stored text of a provider, kind, state or key ownership this program does not know (a newer
  // version's value, a hand edit), kept as read: the row is listed, shown and counted with it, and
  // nothing of this version changes it, switches to it or acts on its remote key (`row_is_understood`).
  // With an unknown provider the row belongs to no tool and `provider` means nothing: ask
  // `belongs_to`, never compare `provider` alone.
  std::string unknown_provider;
  std::string unknown_kind;
  std::string unknown_state;
  std::string unknown_ownership;

  bool operator==(const ConnectionRecord&) const = default;
};

// The record's texts as stored and shown: the known value's text, or the unknown text as read.
std::string_view stored_provider_text(const ConnectionRecord& record);
std::string_view stored_kind_text(const ConnectionRecord& record);
std::string_view stored_state_text(const ConnectionRecord& record);
std::string_view stored_ownership_text(const ConnectionRecord& record);

// A connection of this tool: its provider is known and is this one.
bool belongs_to(const ConnectionRecord& record, Provider provider);

// Whether this version knows every text of the row. One that does not may mean something this version
// cannot honour (a newer version's tool, a paused or shared connection), so it is only listed: never
// edited, deleted, switched to, synchronised with the service, or deleted along with a shared key.
bool row_is_understood(const ConnectionRecord& record);
// The first text this version does not know, as the start of a refusal, for example
// 连接状态“paused”无法识别 (kind, state, provider, ownership in this order); empty for an understood row.
std::string unknown_text_description(const ConnectionRecord& record);

}  // namespace orvane
