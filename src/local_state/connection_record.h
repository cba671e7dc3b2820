#pragma once
// A connection as stored in table `connections` and as the page sees it. The rules for connections
// (validation, endpoints, ordering for display) belong to the connection-records module; this header
// only holds the record itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "local_state/provider.h"

namespace orvane {

// Who owns a connection's remote API key: "desktop" (named "Orvane · {name}", rows from before the
// column existed), "server" (lives on the service under the connection's own name), "external"
// (imported; never renamed, regrouped or deleted by the application).
enum class RemoteKeyOwnership { Desktop, Server, External };

std::string_view remote_key_ownership_text(RemoteKeyOwnership ownership);
std::optional<RemoteKeyOwnership> parse_remote_key_ownership(std::string_view text);

struct ConnectionRecord {
  std::string id;
  std::string name;
  Provider provider = Provider::Codex;
  std::string kind = "zelk";
  std::optional<int64_t> group_id;
  std::string group_name;
  std::optional<std::string> group_platform;
  std::string api_endpoint;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::string state = "ready";
  // Filled by the dashboard for official pseudo connections; never stored.
  std::optional<bool> official_account_detected;
  std::string created_at;
  std::optional<std::string> last_activated_at;
  // Never sent to the page.
  std::optional<int64_t> remote_api_key_id;
  RemoteKeyOwnership remote_key_ownership = RemoteKeyOwnership::Desktop;

  bool operator==(const ConnectionRecord&) const = default;
};

// The page's form: camelCase keys in a fixed order, every optional member written (null when empty).
Json connection_record_to_json(const ConnectionRecord& record);

}  // namespace orvane
