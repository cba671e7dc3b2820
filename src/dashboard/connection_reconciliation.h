#pragma once
// How a managed connection compares with its key on the service. The outcome is reported per
// connection; it never changes the stored connection.
#include <vector>

#include "dashboard/dashboard_snapshot.h"
#include "local_state/connection_record.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {

inline constexpr std::string_view kReconciliationOk = "ok";

// The first finding of: no key id, key deleted, key not active, group moved, group stopped or no
// longer for this tool, key renamed on the service; "ok" when there is none.
ConnectionReconciliation reconcile_connection(const ConnectionRecord& connection, const std::vector<RemoteApiKey>& keys,
                                              const std::vector<RemoteGroup>& groups);

}  // namespace orvane
