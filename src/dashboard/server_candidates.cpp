/*
 * Lists the service's keys that could become new connections. A key must be active and carry a
 * group id, and select_available_group must return that group. The key then yields one candidate
 * for each tool in kAllProviders that accepts the group's platform and has no stored Zelk
 * connection on that key. For example, if two tools accept the platform and one of them already
 * has a managed connection, the key yields a single candidate for the other tool.
 */
#include "dashboard/server_candidates.h"

#include <algorithm>

#include <fmt/format.h>

#include "api_endpoint/group_endpoint.h"
#include "switching/connection_rules.h"

namespace orvane {

namespace {

// Only Zelk-kind rows count. Comparing the optional stored key id with the key id means a row
// without a key id never matches.
bool has_managed_connection(const std::vector<ConnectionRecord>& stored, Provider provider, int64_t key_id) {
  return std::any_of(stored.begin(), stored.end(), [&](const ConnectionRecord& c) {
    return c.kind == ConnectionKind::Zelk && belongs_to(c, provider) && c.remote_api_key_id == key_id;
  });
}

}  // namespace

std::vector<ServerConnectionCandidate> server_connection_candidates(const std::vector<RemoteApiKey>& keys,
                                                                    const std::vector<RemoteGroup>& groups,
                                                                    const std::vector<ConnectionRecord>& stored,
                                                                    std::string_view api_base_url,
                                                                    std::string_view server_url) {
  std::vector<ServerConnectionCandidate> out;
  for (const RemoteApiKey& key : keys) {
    if (key.status != "active" || !key.group_id) continue;
    const std::optional<RemoteGroup> group = select_available_group(groups, *key.group_id);
    if (!group) continue;
    for (Provider provider : kAllProviders) {
      if (!provider_matches_platform(provider, group->platform)) continue;
      if (has_managed_connection(stored, provider, key.id)) continue;
      // The id joins the key id and the provider text, so the same key offered to two tools gets
      // two distinct ids.
      out.push_back({fmt::format("server:{}:{}", key.id, provider_text(provider)), remote_key_display_name(key),
                     provider, group->id, group->name, group->platform,
                     connection_api_endpoint(api_base_url, server_url, group->platform)});
    }
  }
  // A stable sort keeps the key-list order among candidates the comparator ranks equal.
  std::stable_sort(out.begin(), out.end(), [](const ServerConnectionCandidate& a, const ServerConnectionCandidate& b) {
    return compare_server_candidates({a.provider, a.name, a.group_id}, {b.provider, b.name, b.group_id});
  });
  return out;
}

}  // namespace orvane
