#pragma once
// The service's keys that could be enabled as new connections: every active key in an active group,
// once for each tool that accepts the group's platform and has no managed connection on that key.
#include <string_view>
#include <vector>

#include "dashboard/dashboard_snapshot.h"
#include "local_state/connection_record.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {

// Ordered by tool, lower-cased name, group id.
std::vector<ServerConnectionCandidate> server_connection_candidates(const std::vector<RemoteApiKey>& keys,
                                                                    const std::vector<RemoteGroup>& groups,
                                                                    const std::vector<ConnectionRecord>& stored,
                                                                    std::string_view api_base_url,
                                                                    std::string_view server_url);

}  // namespace orvane
