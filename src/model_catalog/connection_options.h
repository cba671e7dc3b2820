#pragma once
// The models a provider group can serve, for the connection form: asked of the group's own API
// endpoint with one of the user's keys, else (Codex only) read from the Codex tool's model cache,
// else taken from the models the service's channel list names for the group.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "local_state/provider.h"
#include "model_catalog/model_catalog.h"

namespace orvane {

struct RelayContext;
class ConfigDirectories;

struct ConnectionOptionsCatalog {
  Provider provider = Provider::Codex;
  int64_t group_id = 0;
  std::vector<ConnectionModelOption> models;
  std::string source;  // "upstream", "local_cache" or "server_catalog"
  std::string fetched_at;
};

// The Codex model cache is read only up to this size (5 MiB, inclusive).
inline constexpr size_t kModelsCacheMaxBytes = 5 * 1024 * 1024;

struct ConnectionOptionsContext {
  const RelayContext& relay;
  const ConfigDirectories& config_dirs;
  // Bounds of the request to the group's own endpoint: those of the relay client, so that a server
  // that never answers cannot hold the command.
  std::chrono::milliseconds upstream_connect_timeout{12'000};
  std::chrono::milliseconds upstream_timeout{30'000};
};

// Fails only when the groups cannot be read, with "所选 Group 已不可用，请刷新后重试" for a group
// that is unknown or not active, and with "Provider 与 Group 类型不兼容" for a group of another tool.
ConnectionOptionsCatalog get_connection_options(const ConnectionOptionsContext& ctx, Provider provider,
                                                int64_t group_id);

}  // namespace orvane
